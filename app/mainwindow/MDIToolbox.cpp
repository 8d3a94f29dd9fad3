// The side toolbox at the main window's left edge: up to three stacked panels (trace
// configuration, forcing, scanning) under their headers, with drag splitters between them
// and a vertical splitter on the right that sets the toolbox's width, kept in the registry.
// ToolboxLayout computes the stack in twips; this file places the widgets after it. Each
// panel's contents are the window a panel library registered under the panel's name.
#include "MDI.h"

#include "KeyedToolBar.h"
#include "MdlRegistry.h"
#include "Twips.h"
#include "UctlPanel.h"
#include "UctlSplitter.h"
#include "c2G5FRC.h"

#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

// Equal to the layout's minimum panel height, so a panel squeezed to its minimum still shows its
// whole header and nothing else.
constexpr int kHeaderTwips = ToolboxLayout::MinHeight;
// Gap to the left of each panel. toolboxWidth adds it and applyToolbox subtracts it, so both must
// use the same value or the contents get less width than they asked for.
constexpr int kPanelLeftTwips = 15;
constexpr int kButtonWidthTwips = 210;
constexpr int kButtonHeightTwips = 195;
// Used when the registry gives no stored width, and as the headers' first width until Pnl_resize
// fits them to their panels.
constexpr int kDefaultWidthTwips = 2000;
// In pixels, unlike the constants above; buildToolbox converts it before handing it to the
// splitter, whose limits are in twips.
constexpr int kVerticalSplitterMaxPixels = 8880;
constexpr std::uint32_t kWindowColour = 0x80000005u;
constexpr std::uint32_t kButtonFaceColour = 0x8000000Fu;
// Forcing subtypes run from 0 to 10; ShowForcingConfiguration replays the state of each.
constexpr std::int32_t kForcingSubtypes = 11;

// What differs between the three panels' headers. Apart from caption, the strings become object
// names, so they must keep matching any lookup by name.
struct PanelRow {
    const char* header;
    const char* label;
    const char* caption;
    const char* restore;
    const char* close;
    int buttonTopTwips;
    std::int32_t style;   // 2 no border, 3 flat border
};

// The row number is the panel index used throughout: 0 trace, 1 forcing, 2 scanning. panelName,
// the click handlers and the layout's panels follow the same order, so a reordering has to be made
// in all of them.
constexpr PanelRow kPanels[] = {
    {"PnlHeaderTrace", "LblTraceConfig", "Trace config", "SnbRestoreTraceConfig", "SNBCloseTraceConfig", 45, 2},
    {"PnlForcingHeader", "LblForcingConfig", "Forcing", "SNBRestoreForcing", "SNBCloseForcing", 45, 3},
    {"PnlScanningHeader", "Label1", "Scanning", "SNBRestoreScanning", "SNBCloseScanning", 30, 2},
};

// The static array is filled on the first call, which avoids depending on the order in which
// globals of different source files are initialised. The index is not checked and must be 0 to 2.
const QString& panelName(int i)
{
    static const QString names[] = {WindowFactories::TracePanel, WindowFactories::ForcingPanel,
                                    WindowFactories::ScanningPanel};
    return names[i];
}

QString toolboxKey()
{
    return MdlRegistry::ProgramKey() + QStringLiteral("\\MDI");
}

// The header buttons' pictures: a window to enlarge the panel, a cross to close it.
QIcon headerPicture(bool close)
{
    QPixmap pixmap(12, 12);
    // A new QPixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, close ? 1.6 : 1.0));
    if (close) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
        painter.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
    } else {
        painter.drawRect(1, 1, 9, 9);
        painter.fillRect(1, 1, 10, 3, Qt::black);
    }
    return QIcon(pixmap);
}

} // namespace

// Creates all the toolbox widgets hidden; ShowPanel reveals them later. Panel contents are looked
// up in windows_ once, here, so the panel libraries must have registered before this runs. Every
// widget has a Qt parent, which owns and deletes it.
void MDI::buildToolbox(QWidget* body)
{
    picToolbox_ = new QWidget(body);
    picToolbox_->setObjectName(QStringLiteral("PicToolbox"));
    picToolbox_->hide();
    // Lets eventFilter see the toolbox's resizes and pass them to PicToolbox_Resize, which
    // recomputes the stack.
    picToolbox_->installEventFilter(this);
    controls_.insert(picToolbox_->objectName(), picToolbox_);

    splitterVertical_ = new UctlSplitter(body);
    splitterVertical_->setObjectName(QStringLiteral("UctlSplitterVertical"));
    splitterVertical_->setStyle(1);
    splitterVertical_->setMax(Twips::toTwipsX(kVerticalSplitterMaxPixels));
    splitterVertical_->hide();
    connect(splitterVertical_, &UctlSplitter::NewLeft, this, &MDI::UctlSplitterVertical_NewLeft);
    controls_.insert(splitterVertical_->objectName(), splitterVertical_);

    QFont captionFont(QStringLiteral("MS Sans Serif"));
    captionFont.setPointSizeF(8.25);
    captionFont.setBold(true);
    for (int i = 0; i < ToolboxLayout::Panels; ++i) {
        const PanelRow& row = kPanels[i];
        const auto at = static_cast<std::size_t>(i);
        auto* splitter = new UctlSplitter(picToolbox_);
        splitter->setObjectName(QStringLiteral("UctlSplitterToolbox"));
        splitter->setProperty("Index", i);
        splitter->setStyle(0);
        splitter->hide();
        // The index is captured by value because the loop variable is gone by the time a splitter
        // is dragged.
        connect(splitter, &UctlSplitter::NewTop, this, [this, i](int top) { UctlSplitterToolbox_NewTop(i, top); });
        splitters_[at] = splitter;

        auto* panel = new UctlPanel(picToolbox_);
        panel->setObjectName(QStringLiteral("Pnl"));
        panel->setProperty("Index", i);
        panel->setStyle(row.style);
        panel->setBackcolor(kWindowColour);
        panel->setBorderColor(kWindowColour);
        panel->hide();
        // Its contents ask for another width through a layout request.
        panel->installEventFilter(this);
        connect(panel, &UctlPanel::Resize, this, [this, i] { Pnl_resize(i); });
        pnl_[at] = panel;

        auto* header = new UctlPanel(panel);
        header->setObjectName(QString::fromLatin1(row.header));
        header->setStyle(3);
        header->setBackcolor(kButtonFaceColour);
        header->setBorderColor(kWindowColour);
        Twips::setGeometry(header, 0, 0, kDefaultWidthTwips, kHeaderTwips);
        headers_[at] = header;
        auto* label = new QLabel(QString::fromLatin1(row.caption), header);
        label->setObjectName(QString::fromLatin1(row.label));
        label->setFont(captionFont);
        // No layout manages the header, so the label must be sized to its bold text by hand.
        label->adjustSize();
        Twips::setLeft(label, 75);
        Twips::setTop(label, 30);

        auto* restore = new QToolButton(header);
        restore->setObjectName(QString::fromLatin1(row.restore));
        restore->setAutoRaise(true);
        restore->setIcon(headerPicture(false));
        restore->setToolTip(QStringLiteral("Enlarge"));
        // Stays disabled until Pnl_resize asks the layout whether this panel can be enlarged.
        restore->setEnabled(false);
        auto* close = new QToolButton(header);
        close->setObjectName(QString::fromLatin1(row.close));
        close->setAutoRaise(true);
        close->setIcon(headerPicture(true));
        close->setToolTip(QStringLiteral("Close"));
        for (QToolButton* button : {restore, close}) {
            Twips::setGeometry(button, 0, row.buttonTopTwips, kButtonWidthTwips, kButtonHeightTwips);
            // Leaves one pixel around the picture. At 15 twips a pixel the button is 14 by 13
            // pixels and its icon 12 by 11.
            button->setIconSize(button->size() - QSize(2, 2));
        }
        restore_[at] = restore;
        close_[at] = close;
        // Keeps both buttons at the header's right end. For a header 2000 twips wide, close goes
        // to 2000 - 30 - 210 = 1760 and restore to 1760 - 210 - 15 = 1535.
        connect(header, &UctlPanel::Resize, this, [header, restore, close] {
            const int closeLeft = Twips::width(header) - 30 - kButtonWidthTwips;
            Twips::setLeft(close, closeLeft);
            Twips::setLeft(restore, closeLeft - kButtonWidthTwips - 15);
        });
        connect(restore, &QToolButton::clicked, this, [this, i] {
            if (i == 0)
                SnbRestoreTraceConfig_Click();
            else if (i == 1)
                SNBRestoreForcing_Click();
            else
                SNBRestoreScanning_Click();
        });
        connect(close, &QToolButton::clicked, this, [this, i] {
            if (i == 0)
                HideTraceConfiguration();
            else if (i == 1)
                HideForcingConfiguration();
            else
                HideScanningManager();
        });

        // The panel's contents, when a panel library registered them.
        if (const WindowFactories::Entry* entry = windows_.Find(panelName(i));
            entry && entry->kind == WindowKind::Panel) {
            // A factory may return null; the panel then has a header and no contents, a case the
            // users of PanelContents test for.
            if (QWidget* contents = entry->make(*this)) {
                // Reparenting makes the panel the owner of the contents, so they are deleted with
                // it.
                contents->setParent(panel);
                contents_[at] = contents;
            }
        }
    }
}

// Calls into a panel's contents without knowing their class. The method is first looked up in the
// meta-object, so it must be a slot, signal or Q_INVOKABLE; contents that lack it are skipped and
// the result is false. Normalising the signature makes its spacing irrelevant.
bool MDI::invokePanel(int Index, const char* signature, const std::function<void(QObject*)>& call) const
{
    QWidget* contents = PanelContents(Index);
    if (!contents || contents->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) < 0)
        return false;
    call(contents);
    return true;
}

// The width in pixels: the user's chosen width, or more if an open panel's contents need it. At 15
// twips a pixel, 2000 twips is about 133 pixels; contents that need 180 raise it to 1 + 180 = 181.
// toolboxWidthTwips_ is left alone, so closing that panel brings back 133.
int MDI::toolboxWidth() const
{
    int w = Twips::toPixelsX(toolboxWidthTwips_);
    for (int i = 0; i < ToolboxLayout::Panels; ++i)
        if (const QWidget* contents = PanelContents(i); contents && toolbox_.panel(i).visible)
            w = std::max(w, Twips::toPixelsX(kPanelLeftTwips) + contents->minimumSizeHint().width());
    return w;
}

// Shares the body between toolbox, vertical splitter and MDI area, from left to right. Resizing
// the toolbox here comes back through eventFilter to PicToolbox_Resize, which lays out the panels.
void MDI::layoutBody()
{
    const int h = body_->height();
    int x = 0;
    // isHidden reports only an explicit hide, so this is also right while the main window itself
    // is not yet on screen.
    if (!picToolbox_->isHidden()) {
        const int w = toolboxWidth();
        picToolbox_->setGeometry(0, 0, w, h);
        splitterVertical_->setGeometry(w, 0, UctlSplitter::Thickness, h);
        x = w + UctlSplitter::Thickness;
    }
    // With the toolbox hidden x is 0 and the MDI area fills the body. The clamp avoids a negative
    // width when the toolbox is wider than the body.
    mdiArea_->setGeometry(x, 0, std::max(0, body_->width() - x), h);
}

// Only reacts to the events and never consumes them: the base class's result is returned, so the
// watched widgets still handle them.
bool MDI::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == body_)
            layoutBody();
        else if (watched == picToolbox_)
            PicToolbox_Resize();
    } else if (event->type() == QEvent::LayoutRequest && std::find(pnl_.begin(), pnl_.end(), watched) != pnl_.end()) {
        // A panel's contents may have changed their minimum width, so the toolbox width is worked
        // out again.
        layoutBody();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs when the first panel opens. The width is read before layoutBody uses it, and the widgets
// are shown first because layoutBody gives a hidden toolbox no room.
void MDI::ShowToolbox()
{
    toolboxWidthTwips_ = MdlRegistry::RegReadNumber(MdlRegistry::HKEY_LOCAL_MACHINE, toolboxKey(),
                                                    QStringLiteral("ToolboxWidth"), kDefaultWidthTwips);
    picToolbox_->show();
    splitterVertical_->show();
    layoutBody();
}

void MDI::HideToolbox()
{
    // A failed write leaves the stored width as it was.
    MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, toolboxKey(), QStringLiteral("ToolboxWidth"),
                               QString::number(toolboxWidthTwips_), MdlRegistry::KindNumber);
    // Hidden before layoutBody, which then gives the whole body to the MDI area.
    splitterVertical_->hide();
    picToolbox_->hide();
    layoutBody();
}

// The toolbox starts at x = 0, so the splitter's left position in twips is also the toolbox's
// width. Dragging below what an open panel needs is accepted here, but toolboxWidth still keeps
// the toolbox wide enough.
void MDI::UctlSplitterVertical_NewLeft(int Left)
{
    toolboxWidthTwips_ = Left;
    layoutBody();
}

// Order matters: the first panel brings up the toolbox, and the layout must know the available
// height before it places the panel. The resize that ShowToolbox causes is ignored by
// PicToolbox_Resize, since no panel counts as visible yet.
void MDI::ShowPanel(int Index)
{
    if (toolbox_.VisibleCount() == 0)
        ShowToolbox();
    toolbox_.setHeight(Twips::toTwipsY(body_->height()));
    toolbox_.ShowPanel(Index);
    layoutBody();   // the toolbox widens to what the panel's contents need
    // Needed even after layoutBody, which reaches the panels only when the toolbox's size really
    // changes.
    applyToolbox();
}

void MDI::HidePanel(int Index)
{
    // Lets the Hide functions be called for a closed panel without saving the width or laying out
    // again.
    if (!toolbox_.panel(Index).visible)
        return;
    // The layout reports whether this was the last open panel; if so the whole toolbox goes, and
    // its width is stored.
    const bool last = toolbox_.HidePanel(Index);
    // Hidden directly because the branch for the last panel returns before applyToolbox, which
    // would otherwise do it.
    pnl_[static_cast<std::size_t>(Index)]->hide();
    splitters_[static_cast<std::size_t>(Index)]->hide();
    if (last) {
        HideToolbox();
        return;
    }
    layoutBody();   // back to the width the panels left open need
    applyToolbox();
}

// Hands the layout's drag limits to the splitters. Moving one panel can change the limits of the
// others, so all are refreshed after each placement.
void MDI::MAJResizing()
{
    for (int i = 0; i < ToolboxLayout::Panels; ++i) {
        UctlSplitter* splitter = UctlSplitterToolbox(i);
        splitter->setMin(toolbox_.panel(i).splitterMin);
        splitter->setMax(toolbox_.panel(i).splitterMax);
    }
}

// Copies the computed stack from toolbox_ to the widgets. Call it after any change to toolbox_,
// which does not touch the widgets itself.
void MDI::applyToolbox()
{
    const int widthTwips = Twips::toTwipsX(picToolbox_->width());
    for (int i = 0; i < ToolboxLayout::Panels; ++i) {
        const ToolboxLayout::Panel& p = toolbox_.panel(i);
        UctlSplitter* splitter = UctlSplitterToolbox(i);
        UctlPanel* panel = Pnl(i);
        splitter->setGeometry(0, Twips::toPixelsY(p.splitterTop), picToolbox_->width(), UctlSplitter::Thickness);
        splitter->setEnabled(p.splitterEnabled);
        splitter->setVisible(p.visible);
        // The panel gets the toolbox's width less the left gap, for example 2000 - 15 = 1985
        // twips, and never a negative width.
        Twips::setGeometry(panel, kPanelLeftTwips, p.top, std::max(0, widthTwips - kPanelLeftTwips), p.height);
        panel->setVisible(p.visible);
    }
    MAJResizing();
    // Called for each panel even if its size stayed the same, so that headers, contents and
    // restore buttons match the new stack.
    for (int i = 0; i < ToolboxLayout::Panels; ++i)
        Pnl_resize(i);
}

void MDI::PicToolbox_Resize()
{
    // With no panel open there is nothing to stack; this also covers the resize sent while
    // ShowToolbox is still opening the toolbox.
    if (toolbox_.VisibleCount() == 0)
        return;
    toolbox_.setHeight(Twips::toTwipsY(picToolbox_->height()));
    toolbox_.Resized();
    // While the window is minimised the layout takes the new height but the widgets keep their
    // places.
    if (!isMinimized())
        applyToolbox();
}

void MDI::Pnl_resize(int Index)
{
    // All the restore buttons are refreshed, not just this panel's, because a change to one panel
    // can decide whether another can still be enlarged.
    for (int i = 0; i < ToolboxLayout::Panels; ++i)
        restore_[static_cast<std::size_t>(i)]->setEnabled(toolbox_.RestorePossible(i));
    // The header spans the panel; the contents fill what is under it.
    UctlPanel* panel = Pnl(Index);
    const int widthTwips = Twips::width(panel);
    Twips::setWidth(headers_[static_cast<std::size_t>(Index)], widthTwips);
    if (QWidget* contents = PanelContents(Index)) {
        const int heightTwips = Twips::height(panel) - kHeaderTwips;
        // A panel reduced to its header leaves 0 twips for the contents, which then keep their
        // last geometry instead of being given an empty one.
        if (heightTwips > 0)
            Twips::setGeometry(contents, 0, kHeaderTwips, widthTwips, heightTwips);
    }
}

// The layout takes the dropped position and works out the stack; applyToolbox then puts the
// splitter where the layout has it, which need not be where it was dropped.
void MDI::UctlSplitterToolbox_NewTop(int Index, int Top)
{
    toolbox_.SplitterDropped(Index, Top);
    applyToolbox();
}

void MDI::SnbRestoreTraceConfig_Click()
{
    toolbox_.Restore(0);
    applyToolbox();
    // Must come after applyToolbox, whose Pnl_resize calls set this button from RestorePossible
    // and would overwrite it. The next Pnl_resize decides its state afresh.
    restore_[0]->setEnabled(false);
}

void MDI::SNBRestoreForcing_Click()
{
    toolbox_.Restore(1);
    applyToolbox();
    // Last for the same reason as in SnbRestoreTraceConfig_Click.
    restore_[1]->setEnabled(false);
}

void MDI::SNBRestoreScanning_Click()
{
    toolbox_.Restore(2);
    applyToolbox();
    restore_[2]->setEnabled(false);
}

// Can be called with the panel already open: only the opening is skipped, while the toolbar button
// and the menu item are still set so that they agree with the panel.
void MDI::ShowTraceConfiguration()
{
    if (!toolbox_.panel(0).visible)
        ShowPanel(0);
    tbrXPMain_->setButtonChecked(QStringLiteral("Trace"), true);
    item(QStringLiteral("MnuTraceConfiguration"))->setChecked(true);
}

void MDI::ShowForcingConfiguration()
{
    if (!toolbox_.panel(1).visible)
        ShowPanel(1);
    tbrXPMain_->setButtonChecked(QStringLiteral("Forcing"), true);
    item(QStringLiteral("MnuForcingGeneral"))->setChecked(true);
    // The panel shows what the phone last reported of every forcing.
    if (oForcing2G5_)
        for (std::int32_t subtype = 0; subtype < kForcingSubtypes; ++subtype) {
            const std::int32_t state = oForcing2G5_->State(subtype);
            // The direct connection delivers each state before the loop moves on. This runs on
            // each call, so showing an open panel again also refreshes it, and contents without
            // this slot are passed over.
            invokePanel(1, "oForcing2G5_StateChange(int,int)", [subtype, state](QObject* contents) {
                QMetaObject::invokeMethod(contents, "oForcing2G5_StateChange", Qt::DirectConnection, Q_ARG(int, subtype),
                                          Q_ARG(int, state));
            });
        }
}

void MDI::ShowScanningManager()
{
    if (!toolbox_.panel(2).visible)
        ShowPanel(2);
    // Selects the tab even when the panel was already open. The panel must come first only in that
    // its contents exist from buildToolbox on; without the method the call does nothing.
    invokePanel(2, "ShowScanByBandTab()", [](QObject* contents) { QMetaObject::invokeMethod(contents, "ShowScanByBandTab"); });
    tbrXPMain_->setButtonChecked(QStringLiteral("Scanning"), true);
    item(QStringLiteral("MnuScanningGeneral"))->setChecked(true);
}

// Undoes ShowTraceConfiguration. The menu item and button are cleared even if the panel was closed
// already, since HidePanel then simply returns.
void MDI::HideTraceConfiguration()
{
    HidePanel(0);
    item(QStringLiteral("MnuTraceConfiguration"))->setChecked(false);
    tbrXPMain_->setButtonChecked(QStringLiteral("Trace"), false);
}

void MDI::HideForcingConfiguration()
{
    HidePanel(1);
    tbrXPMain_->setButtonChecked(QStringLiteral("Forcing"), false);
    item(QStringLiteral("MnuForcingGeneral"))->setChecked(false);
}

void MDI::HideScanningManager()
{
    HidePanel(2);
    tbrXPMain_->setButtonChecked(QStringLiteral("Scanning"), false);
    item(QStringLiteral("MnuScanningGeneral"))->setChecked(false);
    // Closing this panel also unloads a separate window, which hiding the trace or forcing panel
    // does not do.
    UnloadForm(QStringLiteral("FrmScanInfo"));
}
