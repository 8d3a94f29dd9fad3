/*
 * Builds the main window and carries it from loading to closing. The constructor fills the picture
 * list, creates the widgets and menus and registers the child windows; MDIForm_Load then creates
 * the settings and the recent files, attaches the connector and opens a start file or a phone.
 * While running, the window answers clock ticks, dropped trace files, freezing and clearing.
 * Closing goes two ways: closeEvent disconnects and releases what the load set up, while the exit
 * command stores only the recent files and layouts and ends the program. The flags ended_ and
 * unloaded_ keep the closing steps from running twice.
 */
#include "MDI.h"

#include "ApplicationIds.h"
#include "ClsMobile.h"
#include "ClsPreferedFileList.h"
#include "ClsQuelmZeloConnector.h"
#include "FctStdLayout.h"
#include "FormRegistry.h"
#include "KeyedToolBar.h"
#include "MDIReplayBar.h"
#include "OleColor.h"
#include "RegisterStorageWindows.h"
#include "ToolbarPictures.h"
#include "Twips.h"
#include "UctlSplitter.h"
#include "cOptionsMAnager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QScreen>
#include <QTime>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr std::int32_t kParse = 1;
// 86,400,000, which fits a signed 32-bit integer with ample room for adding one timer interval
// before the wrap.
constexpr std::int32_t kDayMs = 24 * 60 * 60 * 1000;
// An OLE colour with the high bit set is an index into the system colours rather than an RGB
// value.
constexpr std::uint32_t kWorkspaceColour = 0x8000000Cu;
// OLE colours store blue, green, red from the high byte down, so this is red 0, green 50, blue 80.
constexpr std::uint32_t kClockTextColour = 0x00503200u;
// In twips, 1440 to the inch: at 96 dots per inch a pixel is 15 twips, so the band is 19 pixels
// high.
constexpr int kFrozenBandTwips = 285;
constexpr int kNarrowestToolboxTwips = 2000;

// A row of MDI.Init: a menu disabled, and the toolbar buttons and menu items that follow it.
struct InitRow {
    const char* menu;
    std::vector<const char*> buttons;
    std::vector<const char*> items;
};

// The table is built on the first call and shared afterwards. Menu and item names must be known to
// item(), because Init uses the returned pointers directly; a button name the toolbar lacks is
// simply passed over.
const std::vector<InitRow>& initRows()
{
    static const std::vector<InitRow> rows = {
        {"MnuTrace", {"Trace"}, {"MnuTraceOpenAll", "MnuTraceCloseAll"}},
        {"MnuServices", {}, {}},
        {"MnuServicesRAU", {"RAU"}, {}},
        {"MnuServicesLocUpdate", {"LAU"}, {}},
        {"MnuInfoSettings", {"Infos"}, {}},
        {"MnuForcing", {"Forcing"}, {"MnuForcingDeactivateAll"}},
        {"MnuScanning", {"Scanning"}, {}},
        {"MnuFileStorage", {"Storage"}, {}},
        {"MnuSPEvent", {}, {}},
        {"MnuScanningWifi", {}, {}},
        {"MnuServiceTV", {"Tv"}, {}},
    };
    return rows;
}

// Nine tenths of the screen's width and height, centred on it.
void placeOverMostOfTheScreen(QWidget* window)
{
    // Without a screen the window keeps the geometry it has. On an available area of 1920 by 1040
    // at the origin, the result is 1728 by 936 with its corner at (96, 52).
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect placed(QPoint(), available.size() * 9 / 10);
    placed.moveCenter(available.center());
    window->resize(placed.size());
    window->move(placed.topLeft());
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Texts from outside (file paths, IMEIs) are never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Settings and recent files are not created here but in MDIForm_Load, so code that needs them must
// run after that call. The clock and window factories given in the environment are held by
// reference when present; otherwise the shared defaults serve.
MDI::MDI(ClsQuelmZeloConnector& connector, Environment environment, QWidget* parent)
    : QMainWindow(parent),
      connector_(connector),
      clock_(environment.clock ? *environment.clock : hclock::realClock()),
      arguments_(std::move(environment.arguments)),
      version_(std::move(environment.version)),
      endProgram_(std::move(environment.endProgram)),
      windows_(environment.windows ? *environment.windows : WindowFactories::global()),
      cdlg_(this),
      tmrTime_(clock_, [this] { TmrTime_Timer(); }),
      tmrTimeOutCde_(clock_)
{
    setObjectName(QStringLiteral("MDI"));
    // The pictures must be in the list before buildWindow, which already takes the "Frozen"
    // picture for the band.
    ToolbarPictures::AddTo(imlTbrHot_);
    tmrTime_.setInterval(RecordClockIntervalMs);
    buildWindow();
    buildMenus();
    registerForms();
}

MDI::~MDI()
{
    // Sub-windows go first, while this is still their host: closing one may
    // send a last command, and the windows that log it ask the host for time.
    qDeleteAll(mdiArea_->subWindowList());
    // This callback captures the window, so it must not remain in the shared links once the window
    // is gone.
    StorageWindowLinks::global().addRecentFile = nullptr;
    // The registered windows' factories must not outlive the window that places them.
    for (const QString& name : registeredForms_)
        FormRegistry::global().registerForm(name, {});
    // These steps repeat part of MDIForm_Unload, because a window ended through endProgram, or
    // never closed, reaches the destructor without having gone through it.
    setMyZeloConnector(nullptr);
    // The connector must not keep this window's timer or settings past it.
    connector_.setTimerTimeoutCommand(nullptr);
    connector_.setAppOptions(nullptr);
}

void MDI::buildWindow()
{
    // Qt delivers drag and drop events only to widgets that accept drops.
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* picTbr = new QWidget(central);
    picTbr->setObjectName(QStringLiteral("PicTbr"));
    auto* strip = new QHBoxLayout(picTbr);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    column->addWidget(picTbr);

    // The red band shown while the views are frozen.
    auto* band = new QWidget(central);
    band->setObjectName(QStringLiteral("PicRefreshTop"));
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, QColor(255, 0, 0));
    band->setPalette(bandPalette);
    band->setFixedHeight(Twips::toPixelsY(kFrozenBandTwips));
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(4, 0, 4, 0);
    auto* bandPicture = new QLabel(band);
    bandPicture->setPixmap(imlTbrHot_.Picture(QStringLiteral("Frozen")));
    auto* bandText = makeLabel(band, QStringLiteral("LblFrozen"), QStringLiteral("Windows frozen"));
    QFont bandFont(QStringLiteral("MS Sans Serif"));
    bandFont.setPointSizeF(8.25);
    bandFont.setBold(true);
    bandText->setFont(bandFont);
    bandText->setStyleSheet(QStringLiteral("color: white;"));
    bandRow->addWidget(bandPicture);
    bandRow->addWidget(bandText);
    bandRow->addStretch();
    band->hide();
    column->addWidget(band);

    // The side toolbox, its width splitter and the MDI area, placed by layoutBody.
    body_ = new QWidget(central);
    body_->setObjectName(QStringLiteral("MDIBody"));
    mdiArea_ = new QMdiArea(body_);
    mdiArea_->setObjectName(QStringLiteral("MDIClient"));
    mdiArea_->setBackground(OleColor::toQColor(kWorkspaceColour));
    buildToolbox(body_);
    // The body has no Qt layout of its own, so its children are not arranged automatically; the
    // filter lets this window see the body's events.
    body_->installEventFilter(this);
    // The stretch of 1 gives the body the height left over by the other rows.
    column->addWidget(body_, 1);
    // The replay bar along the bottom, above the status strip.
    column->addWidget(buildReplayBar(central));

    auto* sbr = new QWidget(central);
    sbr->setObjectName(QStringLiteral("PicSbr"));
    auto* sbrRow = new QHBoxLayout(sbr);
    sbrRow->setContentsMargins(4, 1, 4, 1);
    for (const char* name : {"ImgConnect2G5", "ImgFRC", "ImgState"}) {
        QLabel* image = makeLabel(sbr, QString::fromLatin1(name));
        image->setFixedSize(16, 16);
        image->hide();
        sbrRow->addWidget(image);
        // Widgets entered in controls_ are found again by object name through control(). Freeze,
        // Unfreeze and TmrTime_Timer use the result without a null check, so the names inserted
        // here and the names asked for there must stay the same.
        controls_.insert(image->objectName(), image);
    }
    // The status bar's keyed panels.
    QLabel* serviceState = makeLabel(sbr, QStringLiteral("ServiceState"));
    serviceState->setMinimumWidth(120);
    sbrRow->addWidget(serviceState);
    controls_.insert(serviceState->objectName(), serviceState);
    buildReplayStatus(sbr, sbrRow);
    QLabel* lblTime = makeLabel(sbr, QStringLiteral("LblTime"), QStringLiteral("hh:mm:ss"));
    lblTime->setStyleSheet(QStringLiteral("color: %1;").arg(OleColor::toQColor(kClockTextColour).name()));
    lblTime->hide();
    sbrRow->addWidget(lblTime);
    sbrRow->addStretch();
    column->addWidget(sbr);

    controls_.insert(QStringLiteral("PicTbr"), picTbr);
    controls_.insert(band->objectName(), band);
    controls_.insert(lblTime->objectName(), lblTime);
    controls_.insert(sbr->objectName(), sbr);
    setCentralWidget(central);
}

// Gives null for a name that was not inserted.
QWidget* MDI::control(const QString& name) const
{
    return controls_.value(name);
}

// Reads back the key that setPicture stored as a dynamic property; the result is empty for a null
// widget or one that never received a picture.
QString MDI::pictureKey(const QWidget* image)
{
    return image ? image->property("pictureKey").toString() : QString();
}

void MDI::setPicture(QLabel* image, const QString& key)
{
    image->setPixmap(imlTbrHot_.Picture(key));
    // A pixmap cannot tell which key it came from, so the key is stored with the label.
    image->setProperty("pictureKey", key);
}

// The order matters: settings come first because the connector, the file dialogs and the start-up
// choice below read them, and the connector is attached before anything is opened through
// myZeloConnector_.
void MDI::MDIForm_Load()
{
    appOptions_ = std::make_unique<cOptionsMAnager>(arguments_);
    connector_.setAppOptions(appOptions_.get());
    connect(appOptions_.get(), &cOptionsMAnager::Updated, this, &MDI::AppOptions_Updated);
    connect(appOptions_.get(), &cOptionsMAnager::AudioModeChange, this, &MDI::AppOptions_AudioModeChange);
    // Starts from a fresh toolbox layout, carrying over only the splitter height.
    toolbox_ = ToolboxLayout(toolbox_.SplitterHeight());
    splitterVertical_->setMin(kNarrowestToolboxTwips);
    // Where no layout is stored, the window takes most of the screen, as the system places a
    // new main window: room for the side toolbox and the report windows beside it.
    placeOverMostOfTheScreen(this);
    FctStd::RestoreFormLayout(this, true);
    preferedFileList_ = std::make_unique<ClsPreferedFileList>();
    connect(preferedFileList_.get(), &ClsPreferedFileList::Updated, this, &MDI::PreferedFileList_Updated);
    // The signal was connected after the list was constructed, so entries it already holds are
    // shown by calling the handler directly.
    if (preferedFileList_->count() > 0)
        PreferedFileList_Updated();
    connector_.setTimerTimeoutCommand(&tmrTimeOutCde_);
    setMyZeloConnector(&connector_);
    setWindowTitle(BuildCaption());
    InitTbr();
    disableUnavailableCommands();
    UpdateIMEIButtonMenu();
    cdlg_.InitDir = appOptions_->DefaultTraceFilePath();
    // The storage window starts in the file dialogs' folder and adds the trace files it
    // retrieves to the recent files.
    StorageWindowLinks& storage = StorageWindowLinks::global();
    storage.initialFolder = cdlg_.InitDir;
    storage.addRecentFile = [this](const QString& path) { preferedFileList_->Add(path); };
    const bool extraction = connector_.ExtractTramellPossible() != 0;
    item(QStringLiteral("MnuToolsExtractTramell"))->setVisible(extraction);
    item(QStringLiteral("MnuToolsExtractTramellSep"))->setVisible(extraction);

    // What is opened first: a file named on the command line, or the first plugged phone.
    const QString startFile = appOptions_->StartFile();
    if (!startFile.isEmpty()) {
        if (startFile.endsWith(QStringLiteral("zf2")))
            myZeloConnector_->Connect(kAid2G5, startFile, kParse);
        else if (startFile.endsWith(QStringLiteral("qm2")) && ReleaseCurrentConnection() == GoOn
                 && connector_.State() == 0) {
            // Stored before the window is shown, so the path is kept even when no mapping window
            // can be created.
            pendingMappingFile_ = startFile;
            if (QWidget* mapping = ShowForm(QStringLiteral("FrmMapping"))) {
                // The method is looked up by its signature first, so a mapping window that does
                // not offer it is still shown, just without being told to open the file.
                if (mapping->metaObject()->indexOfMethod("OpenMapping(QString)") >= 0)
                    QMetaObject::invokeMethod(mapping, "OpenMapping", Qt::DirectConnection, Q_ARG(QString, startFile));
            } else {
                MsgBox(QStringLiteral("The mapping window is not part of this version.") + QStringLiteral("\r\n")
                           + QStringLiteral("The mapping file ") + startFile + QStringLiteral(" is kept for it."),
                       MsgBoxStyle::Information, {}, this);
            }
        }
    } else if (appOptions_->Autoconnect() && connector_.count() >= 1) {
        myZeloConnector_->Connect(kAid2G5, connector_.rawIMEI(1), kParse);
    }
    invokePanel(2, "ClearGrdFreq()", [](QObject* c) { QMetaObject::invokeMethod(c, "ClearGrdFreq"); });
}

// Buttons and follower items copy the state read back from their menu, so a row moves as one:
// disabling MnuForcing also disables the Forcing button and MnuForcingDeactivateAll.
void MDI::Init()
{
    for (const InitRow& row : initRows()) {
        QAction* menuItem = item(QString::fromLatin1(row.menu));
        menuItem->setEnabled(false);
        for (const char* button : row.buttons)
            tbrXPMain_->setButtonEnabled(QString::fromLatin1(button), menuItem->isEnabled());
        for (const char* follower : row.items)
            item(QString::fromLatin1(follower))->setEnabled(menuItem->isEnabled());
    }
}

QString MDI::BuildCaption(bool bPause) const
{
    Q_UNUSED(bPause);
    QString caption = QStringLiteral("Halvex 4");
    if (version_.Comments.contains(QStringLiteral("ALPHA"), Qt::CaseInsensitive))
        caption = QStringLiteral("Halvex 4 (%1 V4.%2.%3.%4)")
                      .arg(version_.Comments)
                      .arg(version_.Major)
                      .arg(version_.Minor)
                      .arg(version_.Revision);
    const ClsMobile* phone = connector_.ConnectedZelo();
    // The label is added only for a connected phone that is not virtual.
    if (connector_.State() == 1 && phone && !phone->Virtual())
        caption += QStringLiteral(" - ") + connector_.Label(connectedIMEI());
    return caption;
}

// Sets the flag, the button, its tooltip and the red band together, so they agree whether or not a
// click on the button led here. The tooltip names what the next click will do.
void MDI::Freeze()
{
    frozen_ = true;
    tbrXPMain_->setButtonChecked(QStringLiteral("Frozen"), true);
    tbrXPMain_->setButtonToolTip(QStringLiteral("Frozen"), QStringLiteral("unfreeze"));
    control(QStringLiteral("PicRefreshTop"))->show();
}

void MDI::Unfreeze()
{
    frozen_ = false;
    tbrXPMain_->setButtonChecked(QStringLiteral("Frozen"), false);
    tbrXPMain_->setButtonToolTip(QStringLiteral("Frozen"), QStringLiteral("Freeze"));
    control(QStringLiteral("PicRefreshTop"))->hide();
}

void MDI::CLear()
{
    FormRegistry& forms = FormRegistry::global();
    for (const QString& name : forms.loadedNames()) {
        // This window is left out, so the loop cannot call this same method again.
        if (name == QStringLiteral("MDI"))
            continue;
        QWidget* form = forms.find(name);
        // A window without the operation is passed over.
        if (!form || form->metaObject()->indexOfMethod("CLear()") < 0)
            continue;
        try {
            // A direct connection runs the window's method inside this call, so the next window is
            // cleared only after it returns.
            QMetaObject::invokeMethod(form, "CLear", Qt::DirectConnection);
        } catch (...) {
            // A window's failing CLear does not stop the others.
        }
    }
}

void MDI::TmrTime_Timer()
{
    // The display starts again at midnight after a whole day, so the clock wraps there too.
    recordClock_ = static_cast<std::int32_t>((recordClock_ + tmrTime_.interval()) % kDayMs);
    auto* lblTime = static_cast<QLabel*>(control(QStringLiteral("LblTime")));
    lblTime->setText(QTime(0, 0).addSecs(recordClock_ / 1000).toString(QStringLiteral("hh:mm:ss")));
}

// Only the first file counts, and only its last three letters are tested, in either case. The file
// is opened if ReleaseCurrentConnection answers GoOn and the connector's state is then 0;
// otherwise the drop has no effect.
void MDI::MDIForm_OLEDragDrop(const QStringList& files)
{
    if (files.isEmpty())
        return;
    const QString& file = files.first();
    if (file.right(3).toUpper() != QStringLiteral("ZF2"))
        return;
    if (ReleaseCurrentConnection() == GoOn && connector_.State() == 0)
        connector_.Connect(kAid2G5, file, kParse);
}

void MDI::dragEnterEvent(QDragEnterEvent* event)
{
    // The enter event must be accepted for a drop to follow. Any URL passes here; the file type is
    // checked at the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MDI::dropEvent(QDropEvent* event)
{
    QStringList files;
    // URLs that are not local files are left out, so the list may be empty, which
    // MDIForm_OLEDragDrop accepts.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    event->acceptProposedAction();
    MDIForm_OLEDragDrop(files);
}

// Runs before MDIForm_Unload, while the settings and the connector are still attached. The wait is
// called even when there was nothing to disconnect.
void MDI::MDIForm_QueryUnload()
{
    if (connector_.State() == 1)
        connector_.Disconnect(connectedIMEI(), kAid2G5);
    waitForDisconnection();
}

void MDI::storeRecentFilesAndLayout()
{
    // Releasing the list writes it to the registry.
    preferedFileList_.reset();
    // The windows still loaded keep the places the user left them in, as their unload would.
    QList<QWidget*> windows;
    // This window is excluded because its own layout is saved separately below.
    for (const QString& name : FormRegistry::global().loadedNames())
        if (QWidget* form = FormRegistry::global().find(name); form && form != this)
            windows << form;
    FctStd::SaveRestoredLayouts(windows);
    FctStd::SaveFormLayout(this);
}

// Layouts are stored first, while the child windows are still loaded. The connector then lets go
// of the settings before they are destroyed, so it is not left with a dangling pointer. Setting
// unloaded_ last tells closeEvent and endProgram that this work is done.
void MDI::MDIForm_Unload()
{
    storeRecentFilesAndLayout();
    connector_.setAppOptions(nullptr);
    appOptions_.reset();
    setMyZeloConnector(nullptr);
    releasePhoneServices();
    objMobile_ = nullptr;
    objReplay_ = nullptr;
    unloaded_ = true;
}

void MDI::closeEvent(QCloseEvent* event)
{
    if (!ended_ && !unloaded_) {
        // Asked before anything is released, so when the mapping window refuses to close, the main
        // window stays open with its connection and settings untouched.
        if (!mappingClosed()) {
            event->ignore();
            return;
        }
        MDIForm_QueryUnload();
        MDIForm_Unload();
    }
    event->accept();
}

// The mapping window may refuse here too, and the program then goes on running.
void MDI::MnuFileExit_Click()
{
    if (mappingClosed())
        endProgram();
}

// True when the mapping window is not loaded or agreed to unload; false means the caller must give
// up closing.
bool MDI::mappingClosed()
{
    FormRegistry& forms = FormRegistry::global();
    const QString mapping = QStringLiteral("FrmMapping");
    return !forms.IsFormLoaded(mapping) || forms.unload(mapping, UnloadMode::MDIForm);
}

void MDI::endProgram()
{
    if (ended_)
        return;
    // The program ends without its closing steps; only the recent files and the layout,
    // which the user would otherwise lose, are stored.
    if (!unloaded_)
        storeRecentFilesAndLayout();
    // Set before hiding and quitting, so a close event arriving from here on is accepted without
    // running the unload steps, and a second call returns at once.
    ended_ = true;
    hide();
    // A callback given in the environment replaces the normal quit. Otherwise exit(0) asks the
    // event loop to end, and control still returns to the caller first.
    if (endProgram_)
        endProgram_();
    else
        QCoreApplication::exit(0);
}
