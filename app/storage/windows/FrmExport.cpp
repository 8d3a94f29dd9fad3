/*
 * Lets the user pick a trace file, a destination folder, a time stamp format and the report kinds
 * to export, and drives a TraceExportRun with them. The choices live in the widgets: cmdOk_Click
 * collects the keys of the ticked tree nodes and starts the run, whose signals then update the
 * status panels, and Finished brings the buttons and the cursor back. The run works on a connector
 * of the window's own, built on the caller's server. Closing the window cancels an active run and
 * waits a limited time for its end.
 */
#include "FrmExport.h"

#include "ClsQuelmZeloConnector.h"
#include "DialogService.h"
#include "FctStd.h"
#include "TextFit.h"
#include "TraceExportRun.h"
#include "Twips.h"
#include "UctlLine.h"
#include "cOptionsMAnager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Each tree node carries its key under Qt::UserRole, its ticked flag under this role and its mark
// under the next: 0 empty, 1 ticked, 2 partly ticked. A partly ticked node has a false flag.
constexpr int kCheckedRole = Qt::UserRole + 1;
constexpr int kMarkRole = Qt::UserRole + 2;
constexpr int kTextColour = 0x004A73;   // RGB(0, 74, 115)
constexpr int kCloseWaitMs = 5000;

// The key is what the export run receives for a ticked node, so changing one changes the
// selection; the caption is only shown.
struct Leaf {
    const char* key;
    const char* caption;
};
struct Branch {
    const char* key;
    const char* caption;
    std::vector<Leaf> leaves;
};

// The report kinds of the tree, in order; the last branch is the root "Scanning".
const std::vector<Branch>& traceBranches()
{
    static const std::vector<Branch> branches = {
        {"Type0", "Layer message",
         {{"SubType00", "RadioRessource"}, {"SubType01", "Rlc Control"}, {"SubType02", "NAS"}, {"SubType03", "LAPD-m"},
          {"SubType04", "RLC block headers"}, {"SubType05", "RATSCCH"}, {"SubType06", "LLC"}, {"SubType07", "GAN"}}},
        {"Type1", "QOS", {{"SubType10", "RLC stats"}, {"SubType11", "LLC stats"}, {"SubType12", "GSM"}, {"SubType13", "AMR"}}},
        {"Type2", "Layer state",
         {{"SubType21", "MAC"}, {"SubType22", "RLC"}, {"SubType23", "Radio resource"}, {"SubType24", "LLC"},
          {"SubType25", "MM"}, {"SubType26", "GMM"}, {"SubType27", "SM"}, {"SubType28", "SNDCP"}, {"SubType29", "GA-RC"}}},
        {"Type7", "Radio link",
         {{"SubType70", "Layer 1 report"}, {"SubType71", "C/I"}, {"SubType72", "BA List"}, {"SubType73", "Wifi"}}},
    };
    return branches;
}
const Branch kScanning = {"Type5", "Scanning", {{"SubType51", "RF"}, {"SubType52", "BCCH"}, {"SubType53", "WiFi"}}};

QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key, const QString& caption, bool bold)
{
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, caption);
    node->setData(0, Qt::UserRole, key);
    // Without the user-checkable flag Qt does not toggle the box itself, so a click changes the
    // node once, through TvwTraceConfig_NodeClick.
    node->setFlags(Qt::ItemIsEnabled);
    if (bold) {
        QFont font = node->font(0);
        font.setBold(true);
        node->setFont(0, font);
    }
    return node;
}

// Positions and sizes are in twips, 1440 to the inch: at 15 twips a pixel, a text box of 4425 by
// 285 is 295 by 19 pixels. Without both a width and a height the widget is sized to its content.
void place(QWidget* w, int left, int top, int width = -1, int height = -1)
{
    Twips::setLeft(w, left);
    Twips::setTop(w, top);
    if (width > 0 && height > 0)
        w->resize(Twips::toPixelsX(width), Twips::toPixelsY(height));
    else
        w->adjustSize();
}

} // namespace

FrmExport::FrmExport(ClsQuelmZeloConnector& connector, QWidget* owner)
    : QDialog(owner), connector_(std::make_unique<ClsQuelmZeloConnector>(connector.MyVorn().Server()))
{
    connector_->setAppOptions(connector.AppOptions());
    // The file dialog starts in the default trace folder of the settings, and again in the
    // folder of the settings whenever they change, as the program's other trace-file dialogs.
    if (const cOptionsMAnager* options = connector.AppOptions()) {
        initDir_ = options->DefaultTraceFilePath();
        connect(options, &cOptionsMAnager::Updated, this, [this, options] { initDir_ = options->DefaultTraceFilePath(); });
    }
    run_ = std::make_unique<TraceExportRun>(*connector_);
    setObjectName(QStringLiteral("FrmExport"));
    setWindowTitle(QStringLiteral("Export to..."));
    // resizeEvent uses the child widgets created below. Qt holds back the resize event of a hidden
    // window until it is shown, so this call does not reach it too early.
    resize(Twips::toPixelsX(4875), Twips::toPixelsY(8355));

    const auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    const auto box = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        TextFit::OpenEnded(e);   // a file and a folder of the user's
        return e;
    };
    const auto flat = [this](const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("..."));
        b->setAutoRaise(true);
        return b;
    };
    LblSourceFile = label("LblSourceFile", "Source file");
    TxtSourceFile = box("TxtSourceFile");
    SNBOpenQzfFile = flat("SNBOpenQzfFile");
    LblDestinationDir = label("LblDestinationDir", "Destination directory");
    TxtDestinationDir = box("TxtDestinationDir");
    SNBchangeDestinationDir = flat("SNBchangeDestinationDir");
    Uln = new UctlLine(this);
    Uln->setObjectName(QStringLiteral("Uln"));
    Label1 = label("Label1", "TimeStamp format :");
    OptTSFormatTDMA = new QRadioButton(QStringLiteral("TDMA units"), this);
    OptTSFormatTDMA->setObjectName(QStringLiteral("OptTSFormatTDMA"));
    // Radio buttons with one parent exclude each other, so a click on Time clears this one.
    OptTSFormatTDMA->setChecked(true);
    OptTSformatTime = new QRadioButton(QStringLiteral("Time"), this);
    OptTSformatTime->setObjectName(QStringLiteral("OptTSformatTime"));
    UctlLine1 = new UctlLine(this);
    UctlLine1->setObjectName(QStringLiteral("UctlLine1"));
    TvwTraceConfig = new QTreeWidget(this);
    TvwTraceConfig->setObjectName(QStringLiteral("TvwTraceConfig"));
    TvwTraceConfig->setHeaderHidden(true);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    CmdCancel->setEnabled(false);
    // A push button in a dialog otherwise becomes the default while it has the focus, and Enter
    // would press it instead of OK.
    CmdCancel->setAutoDefault(false);
    CmdOK = new QPushButton(QStringLiteral("OK"), this);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    CmdOK->setEnabled(false);
    CmdOK->setDefault(true);
    SbrExport = new QStatusBar(this);
    SbrExport->setObjectName(QStringLiteral("SbrExport"));
    SbrExport->setSizeGripEnabled(false);
    panelState_ = new QLabel(SbrExport);
    panelState_->setObjectName(QStringLiteral("SbrExport_1"));
    panelState_->setTextFormat(Qt::PlainText);
    panelProgress_ = new QLabel(SbrExport);
    panelProgress_->setObjectName(QStringLiteral("SbrExport_Progress"));
    SbrExport->addWidget(panelState_, 1);
    SbrExport->addPermanentWidget(panelProgress_);

    place(LblSourceFile, 45, 75);
    place(TxtSourceFile, 45, 300, 4425, 285);
    place(SNBOpenQzfFile, 4500, 300, 330, 285);
    place(LblDestinationDir, 60, 630);
    place(TxtDestinationDir, 60, 855, 4425, 285);
    place(SNBchangeDestinationDir, 4500, 855, 330, 285);
    place(Uln, 60, 1230, 4770, 30);
    place(Label1, 60, 1320);
    place(OptTSFormatTDMA, 1740, 1335, 1140, 195);
    place(OptTSformatTime, 3165, 1335, 780, 195);
    // The captions keep their whole text in fonts wider than the layout was drawn for.
    for (QRadioButton* option : {OptTSFormatTDMA, OptTSformatTime})
        option->resize(std::max(option->width(), option->sizeHint().width()), std::max(option->height(), option->sizeHint().height()));
    place(UctlLine1, 75, 1605, 4770, 30);
    place(TvwTraceConfig, 60, 1710, 4740, 5325);
    place(CmdCancel, 2550, 7245, 1125, 345);
    place(CmdOK, 3720, 7260, 1125, 345);

    connect(SNBOpenQzfFile, &QToolButton::clicked, this, [this] { OpenQzfFile(); });
    connect(SNBchangeDestinationDir, &QToolButton::clicked, this, [this] { SNBchangeDestinationDir_Click(); });
    connect(CmdOK, &QPushButton::clicked, this, [this] { cmdOk_Click(); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });
    connect(TvwTraceConfig, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { TvwTraceConfig_NodeClick(node); });

    TraceExportRun& run = *run_;
    connect(&run, &TraceExportRun::PlayStarted, this, [this] { panelState_->setText(QStringLiteral("Export in progress...")); });
    connect(&run, &TraceExportRun::Progress, this,
            [this](std::int32_t percent) { panelProgress_->setText(QString::number(percent) + QLatin1Char('%')); });
    connect(&run, &TraceExportRun::Completed, this, [this](const QString& source) {
        // Under the completion message the export is no longer said to be in progress; the
        // progress panel stands at 100 %.
        panelState_->clear();
        MsgBox(QStringLiteral("Export file : ") + source + QStringLiteral("\r\n complete."), MsgBoxStyle::Information,
               QStringLiteral("Export"), this);
    });
    connect(&run, &TraceExportRun::Failed, this, [this](const QString& reason) {
        panelState_->setText(QStringLiteral("Canceled"));
        MsgBox(reason, MsgBoxStyle::Critical, QStringLiteral("Export"), this);
    });
    connect(&run, &TraceExportRun::Finished, this, [this] { exportEnded(); });

    InitTvw();
}

FrmExport::~FrmExport() = default;

void FrmExport::InitTvw()
{
    TvwTraceConfig->clear();
    QTreeWidgetItem* traces = addNode(TvwTraceConfig, nullptr, QStringLiteral("Traces"), QStringLiteral("Traces"), true);
    const auto addBranch = [this](QTreeWidgetItem* under, const Branch& b, bool coloured) {
        QTreeWidgetItem* node = addNode(TvwTraceConfig, under, QString::fromLatin1(b.key), QString::fromLatin1(b.caption), true);
        // The QRgb constructor of QColor ignores the alpha byte, which is 0 in kTextColour, so the
        // text is opaque.
        if (coloured)
            node->setForeground(0, QColor(QRgb(kTextColour)));
        for (const Leaf& leaf : b.leaves)
            addNode(TvwTraceConfig, node, QString::fromLatin1(leaf.key), QString::fromLatin1(leaf.caption), false);
        return node;
    };
    for (const Branch& b : traceBranches())
        addBranch(traces, b, true);
    addBranch(nullptr, kScanning, false);
    // Qt draws a check box only for an item that has a check state, so every node gets an empty
    // one here.
    QTreeWidgetItemIterator it(TvwTraceConfig);
    for (; *it; ++it)
        setNode(*it, false, 0);
    TvwTraceConfig->expandAll();
}

void FrmExport::setNode(QTreeWidgetItem* node, bool checked, int mark)
{
    node->setData(0, kCheckedRole, checked);
    node->setData(0, kMarkRole, mark);
    node->setData(0, Qt::CheckStateRole,
                  mark == 1 ? Qt::Checked : mark == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

bool FrmExport::NodeChecked(const QTreeWidgetItem* node) { return node->data(0, kCheckedRole).toBool(); }
int FrmExport::NodeMark(const QTreeWidgetItem* node) { return node->data(0, kMarkRole).toInt(); }

// Flips the clicked node's flag, spreads it down to the descendants, then works out the ancestors.
// The order matters, because a parent is counted from its children's flags and marks. A partly
// ticked branch has a false flag, so a click on it ticks it whole.
void FrmExport::TvwTraceConfig_NodeClick(QTreeWidgetItem* node)
{
    // The ticks are frozen while the run is playing. In another active state a click changes the
    // tree but not the set of keys already given to Start.
    if (!node || run_->State() == TraceExportRun::Playing)
        return;
    node->setData(0, kCheckedRole, !NodeChecked(node));
    if (node->childCount() > 0)
        CheckSubtree(node);
    else
        ShowNodeCheck(node);
    UpdateParentCheck(node);
    CmdOK->setEnabled(AnyNodeChecked() && !run_->Active());
}

void FrmExport::ShowNodeCheck(QTreeWidgetItem* node)
{
    const bool checked = NodeChecked(node);
    setNode(node, checked, checked ? 1 : 0);
}

// Copies the node's flag to its descendants. Skipping a child whose flag already agrees loses
// nothing: a ticked child has only ticked descendants, and a node that goes from ticked to empty
// had no unticked child.
void FrmExport::CheckSubtree(QTreeWidgetItem* node)
{
    ShowNodeCheck(node);
    const bool checked = NodeChecked(node);
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (NodeChecked(child) != checked) {
            // The recursive call reads this flag as the value to spread, so it is set first.
            child->setData(0, kCheckedRole, checked);
            CheckSubtree(child);
        }
    }
}

// Works out each ancestor from its direct children, up to the root. With RF alone ticked, Scanning
// counts 1 of 3 and is partly ticked; with RF, BCCH and WiFi it counts 3 and is ticked.
void FrmExport::UpdateParentCheck(QTreeWidgetItem* node)
{
    QTreeWidgetItem* parent = node->parent();
    if (!parent)
        return;
    int ticked = 0, marked = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
        ticked += NodeChecked(parent->child(i)) ? 1 : 0;
        // Marks count too because a partly ticked child has a false flag: with only one leaf of
        // QOS ticked, Traces finds ticked 0 and marked 1, and becomes partly ticked instead of
        // empty.
        marked += NodeMark(parent->child(i)) != 0 ? 1 : 0;
    }
    if (ticked == 0 && marked == 0)
        setNode(parent, false, 0);
    else if (ticked == parent->childCount())
        setNode(parent, true, 1);
    else
        setNode(parent, false, 2);
    UpdateParentCheck(parent);
}

bool FrmExport::AnyNodeChecked() const
{
    for (QTreeWidgetItemIterator it(TvwTraceConfig); *it; ++it)
        if (NodeChecked(*it))
            return true;
    return false;
}

// Asks for the source file first and shows the window only once one is chosen; a dismissed dialog
// changes nothing. exec() holds the caller until the window closes, show() returns at once.
void FrmExport::OpenQzfFile()
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Open;
    request.title = QStringLiteral("Open QUELM Zelo file");
    request.filter = QStringLiteral("Zelo File (*.zf2)|*.zf2");
    request.initDir = initDir_;
    request.flags = 0x301C0D;
    request.owner = this;
    const std::optional<QString> chosen = dialogs().fileDialog(request);
    if (!chosen)
        return;
    initDir_ = FctStd::FolderOfPath(*chosen);
    TxtSourceFile->setText(*chosen);
    // Each new source file resets the destination to its own folder, replacing one chosen earlier.
    TxtDestinationDir->setText(initDir_);
    if (!isVisible()) {
        if (showModal_)
            exec();
        else
            show();
    }
}

void FrmExport::SNBchangeDestinationDir_Click()
{
    FolderDialogRequest request;
    request.owner = this;
    request.initialFolder = TxtDestinationDir->text();
    request.title = QStringLiteral("Select directory in wich you want to export trace file");
    const std::optional<QString> folder = dialogs().folderDialog(request);
    if (folder && !folder->isEmpty()) {
        TxtDestinationDir->setText(*folder);
        initDir_ = *folder;
    }
}

void FrmExport::cmdOk_Click()
{
    // The ticks alone enable OK, so a missing source file is caught here and the click does
    // nothing.
    if (run_->Active() || TxtSourceFile->text().isEmpty())
        return;
    QSet<QString> ticked;
    // Whole branches add their own key: RF, BCCH and WiFi give SubType51, SubType52, SubType53 and
    // Type5, while RF alone gives only SubType51.
    for (QTreeWidgetItemIterator it(TvwTraceConfig); *it; ++it)
        if (NodeChecked(*it))
            ticked.insert((*it)->data(0, Qt::UserRole).toString());
    // The window enters its running state before Start, so nothing the run signals is overwritten
    // afterwards. exportEnded takes back this override cursor, and the Active test above keeps a
    // second one from being pushed during a run.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    panelState_->setText(QStringLiteral("Loading data..."));
    CmdCancel->setEnabled(true);
    CmdOK->setEnabled(false);
    run_->Start(TxtSourceFile->text(), TxtDestinationDir->text(), OptTSformatTime->isChecked() ? 1 : 0, ticked);
}

void FrmExport::CmdCancel_Click()
{
    if (!run_->Active())
        return;
    if (MsgBox(QStringLiteral("Export is in progress.\r\nDo you realy want to stop it?"),
               MsgBoxStyle::Question | MsgBoxStyle::YesNo, QStringLiteral("Export to"), this)
        != MsgBoxAnswer::Yes)
        return;
    panelState_->setText(QStringLiteral("Canceled"));
    run_->Cancel();
}

void FrmExport::exportEnded()
{
    panelState_->clear();
    panelProgress_->clear();
    if (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    // The ticks may have changed since Start, so the state of OK is worked out again.
    CmdOK->setEnabled(AnyNodeChecked());
    CmdCancel->setEnabled(false);
}

void FrmExport::reject()
{
    // Escape closes the window through the same question as the close box.
    close();
}

void FrmExport::closeEvent(QCloseEvent* event)
{
    // Only a playing run is worth a question here; one active in another state is canceled
    // unasked. A refusal ignores the event, and the window and the run carry on.
    if (run_->State() == TraceExportRun::Playing) {
        if (MsgBox(QStringLiteral("Export is in progress.\r\nClose this window will to stop it.\r\nContinue?"),
                   MsgBoxStyle::Question | MsgBoxStyle::YesNo, QStringLiteral("Export to"), this)
            != MsgBoxAnswer::Yes) {
            event->ignore();
            return;
        }
    }
    // Whatever the state, the export ends with the window: files dropped, port closed.
    // The wait for the port to close is bounded; the run closes it when it ends in any case.
    if (run_->Active()) {
        run_->Cancel();
        // Events are handled during the wait, in turns of up to 50 ms, so that the run can go on
        // to its end.
        const QDeadlineTimer deadline(kCloseWaitMs);
        while (run_->Active() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Calls done and not reject, which is overridden to call close() and would lead back here. It
    // also ends the exec() of a modal window.
    QDialog::done(QDialog::Rejected);
    event->accept();
}

void FrmExport::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int W = Twips::toTwipsX(width());
    const int H = Twips::toTwipsY(height());
    const int treeLeft = Twips::left(TvwTraceConfig);
    const int treeTop = Twips::top(TvwTraceConfig);
    // At the design width this gives 4875 - 330 - 2 * 45 - 30 = 4425, the width set in the
    // constructor, and the source button lands at 45 + 4425 + 30 = 4500.
    const int boxWidth = W - Twips::width(SNBchangeDestinationDir) - 2 * Twips::left(TxtSourceFile) - 30;
    if (boxWidth > 0) {
        TxtSourceFile->resize(Twips::toPixelsX(boxWidth), TxtSourceFile->height());
        TxtDestinationDir->resize(Twips::toPixelsX(boxWidth), TxtDestinationDir->height());
        Twips::setLeft(SNBOpenQzfFile, Twips::left(TxtSourceFile) + boxWidth + 30);
        Twips::setLeft(SNBchangeDestinationDir, Twips::left(TxtDestinationDir) + boxWidth + 30);
    }
    const int barHeight = Twips::toTwipsY(SbrExport->sizeHint().height());
    SbrExport->setGeometry(0, height() - SbrExport->sizeHint().height(), width(), SbrExport->sizeHint().height());
    Twips::setLeft(CmdOK, W - Twips::width(CmdOK) - treeLeft);
    // Cancel is placed from the new left edge of OK, so OK has to be moved first.
    Twips::setLeft(CmdCancel, Twips::left(CmdOK) - Twips::width(CmdCancel) - 60);
    // The 60 twips are split around the buttons, 30 above and 30 below. With H 8355 and a bar of
    // 330, h is 8355 - 1710 - 330 - 345 - 60 = 5910: the tree ends at 7620 and OK starts at 7650.
    const int h = H - treeTop - barHeight - Twips::height(CmdOK) - 60;
    // In a window too low for this, the tree keeps its last height and the buttons their last
    // vertical place.
    if (h > 540) {
        Twips::setTop(CmdOK, H - barHeight - 30 - Twips::height(CmdOK));
        Twips::setTop(CmdCancel, Twips::top(CmdOK));
        TvwTraceConfig->resize(TvwTraceConfig->width(), Twips::toPixelsY(h));
    }
    const int wide = W - 2 * treeLeft;
    if (wide > 0) {
        TvwTraceConfig->resize(Twips::toPixelsX(wide), TvwTraceConfig->height());
        Uln->resize(Twips::toPixelsX(wide), Uln->height());
    }
}
