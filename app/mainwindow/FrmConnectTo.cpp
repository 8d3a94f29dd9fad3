/*
 * Lists the phones a connector reports, lets the user rename them and starts a connection to one
 * of them. The constructor fills the tree, and from then on the rows themselves are the working
 * data: column 0 holds the alias being edited, and column 1 the IMEI by which rows are found,
 * labels stored and the connection requested. Edits reach the connector only in CmdSave_Click.
 * CmdConnect_Click merely asks for a connection; the dialog closes later, when the connector's
 * Connected signal arrives. With a null connector the dialog still opens, empty, and saving and
 * connecting do nothing.
 */
#include "FrmConnectTo.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "MDI.h"
#include "Twips.h"
#include "c2G5IS.h"
#include "cAId2G5.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Design size in twips, 1440 to the inch: at 96 dots per inch 5265 by 2205 twips is 351 by 147
// pixels.
constexpr int kWidthTwips = 5265;
constexpr int kHeightTwips = 2205;
// A data role of its own, so the connected mark does not depend on the row's font or picture.
constexpr int kConnectedRole = Qt::UserRole + 1;

// Blanks (spaces) removed at both ends, nothing else.
QString trimBlanks(const QString& text)
{
    // "  ab " has size 5: first stops at 2, last at 4, and mid(2, 2) gives "ab". For a text of
    // blanks only, first reaches the end, the second loop does not run and the result is empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' '))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

// The small "Connected" picture of the connected phone's row.
QIcon connectedPicture()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 160, 0));
    painter.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(pixmap);
}

} // namespace

FrmConnectTo::FrmConnectTo(MDI& mdi)
    : QDialog(&mdi, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      mdi_(mdi),
      myVorn_(mdi.MyZeloConnector())
{
    setObjectName(QStringLiteral("FrmConnectTo"));
    setWindowTitle(QStringLiteral("Connected Zelo"));
    resize(Twips::toPixelsX(kWidthTwips), Twips::toPixelsY(kHeightTwips));

    lvwAlias_ = new QTreeWidget(this);
    lvwAlias_->setObjectName(QStringLiteral("LvwAlias"));
    lvwAlias_->setRootIsDecorated(false);
    lvwAlias_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwAlias_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwAlias_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwAlias_->setSortingEnabled(false);
    lvwAlias_->setHeaderLabels({QStringLiteral("Alias"), QStringLiteral("IMEI")});
    // Each column as wide as its longest value, the formatted IMEI of an alias and a 16-digit
    // IMEI, as the connected phone's row shows them: in bold, the alias after the "Connected"
    // picture, with the list's item margins.
    QFont bold = lvwAlias_->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // One margin on each side of a cell. With a focus margin of 2 this is 2 * (2 + 1) = 6 pixels,
    // and a 16-pixel picture then takes 22.
    const int margins = 2 * (lvwAlias_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvwAlias_) + 1);
    const int picture = lvwAlias_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, lvwAlias_) + margins;
    lvwAlias_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("999999 99 9999999-9  ")) + picture + margins);
    lvwAlias_->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("9999999999999999  ")) + margins);
    // The list shows both columns whole; the dialog grows to it.
    lvwAlias_->setMinimumWidth(lvwAlias_->columnWidth(0) + lvwAlias_->columnWidth(1) + 2 * lvwAlias_->frameWidth());

    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Enter away from Connect, the default button set below.
    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    cmdAlias_ = button("CmdAlias", "Edit alias");
    cmdSave_ = button("CmdSave", "Save");
    cmdConnect_ = button("CmdConnect", "Connect");
    cmdCancel_ = button("CmdCancel", "Cancel");
    cmdConnect_->setDefault(true);
    cmdConnect_->setEnabled(false);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {cmdAlias_, cmdSave_, cmdConnect_, cmdCancel_})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lvwAlias_, 1);
    layout->addLayout(buttons);
    // A fixed dialog border: the design size, grown to what the controls need, and no other.
    setFixedSize(size().expandedTo(minimumSizeHint()));

    connect(cmdAlias_, &QPushButton::clicked, this, &FrmConnectTo::CmdAlias_Click);
    connect(cmdSave_, &QPushButton::clicked, this, &FrmConnectTo::CmdSave_Click);
    connect(cmdConnect_, &QPushButton::clicked, this, &FrmConnectTo::CmdConnect_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvwAlias_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* r) { LvwAlias_ItemClick(r); });
    connect(lvwAlias_, &QTreeWidget::itemDoubleClicked, this, [this] { LvwAlias_DblClick(); });

    // Without a connector no signal is connected, so the MyVorn_ handlers, which use the pointer
    // unchecked, are not reached from here.
    if (!myVorn_)
        return;
    using C = ClsQuelmZeloConnector;
    connect(myVorn_, &C::Connected, this, &FrmConnectTo::MyVorn_Connected);
    connect(myVorn_, &C::ZeloPlugged, this, &FrmConnectTo::MyVorn_ZeloPlugged);
    connect(myVorn_, &C::ZeloUnplugged, this, &FrmConnectTo::MyVorn_ZeloUnplugged);
    // The connector counts its phones from 1, so the last index is count() itself.
    for (std::int32_t i = 1; i <= myVorn_->count(); ++i)
        addRow(myVorn_->rawIMEI(i));
    const ClsMobile* phone = myVorn_->ConnectedZelo();
    if (myVorn_->State() == 1 && phone) {
        // The connected phone may have no row in the list; then nothing is marked.
        if (QTreeWidgetItem* connected = row(phone->AId2G5()->InfosAndSettings()->rawIMEI())) {
            QFont bold = connected->font(0);
            bold.setBold(true);
            connected->setFont(0, bold);
            connected->setFont(1, bold);
            connected->setIcon(0, connectedPicture());
            connected->setData(0, kConnectedRole, true);
        }
    }
    // Making a row current does not emit itemClicked, so the handler is called directly to set the
    // Connect button. It stays disabled if the first row is the connected phone.
    if (QTreeWidgetItem* first = lvwAlias_->topLevelItem(0)) {
        lvwAlias_->setCurrentItem(first);
        LvwAlias_ItemClick(first);
    }
}

void FrmConnectTo::addRow(const QString& imei)
{
    auto* r = new QTreeWidgetItem(lvwAlias_, {myVorn_->Label(imei), imei});
    // The flag covers both columns, but the view has no edit triggers, so an editor opens only
    // through CmdAlias_Click, which names column 0. The IMEI must stay unedited because it is the
    // row's key.
    r->setFlags(r->flags() | Qt::ItemIsEditable);
}

// Compares the whole text of column 1 exactly and returns the first match.
QTreeWidgetItem* FrmConnectTo::row(const QString& imei) const
{
    for (int i = 0; i < lvwAlias_->topLevelItemCount(); ++i)
        if (lvwAlias_->topLevelItem(i)->text(1) == imei)
            return lvwAlias_->topLevelItem(i);
    return nullptr;
}

bool FrmConnectTo::isConnectedRow(const QTreeWidgetItem* r)
{
    return r && r->data(0, kConnectedRole).toBool();
}

void FrmConnectTo::LvwAlias_ItemClick(QTreeWidgetItem* r)
{
    cmdConnect_->setEnabled(r && !isConnectedRow(r));
}

void FrmConnectTo::LvwAlias_DblClick()
{
    // The button's state doubles as the test here, so a double-click on the connected phone does
    // not reconnect it.
    if (cmdConnect_->isEnabled())
        CmdConnect_Click();
}

void FrmConnectTo::CmdAlias_Click()
{
    lvwAlias_->setFocus();
    // editItem opens the editor even though the view has no edit triggers.
    if (QTreeWidgetItem* current = lvwAlias_->currentItem())
        lvwAlias_->editItem(current, 0);
}

void FrmConnectTo::CmdSave_Click()
{
    if (!myVorn_)
        return;
    // Every row is written, changed or not. The labels have to be set before SaveAliasList, and
    // the main window's caption and IMEI menu are refreshed last, once the new labels are in
    // place.
    for (int i = 0; i < lvwAlias_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* r = lvwAlias_->topLevelItem(i);
        myVorn_->setLabel(r->text(1), trimBlanks(r->text(0)));
    }
    myVorn_->SaveAliasList();
    mdi_.setWindowTitle(mdi_.BuildCaption(false));
    mdi_.UpdateIMEIButtonMenu();
}

void FrmConnectTo::CmdConnect_Click()
{
    const QTreeWidgetItem* selected = lvwAlias_->currentItem();
    if (!myVorn_ || !selected)
        return;
    if (myVorn_->State() == 1)
        mdi_.ReleaseCurrentConnection();
    // The state is read again because releasing may not have brought it to 0. Any state other than
    // 0 ends the attempt here, with the dialog still open.
    if (myVorn_->State() != 0)
        return;
    myVorn_->Connect(2, selected->text(1), 1);
}

void FrmConnectTo::MyVorn_Connected()
{
    // Runs for any Connected signal while the dialog exists, not only for a connection asked for
    // here.
    accept();
}

void FrmConnectTo::MyVorn_ZeloPlugged(const QString& IMEI)
{
    // The IMEI goes through rawIMEI, as for the rows added by the constructor, because column 1
    // serves as the key.
    addRow(myVorn_->rawIMEI(IMEI));
}

void FrmConnectTo::MyVorn_ZeloUnplugged(const QString& IMEI)
{
    // Deleting a tree item also takes it out of the tree. If no row matches, row() returns null
    // and the delete has no effect.
    delete row(IMEI);
}
