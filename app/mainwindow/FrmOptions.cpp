/*
 * Edits the program's options on four tabs. The constructor builds the pages first, then Form_Load
 * copies the stored values into the controls, and CmdApply_Click copies them back and saves. Edits
 * wait in the controls, the swatches and lmColors_ until then, except the user parameters folder,
 * which goes to the options as soon as its field changes because the list of trace configurations
 * is read from it. List rows, combo rows and swatches are matched to options by index, so their
 * order is part of the contract. Change handlers also run while Form_Load fills the controls,
 * which makes its order matter.
 */
#include "FrmOptions.h"

#include "DefMessageType.h"
#include "DialogService.h"
#include "FctStdFiles.h"
#include "MDI.h"
#include "OleColor.h"
#include "PathProbe.h"
#include "TextFit.h"
#include "Twips.h"
#include "UctlLine.h"
#include "cOptionsMAnager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>
#include <optional>

// A colour swatch: a small box whose background is the colour, with click and double-click.
class ColourSwatch final : public QFrame {
public:
    // The box draws its colour as the window background, which Qt paints for a child widget only
    // when autoFillBackground is on.
    ColourSwatch(const QString& name, QWidget* parent) : QFrame(parent)
    {
        setObjectName(name);
        setFrameShape(QFrame::Box);
        setFixedSize(24, 16);
        setAutoFillBackground(true);
    }
    std::uint32_t colour() const { return colour_; }
    void setColour(std::uint32_t colour)
    {
        // The number is kept as given, so colour() returns it exactly instead of converting back
        // from the palette.
        colour_ = colour;
        QPalette p = palette();
        p.setColor(QPalette::Window, OleColor::toQColor(colour));
        setPalette(p);
    }
    std::function<void()> onClick;
    std::function<void()> onDoubleClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Calling an empty std::function throws, and each swatch gets only one of the two
        // callbacks, so both handlers test theirs first.
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick();
    }

private:
    std::uint32_t colour_ = 0;
};

namespace {

// Design size in twips: at 96 dots per inch 5745 by 4305 twips is 383 by 287 pixels.
constexpr int kFrmOptionsWidthTwips = 5745;
constexpr int kFrmOptionsHeightTwips = 4305;
// The position of a name in these two column lists is the index passed to LMColVisible and
// L1ColVisible. Reordering the names would attach stored settings to other columns.
const char* const kLMColumns[] = {"Timestamp", "Channel", "Message type", "BCCH", "Content"};
const char* const kL1Columns[] = {"BCCH", "BSIC", "Rx Lev", "Cell Id", "LAC", "PLMN", "C1", "C2", "C31", "C32",
                                  "RM", "TX", "Resel. Hyst.", "Resel. Off.", "Penalty time", "Temp. Off.",
                                  "GPRS ind.", "Delta FN", "QBO"};
// Indexed by swatch number: 0 is the serving cell, then the neighbours, then the two entries
// picked by RxQualSub and RxLevSub. There must be a name for every index below SwatchCount.
const char* const kSwatchNames[] = {"Serving", "Neighbor #1", "Neighbor #2", "Neighbor #3", "Neighbor #4",
                                    "Neighbor #5", "Neighbor #6", "RxQualSub", "RxLevSub"};
const char* const kSampleRows[] = {"Message DOWN", "Message type UP", "Message type UP"};
const QString kNone = QStringLiteral("none");

QLabel* label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a caption is rich text and interpreting it as markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps a focused button from becoming the one Enter presses; OK is made the default
    // explicitly.
    b->setAutoDefault(false);
    return b;
}

// N is deduced from the array, so the list gets exactly one row per name, in array order. Passing
// the list to the item's constructor appends the item and gives the list ownership of it.
template <std::size_t N>
QListWidget* checkList(const char* name, const char* const (&entries)[N], QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (const char* entry : entries) {
        auto* row = new QListWidgetItem(QString::fromLatin1(entry), list);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Unchecked);
    }
    return list;
}

// Ticks or clears every entry, hidden while it changes, with no entry current afterwards.
void tickAll(QListWidget* list, bool ticked)
{
    list->hide();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    list->setCurrentRow(-1);
    list->show();
}

bool ticked(const QListWidget* list, int row)
{
    return list->item(row)->checkState() == Qt::Checked;
}

// A check box with its caption left of the box.
QCheckBox* captionLeft(const char* name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    // Right-to-left layout puts the box on the right of its caption.
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

} // namespace

// AppOptions() is dereferenced in the initialiser list, so the main window must have its options
// before this dialog is made.
FrmOptions::FrmOptions(MDI& mdi)
    : QDialog(&mdi, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      mdi_(mdi),
      options_(*mdi.AppOptions())
{
    setObjectName(QStringLiteral("FrmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    resize(Twips::toPixelsX(kFrmOptionsWidthTwips), Twips::toPixelsY(kFrmOptionsHeightTwips));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    // The pages are created without a parent; addTab hands them to the tab widget, which then owns
    // them.
    tabs_->addTab(buildGeneralTab(), QStringLiteral("General"));
    tabs_->addTab(buildStartupTab(), QStringLiteral("Startup"));
    tabs_->addTab(buildLayerMessageTab(), QStringLiteral("Layer message"));
    tabs_->addTab(buildLayer1Tab(), QStringLiteral("Layer 1"));
    tabs_->setCurrentIndex(0);

    QPushButton* cancel = button("CmdCancel", QStringLiteral("Cancel"), this);
    QPushButton* apply = button("CmdApply", QStringLiteral("Apply"), this);
    QPushButton* ok = button("CmdOK", QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &FrmOptions::CmdCancel_Click);
    connect(apply, &QPushButton::clicked, this, &FrmOptions::CmdApply_Click);
    connect(ok, &QPushButton::clicked, this, &FrmOptions::CmdOK_Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);

    // Comes after all four pages, whose controls it fills, and before the size is fixed, so that
    // the minimum size takes the loaded contents into account.
    Form_Load();
    // A fixed dialog border: the design size, grown to what the controls need, and no other.
    setFixedSize(size().expandedTo(minimumSizeHint()));
}

QWidget* FrmOptions::buildGeneralTab()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(label(QStringLiteral("Timestamp format :"), page), 0, 0);
    optTDMA_ = new QRadioButton(QStringLiteral("TDMA units"), page);
    optTDMA_->setObjectName(QStringLiteral("OptTSFormatTDMA"));
    optTime_ = new QRadioButton(QStringLiteral("Time"), page);
    optTime_->setObjectName(QStringLiteral("OptTSformatTime"));
    grid->addWidget(optTDMA_, 0, 1);
    grid->addWidget(optTime_, 0, 2);
    auto* line = new UctlLine(page);
    line->setObjectName(QStringLiteral("UctlLine2"));
    line->setFixedHeight(2);
    grid->addWidget(line, 1, 0, 1, 4);

    // Each call fills two grid rows, the caption at row and the field with its button at row + 1.
    // Hence the calls with 2 and 4, and the stretch in row 6. The edit pointer is passed by
    // reference so that the lambda sets the dialog's member.
    const auto folderRow = [&](int row, const QString& caption, const char* field, const char* browseName,
                               QLineEdit*& edit, void (FrmOptions::*onBrowse)()) {
        grid->addWidget(label(caption, page), row, 0, 1, 4);
        edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(field));
        // The user cannot type a path: it changes through the browse button, which checks the
        // folder first.
        edit->setReadOnly(true);
        TextFit::OpenEnded(edit);
        grid->addWidget(edit, row + 1, 0, 1, 3);
        QPushButton* browseButton = button(browseName, QStringLiteral("..."), page);
        connect(browseButton, &QPushButton::clicked, this, onBrowse);
        grid->addWidget(browseButton, row + 1, 3);
    };
    folderRow(2, QStringLiteral("User parameters directory"), "TxtUserParamPath", "SNBUserParamPath", txtUserParamPath_,
              &FrmOptions::SNBUserParamPath_Click);
    folderRow(4, QStringLiteral("Default directory to save trace file"), "TxtDefaultDirectory", "SNBDefaultDir",
              txtDefaultDirectory_, &FrmOptions::SNBDefaultDir_Click);
    grid->setRowStretch(6, 1);
    // Connected before Form_Load sets the text, so loading a path that is not empty already runs
    // the handler.
    connect(txtUserParamPath_, &QLineEdit::textChanged, this, &FrmOptions::TxtUserParamPath_Change);
    return page;
}

QWidget* FrmOptions::buildStartupTab()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    chkAutoconnect_ = captionLeft("ChkAutoconnect", QStringLiteral("Autoconnect . . . . . . . . . . . . . . . . . . . . "), page);
    chkTrace_ = captionLeft("ChkTrace", QStringLiteral("Display Trace selection at startup . . . ."), page);
    chkForcing_ = captionLeft("ChkForcing", QStringLiteral("Display Forcing configuration at startup"), page);
    chkScanning_ = captionLeft("ChkScanning", QStringLiteral("Display Scanning control at startup . . ."), page);
    int row = 0;
    for (QCheckBox* box : {chkAutoconnect_, chkTrace_, chkForcing_, chkScanning_})
        grid->addWidget(box, row++, 0, 1, 2, Qt::AlignLeft);
    // The numbers 0, 1 and 2 are the indexes used with ToolBoxVisible, and each is one less than
    // the panel's row in the combo box. The handler reads cboDefaultPanel_, created just below, so
    // no box may be toggled before this method ends.
    connect(chkTrace_, &QCheckBox::toggled, this, [this] { DisplayBox_Click(0); });
    connect(chkForcing_, &QCheckBox::toggled, this, [this] { DisplayBox_Click(1); });
    connect(chkScanning_, &QCheckBox::toggled, this, [this] { DisplayBox_Click(2); });

    auto* panelLabel = label(QStringLiteral("Default panel"), page);
    panelLabel->setObjectName(QStringLiteral("LblDefaultPanel"));
    cboDefaultPanel_ = new QComboBox(page);
    cboDefaultPanel_->setObjectName(QStringLiteral("CboDefaultPanel"));
    // Only "None" is added here, as row 0; Form_Load appends the three panels as rows 1 to 3.
    cboDefaultPanel_->addItem(QStringLiteral("None"));
    grid->addWidget(panelLabel, row, 0);
    grid->addWidget(cboDefaultPanel_, row++, 1);
    grid->addWidget(label(QStringLiteral("Default trace config"), page), row, 0, Qt::AlignTop);
    lstTraceConfig_ = new QListWidget(page);
    lstTraceConfig_->setObjectName(QStringLiteral("LstTraceConfig"));
    grid->addWidget(lstTraceConfig_, row++, 1);
    auto* line = new UctlLine(page);
    line->setObjectName(QStringLiteral("UctlLine1"));
    line->setFixedHeight(2);
    grid->addWidget(line, row, 0, 1, 2);
    return page;
}

QWidget* FrmOptions::buildLayerMessageTab()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(label(QStringLiteral("Message type"), page), 0, 0);
    cboMessageType_ = new QComboBox(page);
    cboMessageType_->setObjectName(QStringLiteral("CboMessageType"));
    grid->addWidget(cboMessageType_, 0, 1, 1, 2);

    grdEx_ = new QTableWidget(0, 2, page);
    grdEx_->setObjectName(QStringLiteral("GrdEx"));
    grdEx_->setHorizontalHeaderLabels({QStringLiteral("Message type"), QStringLiteral("Content")});
    grdEx_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    grdEx_->verticalHeader()->hide();
    grdEx_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(grdEx_, 1, 0, 1, 3);

    QPushButton* cmdDefault = button("CmdDefault", QStringLiteral("Default"), page);
    QPushButton* cmdChange = button("CmdChange", QStringLiteral("Change"), page);
    connect(cmdDefault, &QPushButton::clicked, this, &FrmOptions::CmdDefault_Click);
    connect(cmdChange, &QPushButton::clicked, this, &FrmOptions::CmdChange_Click);
    grid->addWidget(cmdDefault, 2, 1);
    grid->addWidget(cmdChange, 2, 2);

    grid->addWidget(label(QStringLiteral("Show/Hide column"), page), 0, 3);
    lstLMCol_ = checkList("LstLMCol", kLMColumns, page);
    grid->addWidget(lstLMCol_, 1, 3);
    QPushButton* all = button("Command1", QStringLiteral("Select all"), page);
    QPushButton* none = button("Command2", QStringLiteral("select none"), page);
    // The layer-message pair does what the layer-1 pair does.
    connect(all, &QPushButton::clicked, this, [this] { tickAll(lstLMCol_, true); });
    connect(none, &QPushButton::clicked, this, [this] { tickAll(lstLMCol_, false); });
    auto* pair = new QHBoxLayout;
    pair->addWidget(all);
    pair->addWidget(none);
    grid->addLayout(pair, 2, 3);
    connect(cboMessageType_, &QComboBox::currentIndexChanged, this, &FrmOptions::CboMessageType_Click);
    return page;
}

QWidget* FrmOptions::buildLayer1Tab()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* colours = new QGroupBox(QStringLiteral("Graph color"), page);
    auto* swatchGrid = new QGridLayout(colours);
    // Serving and neighbour swatches, below RxQualSub, open the colour dialog on a double-click,
    // the last two on a single click. The lambda captures i by value, so each swatch keeps its own
    // index after the loop ends.
    for (int i = 0; i < SwatchCount; ++i) {
        const QString name = i < RxQualSub ? QStringLiteral("PicL1color")
            : i == RxQualSub                ? QStringLiteral("PicL1RxQualSubcolor")
                                            : QStringLiteral("PicL1RxLevSubcolor");
        auto* swatch = new ColourSwatch(name, colours);
        swatches_[static_cast<std::size_t>(i)] = swatch;
        if (i < RxQualSub)
            swatch->onDoubleClick = [this, i] { PicL1color_DblClick(i); };
        else if (i == RxQualSub)
            swatch->onClick = [this] { PicL1RxQualSubcolor_Click(); };
        else
            swatch->onClick = [this] { PicL1RxLevSubcolor_Click(); };
        swatchGrid->addWidget(swatch, i, 0);
        swatchGrid->addWidget(label(QString::fromLatin1(kSwatchNames[i]), colours), i, 1);
    }
    grid->addWidget(colours, 0, 0, 2, 1);
    QPushButton* loadDefault = button("CmdDefaultL1Color", QStringLiteral("Load default"), page);
    connect(loadDefault, &QPushButton::clicked, this, &FrmOptions::CmdDefaultL1Color_Click);
    grid->addWidget(loadDefault, 2, 0);

    grid->addWidget(label(QStringLiteral("Show/Hide column"), page), 0, 1);
    lstL1IdleCol_ = checkList("LstL1IdleCol", kL1Columns, page);
    grid->addWidget(lstL1IdleCol_, 1, 1);
    QPushButton* all = button("CmdL1AllCol", QStringLiteral("Select all"), page);
    QPushButton* none = button("CmdL1NoneCol", QStringLiteral("select none"), page);
    connect(all, &QPushButton::clicked, this, &FrmOptions::CmdL1AllCol_Click);
    connect(none, &QPushButton::clicked, this, &FrmOptions::CmdL1NoneCol_Click);
    auto* pair = new QHBoxLayout;
    pair->addWidget(all);
    pair->addWidget(none);
    grid->addLayout(pair, 2, 1);
    return page;
}

void FrmOptions::Form_Load()
{
    for (int i = 0; i < lstLMCol_->count(); ++i)
        lstLMCol_->item(i)->setCheckState(options_.LMColVisible(i) ? Qt::Checked : Qt::Unchecked);
    lstLMCol_->setCurrentRow(-1);
    // The colours are loaded before the combo box gets its entries: the first entry added becomes
    // current, which runs CboMessageType_Click, and that reads lmColors_.
    for (int i = 0; i < LMColorCount; ++i)
        lmColors_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(options_.LMColor(i));
    // The combo row is the subtype and also the index into lmColors_, so the subtypes must be
    // added in order from 0 and lmColors_ must have an element for each.
    for (int subtype = 0; subtype < LMMessageTypes; ++subtype)
        cboMessageType_->addItem(DefMessageType::MessageTypeText(0, subtype, true, false));

    grdEx_->setColumnWidth(0, Twips::toPixelsX(1785));
    grdEx_->setColumnWidth(1, Twips::toPixelsX(2000));
    grdEx_->setRowCount(static_cast<int>(std::size(kSampleRows)));
    for (int row = 0; row < grdEx_->rowCount(); ++row) {
        // The table takes ownership of the items given to setItem.
        grdEx_->setItem(row, 0, new QTableWidgetItem(QString::fromLatin1(kSampleRows[row])));
        grdEx_->setItem(row, 1, new QTableWidgetItem(QStringLiteral("        00 00 00 00 00")));
    }
    cboMessageType_->setCurrentIndex(0);
    // Row 0 has been current since the first entry was added, so setCurrentIndex(0) emits nothing.
    // Without this direct call the sample rows, created since, would keep the default text colour.
    CboMessageType_Click();

    for (int i = 0; i < lstL1IdleCol_->count(); ++i)
        lstL1IdleCol_->item(i)->setCheckState(options_.L1ColVisible(i) ? Qt::Checked : Qt::Unchecked);
    lstL1IdleCol_->setCurrentRow(-1);
    swatches_[0]->setColour(static_cast<std::uint32_t>(options_.L1ServingColor()));
    // Neighbours are numbered from 1 in the options as well, so swatch i shows neighbour i without
    // a shift.
    for (int i = 1; i < RxQualSub; ++i)
        swatches_[static_cast<std::size_t>(i)]->setColour(static_cast<std::uint32_t>(options_.L1NeighborColor(i)));
    swatches_[RxLevSub]->setColour(static_cast<std::uint32_t>(options_.L1RxLevelSubColor()));
    swatches_[RxQualSub]->setColour(static_cast<std::uint32_t>(options_.L1RxQualSubColor()));

    // Setting the folder field fills the trace configuration list (its change rule).
    txtUserParamPath_->setText(options_.UserParamPath());
    // If the stored path is empty, setText changes nothing and emits no signal, so the list would
    // lack even its "none" entry. For other paths this is a second fill, harmless because the list
    // is cleared first.
    fillTraceConfigList();
    txtDefaultDirectory_->setText(options_.DefaultTraceFilePath());

    cboDefaultPanel_->addItems({QStringLiteral("Trace"), QStringLiteral("Forcing"), QStringLiteral("Scanning")});
    // Connected only after the entries are in, so adding them does not run the handler.
    connect(cboDefaultPanel_, &QComboBox::currentIndexChanged, this, &FrmOptions::CboDefaultPanel_Click);
    // The panel is set before the boxes, so a stored "not visible" wins. With panel 2 stored, this
    // line ticks Forcing; if ToolBoxVisible(1) is false, clearing the box below sends the panel
    // back to "None".
    cboDefaultPanel_->setCurrentIndex(options_.DefaultToolboxPanel());
    chkTrace_->setChecked(options_.ToolBoxVisible(0));
    chkForcing_->setChecked(options_.ToolBoxVisible(1));
    chkScanning_->setChecked(options_.ToolBoxVisible(2));
    (options_.TSinMS() ? optTime_ : optTDMA_)->setChecked(true);
    chkAutoconnect_->setChecked(options_.Autoconnect());
}

// Together with DisplayBox_Click this keeps one rule: a toolbox chosen as default panel is also
// displayed at startup. Row 2, for example, ticks boxes[1], Forcing. "None" and -1 leave the boxes
// alone.
void FrmOptions::CboDefaultPanel_Click()
{
    QCheckBox* const boxes[] = {chkTrace_, chkForcing_, chkScanning_};
    const int panel = cboDefaultPanel_->currentIndex();
    if (panel >= 1 && panel <= 3)
        boxes[panel - 1]->setChecked(true);
}

void FrmOptions::DisplayBox_Click(int toolbox)
{
    const QCheckBox* const boxes[] = {chkTrace_, chkForcing_, chkScanning_};
    // Clearing the box of the default panel resets the panel to "None", while clearing another box
    // leaves it. The two handlers cannot call each other endlessly: a ticked box does nothing
    // here, and row 0 does nothing in CboDefaultPanel_Click.
    if (!boxes[toolbox]->isChecked() && cboDefaultPanel_->currentIndex() == toolbox + 1)
        cboDefaultPanel_->setCurrentIndex(0);
}

// Rebuilds the list from the folder the options currently hold, not from the text field, and
// selects the stored default configuration. A selection not yet applied is therefore lost on a
// refill.
void FrmOptions::fillTraceConfigList()
{
    lstTraceConfig_->clear();
    lstTraceConfig_->addItem(kNone);
    // Row 0, "none", stays selected when the path cannot be built, the folder gives no names, or
    // the stored configuration is not among them.
    int remembered = 0;
    QString path;
    if (options_.BuildUserParamPath(cOptionsMAnager::TraceConfig, path) == 0) {
        std::optional<QStringList> names;
        FctStd::ListFileNames(path, QStringLiteral(".xml"), names);
        for (const QString& name : names.value_or(QStringList())) {
            lstTraceConfig_->addItem(name);
            // The name was just appended, so its row is count() - 1: with "none" and two files in
            // the list, the second file is row 2.
            if (name == options_.DefaultTraceConfig())
                remembered = lstTraceConfig_->count() - 1;
        }
    }
    lstTraceConfig_->setCurrentRow(remembered);
}

void FrmOptions::TxtUserParamPath_Change()
{
    // The path must be in the options before the refill, because fillTraceConfigList asks them for
    // the folder.
    options_.setUserParamPath(txtUserParamPath_->text());
    fillTraceConfigList();
}

// Shared by both folder fields. A cancelled dialog, an empty choice or a refused folder leaves the
// field as it was.
void FrmOptions::browse(QLineEdit* field, const QString& title)
{
    const std::optional<QString> folder = dialogs().folderDialog({title, field->text(), this});
    if (!folder || folder->isEmpty())
        return;
    // A folder the program cannot save into is refused now, with the reason, rather than
    // failing the first save there.
    if (const QString problem = FctStd::FolderWriteProblem(*folder); !problem.isEmpty()) {
        MsgBox(QStringLiteral("The folder \"%1\" cannot be written: %2.").arg(*folder, problem),
               MsgBoxStyle::Exclamation | MsgBoxStyle::OkOnly, {}, this);
        return;
    }
    // For the user parameters field this text change also updates the options and refills the
    // configuration list; the trace folder waits for CmdApply_Click.
    field->setText(*folder);
}

void FrmOptions::SNBUserParamPath_Click()
{
    browse(txtUserParamPath_, QStringLiteral("Select directory which is the default directory to store user parameters."));
}

void FrmOptions::SNBDefaultDir_Click()
{
    browse(txtDefaultDirectory_,
           QStringLiteral("Select directory which is the default directory in the save trace file dialog box."));
}

// Shows the colour of the selected message type by recolouring all the sample cells. It only reads
// lmColors_, so code that changes those colours calls it again to refresh the sample.
void FrmOptions::CboMessageType_Click()
{
    const int subtype = cboMessageType_->currentIndex();
    // The index is -1 when no entry is current, and would otherwise be used as an array position.
    if (subtype < 0)
        return;
    const QColor colour = OleColor::toQColor(lmColors_[static_cast<std::size_t>(subtype)]);
    for (int row = 0; row < grdEx_->rowCount(); ++row)
        for (int column = 0; column < grdEx_->columnCount(); ++column)
            if (QTableWidgetItem* cell = grdEx_->item(row, column))
                cell->setForeground(colour);
}

void FrmOptions::CmdChange_Click()
{
    const int subtype = cboMessageType_->currentIndex();
    // With no message type selected the dialog starts from 0, and the colour chosen is then
    // dropped.
    const std::uint32_t current = subtype >= 0 ? lmColors_[static_cast<std::size_t>(subtype)] : 0;
    const std::optional<std::uint32_t> chosen = dialogs().colorDialog({current, this});
    if (!chosen || subtype < 0)
        return;
    // The new colour goes into the working copy only; the options get it in CmdApply_Click.
    lmColors_[static_cast<std::size_t>(subtype)] = *chosen;
    CboMessageType_Click();
}

void FrmOptions::CmdDefault_Click()
{
    // Resets the colours of all message types, not just the one shown in the combo box.
    for (int i = 0; i < LMColorCount; ++i)
        lmColors_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(options_.DefaultLMColor(i));
    CboMessageType_Click();
}

std::uint32_t FrmOptions::SwatchColour(int swatch) const
{
    return swatches_[static_cast<std::size_t>(swatch)]->colour();
}

// The dialog starts from the swatch's present colour. Cancelling returns no value and leaves the
// swatch unchanged.
void FrmOptions::chooseSwatchColour(int swatch)
{
    ColourSwatch* target = swatches_[static_cast<std::size_t>(swatch)];
    if (const std::optional<std::uint32_t> chosen = dialogs().colorDialog({target->colour(), this}))
        target->setColour(*chosen);
}

void FrmOptions::PicL1color_DblClick(int index)
{
    chooseSwatchColour(index);
}

void FrmOptions::PicL1RxQualSubcolor_Click()
{
    chooseSwatchColour(RxQualSub);
}

void FrmOptions::PicL1RxLevSubcolor_Click()
{
    chooseSwatchColour(RxLevSub);
}

// Fills the swatches as Form_Load does, but from the default colours. The stored colours stay as
// they are until CmdApply_Click.
void FrmOptions::CmdDefaultL1Color_Click()
{
    swatches_[0]->setColour(static_cast<std::uint32_t>(options_.DefaultL1ServingColor()));
    for (int i = 1; i < RxQualSub; ++i)
        swatches_[static_cast<std::size_t>(i)]->setColour(static_cast<std::uint32_t>(options_.DefaultL1NeighborColor(i)));
    swatches_[RxLevSub]->setColour(static_cast<std::uint32_t>(options_.DefaultL1RxLevelSubColor()));
    swatches_[RxQualSub]->setColour(static_cast<std::uint32_t>(options_.DefaultL1RxQualSubColor()));
}

void FrmOptions::CmdL1AllCol_Click()
{
    tickAll(lstL1IdleCol_, true);
}

void FrmOptions::CmdL1NoneCol_Click()
{
    tickAll(lstL1IdleCol_, false);
}

// Copies every tab's values into the options, then saves once at the end, so Save sees the
// complete set. The dialog stays open, and CmdOK_Click reuses this before closing.
void FrmOptions::CmdApply_Click()
{
    options_.setDefaultTraceFilePath(txtDefaultDirectory_->text());
    options_.setUserParamPath(txtUserParamPath_->text());
    options_.setToolBoxVisible(0, chkTrace_->isChecked());
    options_.setToolBoxVisible(1, chkForcing_->isChecked());
    options_.setToolBoxVisible(2, chkScanning_->isChecked());
    options_.setDefaultToolboxPanel(cboDefaultPanel_->currentIndex());
    // The two radio buttons share a parent and so exclude each other: TDMA not checked means Time
    // is.
    options_.setTSinMS(!optTDMA_->isChecked());
    options_.setAutoconnect(chkAutoconnect_->isChecked());
    for (int i = 0; i < lstL1IdleCol_->count(); ++i)
        options_.setL1ColVisible(i, ticked(lstL1IdleCol_, i));
    for (int i = 0; i < lstLMCol_->count(); ++i)
        options_.setLMColVisible(i, ticked(lstLMCol_, i));
    // The options take colours as signed numbers while the dialog keeps them unsigned; the casts
    // here and in Form_Load keep the 32-bit pattern.
    for (int i = 0; i < LMColorCount; ++i)
        options_.setLMColor(i, static_cast<std::int32_t>(lmColors_[static_cast<std::size_t>(i)]));
    options_.setL1ServingColor(static_cast<std::int32_t>(SwatchColour(0)));
    for (int i = 1; i < RxQualSub; ++i)
        options_.setL1NeighborColor(i, static_cast<std::int32_t>(SwatchColour(i)));
    options_.setL1RxLevelSubColor(static_cast<std::int32_t>(SwatchColour(RxLevSub)));
    options_.setL1RxQualSubColor(static_cast<std::int32_t>(SwatchColour(RxQualSub)));
    const QListWidgetItem* config = lstTraceConfig_->currentItem();
    // Row 0 is the "none" entry, not a file, so it is stored as an empty name, as is a list
    // without a current row.
    options_.setDefaultTraceConfig(config && lstTraceConfig_->currentRow() > 0 ? config->text() : QString());
    options_.Save();
}

void FrmOptions::CmdOK_Click()
{
    CmdApply_Click();
    close();
}

void FrmOptions::CmdCancel_Click()
{
    close();
}

// Static, as it is called without a dialog at hand: the main window is asked to show the options
// first, and the message follows when that call returns, with the main window as its owner.
void FrmOptions::SignalUserPathErreur(MDI& mdi)
{
    mdi.ShowOptions();
    MsgBox(QStringLiteral("User parameters directory doesn't exist.") + QStringLiteral("\r\n")
               + QStringLiteral("Create it before using user parameters."),
           MsgBoxStyle::Information | MsgBoxStyle::OkOnly, {}, &mdi);
}
