// The replay controls of the main window, shown while a trace file is connected: the replay
// toolbar's buttons, the replay bar (start and end times, the progress bar with its cursor
// and one image per marker of the file, the transport buttons and the speed knob), the speed
// menu, the marker popup, the status fields and the marker sounds.
//
// Positions and sizes are kept in twips as the bar's design gives them; the widgets stand at
// the nearest pixel. The spans of the clock, the cursor and the jumps are the file's whole
// start and end seconds, so a file that runs past midnight still has a positive span; a span
// or a cursor travel of zero or less moves nothing.
#include "MDI.h"

#include "ApplicationIds.h"
#include "ClsFrame.h"
#include "ClsMArker.h"
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "ClsReplay.h"
#include "DialogService.h"
#include "FctStd.h"
#include "FctStdFiles.h"
#include "FrmToolTip.h"
#include "KeyedToolBar.h"
#include "MDIReplayBar.h"
#include "ReplayBarGeometry.h"
#include "ReplayBarWidgets.h"
#include "Twips.h"
#include "UctlLine.h"
#include "UctlPanel.h"
#include "VocalMarkerConverter.h"
#include "VornClient.h"
#include "VornReplay.h"
#include "c2G5Storage.h"
#include "cOptionsMAnager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <utility>

namespace G = ReplayBarGeometry;

namespace {

// Zero-based index into speedValues_ and the ticks. The replay's own speed numbers start at 1, so
// this item stands for speed 4.
constexpr int kNormalSpeedItem = 3;   // "1:1"
// The heights stack in twips: the progress bar covers 225 to 330 and the marker images follow
// directly from 330 to 405, while the knob, at 300 plus 105, ends exactly at the slider's lower
// edge of 405. Changing one of them means checking its neighbours.
constexpr int kBarHeight = 435;
constexpr int kProgressTop = 225;
constexpr int kProgressHeight = 105;
constexpr int kMarkerTop = 330;
constexpr int kMarkerHeight = 75;
constexpr int kSliderHeight = 405;
constexpr int kKnobTop = 300;
constexpr int kKnobHeight = 105;
constexpr int kTipWidth = 825;
constexpr int kTipHeight = 255;
constexpr std::uint32_t kPlayedColour = 0x80C0FF;
constexpr std::uint32_t kCursorColour = 0xE0E0E0;
const QColor kTickColour(0x80, 0x80, 0x80);
const QString kUnknown = QStringLiteral("***");

// The marker search of the bar: application 2, information, trace storage, marker information.
constexpr std::uint8_t kMarkerCategory = 4;
constexpr std::uint8_t kMarkerType = 6;
constexpr std::uint8_t kMarkerSubtype = 2;
// The MarkerType() value that gives a marker a sound. A marker of another type gets the numeric
// image and a disabled play item.
constexpr std::int32_t kVocal = 1;

// Each x is in twips from the left edge of PicSlider, not of the whole bar.
struct TransportButton {
    const char* name;
    const char* key;   // the replay toolbar button it acts as
    int x;
};
// The buttons are 195 twips wide and stand 210 apart, which leaves a gap of 15. The key must name
// both a picture of the hot image list and a button of the replay toolbar, because both are looked
// up with it.
constexpr TransportButton kTransport[] = {
    {"SNBPlay", "Play", 120}, {"SNBPause", "Pause", 330}, {"SNBStop", "Stop", 540}, {"SNBNext", "GetNextFrame", 750}};

// The glyph of a marker image: a small flag, teal for a numeric marker, orange for a vocal one.
QPixmap markerGlyph(const QColor& colour)
{
    QPixmap glyph(Twips::toPixelsX(G::MarkerWidth), Twips::toPixelsY(kMarkerHeight));
    // A new pixmap has undefined content, so the corners beside the triangle must be made
    // transparent before painting.
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal w = glyph.width(), h = glyph.height();
    painter.drawPolygon(QPolygonF({{0, 0}, {w, 0}, {w / 2, h}}));
    return glyph;
}

// The speed knob: a raised tab pointing at its tick.
void paintKnob(QWidget* knob)
{
    QPainter painter(knob);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(QColor(0xD4, 0xD0, 0xC8));
    // One pixel less than the widget's size, so that the outline on the right and lower edges is
    // not cut off.
    const qreal w = knob->width() - 1, h = knob->height() - 1;
    // The sides run straight down for 55 percent of the height and then meet in a point at the
    // bottom centre.
    painter.drawPolygon(QPolygonF({{0, 0}, {w, 0}, {w, h * 0.55}, {w / 2, h}, {0, h * 0.55}}));
}

QLabel* plainLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text is forced because a QLabel otherwise guesses from the content whether to read it
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// "hh:mm:ss" of the time of day `seconds` after 01/01/1970 00:00:00.
QString timeOfDay(std::int64_t seconds)
{
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again: -1 becomes 86399, shown as 23:59:59, while 90000 becomes 3600, shown as
    // 01:00:00.
    return ReplayTimeText(((seconds % 86400) + 86400) % 86400, false);
}

// The pixel left edge of the image of a marker at second t on the progress bar as it now
// stands; none when the file's span gives it no place.
std::optional<int> markerPixel(const QWidget* progress, double t, std::int64_t start, std::int64_t end)
{
    // Position and width are read from the widget at the time of the call, so a result holds only
    // until the progress bar changes its width.
    const std::optional<double> left =
        G::MarkerLeft(Twips::left(progress), Twips::width(progress), G::MarkerWidth, start, end, t);
    return left ? std::optional<int>(Twips::toPixelsX(*left)) : std::nullopt;
}

std::int32_t clampToInt32(double ms)
{
    // Converting a double outside the range of the integer type is undefined, so the value is
    // limited first. A fraction of a millisecond is then cut off towards zero.
    return static_cast<std::int32_t>(std::clamp(ms, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

// Creates bar_, which the other replay methods dereference without a check, so this must run
// before buildReplayStatus and before a replay event can arrive. The bar is returned hidden;
// ShowReplayControls reveals it.
QWidget* MDI::buildReplayBar(QWidget* parent)
{
    bar_ = std::make_unique<ReplayBar>();
    ReplayBar& b = *bar_;
    b.picReplay = new ReplayBarWidget(QStringLiteral("PicReplay"), parent);
    b.picReplay->setFixedHeight(Twips::toPixelsY(kBarHeight));
    b.picReplay->onResize = [this] { PicReplay_Resize(); };

    QFont courier(QStringLiteral("Courier New"));
    // The hint makes Qt choose another fixed-width font where Courier New is missing. Equal digit
    // widths let the labels keep the size taken once from "hh:mm:ss".
    courier.setStyleHint(QFont::Monospace);
    courier.setPointSizeF(8.25);
    for (QLabel** label : {&b.lblStartTime, &b.lblEndDateTime}) {
        *label = plainLabel(b.picReplay, label == &b.lblStartTime ? QStringLiteral("LblStartTime") : QStringLiteral("LblEndDateTime"),
                            QStringLiteral("hh:mm:ss"));
        (*label)->setFont(courier);
        (*label)->adjustSize();
        controls_.insert((*label)->objectName(), *label);
    }
    Twips::setLeft(b.lblStartTime, 30);
    Twips::setTop(b.lblStartTime, -30);
    // A starting place only: PicReplay_Resize centres this label on the right end of the progress
    // bar.
    Twips::setLeft(b.lblEndDateTime, 3495);
    Twips::setTop(b.lblEndDateTime, -30);

    b.upnlReplayProgress = new UctlPanel(b.picReplay);
    b.upnlReplayProgress->setObjectName(QStringLiteral("UpnlReplayProgress"));
    b.upnlReplayProgress->setStyle(0);
    // The width of 3000 is also provisional and is replaced by PicReplay_Resize as soon as the bar
    // is visible.
    Twips::setGeometry(b.upnlReplayProgress, G::ProgressLeft, kProgressTop, 3000, kProgressHeight);
    // The cursor is a child of the progress panel, so its left edge is measured from the panel's
    // and runs from 0 to the panel's width less its own.
    b.upnlReplayCursor = new UctlPanel(b.upnlReplayProgress);
    b.upnlReplayCursor->setObjectName(QStringLiteral("UpnlReplayCursor"));
    b.upnlReplayCursor->setStyle(1);
    b.upnlReplayCursor->setBackcolor(kCursorColour);
    Twips::setGeometry(b.upnlReplayCursor, 0, 0, G::CursorWidth, kProgressHeight);
    // The drag needs the pointer's screen position, which the panel's own events do not carry.
    new EventHook(b.upnlReplayCursor, [this](QEvent* event) {
        const auto type = event->type();
        // Other events must leave here, because the cast below is valid only for mouse events.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // x is in twips within the cursor panel and serves the drag; pointer is in screen pixels
        // and serves the tooltip.
        const float x = float(mouse->position().x() * Twips::perPixelX());
        const QPoint pointer = mouse->globalPosition().toPoint();
        if (type == QEvent::MouseButtonPress)
            UpnlReplayCursor_MouseDown(mouse->button() == Qt::LeftButton ? 1 : 0, x, pointer);
        else if (type == QEvent::MouseMove)
            UpnlReplayCursor_MouseMove((mouse->buttons() & Qt::LeftButton) ? 1 : 0, x, pointer);
        else
            UpnlReplayCursor_MouseUp();
    });

    // These two hidden widgets are never shown as markers. They hold the pictures that
    // LoadReplayMarkers hands to the image of each marker it places.
    b.imgNumericMarker = new ReplayBarWidget(QStringLiteral("ImgNumericMarker"), b.picReplay);
    b.imgNumericMarker->setPicture(markerGlyph(QColor(0, 128, 128)), QStringLiteral("ImgNumericMarker"));
    b.imgVocalMarker = new ReplayBarWidget(QStringLiteral("ImgVocalMarker"), b.picReplay);
    b.imgVocalMarker->setPicture(markerGlyph(QColor(230, 120, 0)), QStringLiteral("ImgVocalMarker"));
    for (ReplayBarWidget* glyph : {b.imgNumericMarker, b.imgVocalMarker}) {
        Twips::setGeometry(glyph, 0, kMarkerTop, G::MarkerWidth, kMarkerHeight);
        glyph->hide();
    }

    b.picSlider = new ReplayBarWidget(QStringLiteral("PicSlider"), b.picReplay);
    Twips::setGeometry(b.picSlider, 0, 0, G::SliderWidth, kSliderHeight);
    for (const TransportButton& t : kTransport) {
        auto* button = new QToolButton(b.picSlider);
        button->setObjectName(QString::fromLatin1(t.name));
        button->setAutoRaise(true);
        button->setIcon(imlTbrHot_.Picture(QString::fromLatin1(t.key)));
        // The icon is two pixels smaller than its button in each direction. At 15 twips to the
        // pixel, a button of 13 pixels holds an icon of 11.
        button->setIconSize(QSize(Twips::toPixelsX(195) - 2, Twips::toPixelsY(195) - 2));
        button->setToolTip(QString::fromLatin1(t.key));
        Twips::setGeometry(button, t.x, 0, 195, 195);
        const QString key = QString::fromLatin1(t.key);
        // The button goes through the toolbar's own handler, so both ways of clicking behave
        // alike. The position is looked up at the click, not stored, and the key is captured by
        // value because it is local to the loop.
        connect(button, &QToolButton::clicked, this, [this, key] { TbrReplay_Click(tbrReplay_->Position(key)); });
        b.transport.push_back(button);
    }
    b.ulnSlider = new UctlLine(b.picSlider);
    b.ulnSlider->setObjectName(QStringLiteral("UlnSlider"));
    Twips::setGeometry(b.ulnSlider, 120, 345, 915, UctlLine::HeightTwips);
    // The tick for "1:1" runs from 210 to 280 and stands out above the others, which run from 255
    // to 285.
    for (int i = 0; i < G::SpeedCount; ++i) {
        auto* tick = new ReplayBarWidget(QStringLiteral("LnSpeed"), b.picSlider);
        tick->fill = kTickColour;
        const int y1 = i == kNormalSpeedItem ? 210 : 255;
        const int y2 = i == kNormalSpeedItem ? 280 : 285;
        tick->setGeometry(Twips::toPixelsX(G::TickX(i)), Twips::toPixelsY(y1), 1, Twips::toPixelsY(y2 - y1));
        // Keeps the exact twip position, which the geometry above has rounded to a whole pixel.
        tick->setProperty("X1", G::TickX(i));
        b.lnSpeed.push_back(tick);
    }
    b.picCurseurSpeed = new ReplayBarWidget(QStringLiteral("PicCurseurSpeed"), b.picSlider);
    b.picCurseurSpeed->setToolTip(QStringLiteral("Set replay speed"));
    b.picCurseurSpeed->setCursor(Qt::SizeHorCursor);
    Twips::setGeometry(b.picCurseurSpeed, G::KnobLeftOnTick(kNormalSpeedItem), kKnobTop, G::KnobWidth, kKnobHeight);
    b.picCurseurSpeed->onPaint = [knob = b.picCurseurSpeed] { paintKnob(knob); };
    // A move event reports no button of its own, so the held buttons are tested to tell a drag
    // from a mere pass of the pointer.
    b.picCurseurSpeed->onMove = [this](QMouseEvent* e) {
        PicCurseurSpeed_MouseMove((e->buttons() & Qt::LeftButton) ? 1 : 0, float(e->position().x() * Twips::perPixelX()));
    };
    b.picCurseurSpeed->hide();

    controls_.insert(b.picReplay->objectName(), b.picReplay);
    b.picReplay->hide();
    return b.picReplay;
}

// Needs bar_ from buildReplayBar. The fields start hidden and take no room in the row until
// ShowReplayControls shows them.
void MDI::buildReplayStatus(QWidget* strip, QHBoxLayout* row)
{
    ReplayBar& b = *bar_;
    b.imgStatus = plainLabel(strip, QStringLiteral("ImgStatus"), QString());
    b.imgStatus->setFixedSize(16, 16);
    b.lblStatus = plainLabel(strip, QStringLiteral("LblStatus"), QStringLiteral("Stop"));
    b.lblNbFrame = plainLabel(strip, QStringLiteral("LblNbFrame"), QStringLiteral("99 000 000"));
    for (QLabel* field : {b.imgStatus, b.lblStatus, b.lblNbFrame}) {
        field->hide();
        row->addWidget(field);
        controls_.insert(field->objectName(), field);
    }
}

void MDI::bindReplayEvents()
{
    // ShowReplayControls calls this for each file, and a second set of connections would run each
    // handler twice. While there is no objReplay_ the flag stays false, so a later call can still
    // connect.
    if (replayEventsBound_ || !objReplay_)
        return;
    replayEventsBound_ = true;
    connect(objReplay_, &ClsReplay::ReplayPlay, this, [this] { setReplayStatus("StatusPlay", "Play"); });
    connect(objReplay_, &ClsReplay::ReplayPause, this, [this] { setReplayStatus("StatusPause", "Pause"); });
    // A stop also sends time 0, which returns the clock to the file's start second and the cursor
    // to the start of the bar.
    connect(objReplay_, &ClsReplay::ReplayStop, this, [this] {
        setReplayStatus("StatusStop", "Stop");
        MyZeloConnector_FrameTime(0);
    });
}

void MDI::setReplayStatus(const char* picture, const char* text)
{
    setPicture(bar_->imgStatus, QString::fromLatin1(picture));
    bar_->lblStatus->setText(QString::fromLatin1(text));
}

// The order matters: the bar is shown first because PicReplay_Resize ignores a hidden one, the
// start and end seconds are read next, and the layout is settled last, so that LoadReplayMarkers
// can then work out pixels on the final width.
void MDI::ShowReplayControls()
{
    bindReplayEvents();
    // "Speed" is not a button of the replay toolbar; keys it does not hold change nothing.
    for (const char* key : {"Play", "Pause", "Stop", "GetNextFrame", "Speed"})
        tbrReplay_->setButtonEnabled(QString::fromLatin1(key), true);
    // Sets the audio button's picture to the present option, which may have changed while the bar
    // was hidden.
    AppOptions_AudioModeChange();
    tbrReplay_->setButtonEnabled(QStringLiteral("Audio"), true);
    bar_->picReplay->show();
    item(QStringLiteral("MnuFileReplaySpeed"))->setEnabled(true);
    // A newly opened file plays at "1:1": the menu and the knob say so.
    for (std::size_t i = 0; i < speedValues_.size(); ++i)
        speedValues_[i]->setChecked(static_cast<int>(i) == kNormalSpeedItem);
    // The knob is moved directly rather than through MnuFileReplaySpeedValue_Click, so no speed is
    // sent to the replay here.
    Twips::setLeft(bar_->picCurseurSpeed, G::KnobLeftOnTick(kNormalSpeedItem));
    bar_->imgStatus->show();
    bar_->lblStatus->show();
    connector_.ResetNbFrame();
    QString count;
    // Minus one means unknown. replaySpan then returns 0, which keeps the cursor and the drag
    // still if the file cannot be read below.
    replayStart_ = replayEnd_ = -1;
    try {
        count = QString::number(connector_.Replay().NbFrame());
        const vorn::VornReplay& replay = connector_.MyVorn().ReplayOf(objMobile_ ? objMobile_->portHandle(kAid2G5) : -1);
        replayStart_ = replay.StartTime();
        replayEnd_ = replay.EndTime();
    } catch (const std::exception&) {
        // No trace file is open (any more): the count stays empty.
    }
    bar_->lblNbFrame->setText(count);
    bar_->lblNbFrame->show();
    bar_->picCurseurSpeed->show();
    auto* lblTime = static_cast<QLabel*>(control(QStringLiteral("LblTime")));
    lblTime->clear();
    lblTime->show();
    // The bar takes its width now, so that the markers placed next stand on the final bar.
    if (QLayout* column = centralWidget() ? centralWidget()->layout() : nullptr)
        column->activate();
    // Called explicitly because a layout that leaves the width unchanged sends no resize event.
    PicReplay_Resize();
}

void MDI::HideReplayControls()
{
    for (const char* key : {"Play", "Pause", "Stop", "GetNextFrame", "Extend", "Speed", "Audio"})
        tbrReplay_->setButtonEnabled(QString::fromLatin1(key), false);
    bar_->picReplay->hide();
    item(QStringLiteral("MnuFileReplaySpeed"))->setEnabled(false);
    for (QWidget* field : {static_cast<QWidget*>(bar_->imgStatus), static_cast<QWidget*>(bar_->lblStatus),
                           static_cast<QWidget*>(bar_->lblNbFrame), static_cast<QWidget*>(bar_->picCurseurSpeed)})
        field->hide();
    // The images are kept for the next file rather than deleted. Their hidden state marks them as
    // unused, and PicReplay_Resize skips them for that reason.
    for (ReplayBarWidget* image : bar_->imgMarker) {
        image->hide();
        Twips::setLeft(image, 0);
    }
    // The replay clock goes with the bar; the record clock that shares its label keeps it.
    if (!tmrTime_.enabled())
        control(QStringLiteral("LblTime"))->hide();
}

// Counts the images created so far, hidden ones included, which can be more than the present file
// has markers.
int MDI::ImgMarkerCount() const
{
    return static_cast<int>(bar_->imgMarker.size());
}

QWidget* MDI::ImgMarker(int Index) const
{
    // An index out of range gives null, which ImgMarker_Click answers by opening its menu at the
    // mouse pointer.
    return Index >= 0 && Index < ImgMarkerCount() ? bar_->imgMarker[static_cast<std::size_t>(Index)] : nullptr;
}

std::int64_t MDI::replaySpan() const
{
    // An unknown start or end gives 0, the same answer as a file without duration, so callers need
    // only test for a positive span.
    return replayStart_ < 0 || replayEnd_ < 0 ? 0 : replayEnd_ - replayStart_;
}

// Returns an empty string without a connection, but can also throw when the trace's port has
// closed, so callers wrap it in a try block.
QString MDI::replayFolder() const
{
    if (!connector_.ConnectedZelo())
        return {};
    return FctStd::FolderOfPath(connector_.ReplayOfConnectedPhone().FilePath());
}

// One index links a marker's frame position, its image and its time, and the image passes it to
// ImgMarker_Click. Images left from an earlier file are not hidden here; that is done by
// HideReplayControls, which must have run before another file's markers are loaded.
void MDI::LoadReplayMarkers()
{
    if (!myZeloConnector_ || !objMobile_)
        return;
    ReplayBar& b = *bar_;
    // Emptied before anything can throw, so that after a failure ImgMarker_Click rejects every
    // index instead of reading positions of the previous file.
    markerFramePositions_.clear();
    try {
        const vorn::VornReplay& replay = connector_.MyVorn().ReplayOf(objMobile_->portHandle(kAid2G5));
        // The search takes its last frame inclusively, so an empty file is left out; it would ask
        // for frames 0 to -1.
        const std::int32_t n = replay.FrameCount();
        if (n > 0)
            replay.FindFrames(kAid2G5, kMarkerCategory, kMarkerType, kMarkerSubtype, 0, n - 1, markerFramePositions_);
        const QString folder = FctStd::FolderOfPath(replay.FilePath());
        const std::int64_t start = replay.StartTime();
        const std::int64_t end = replay.EndTime();
        std::vector<std::int32_t> vocal;
        for (std::size_t i = 0; i < markerFramePositions_.size(); ++i) {
            const std::optional<ClsMArker> read = ClsMArker::ReadAt(replay, markerFramePositions_[i]);
            if (!read)
                continue;   // a marker frame that cannot be read gets no image
            const ClsMArker& marker = *read;
            const std::optional<int> left = markerPixel(b.upnlReplayProgress, marker.lTime(), start, end);
            if (!left)
                continue;
            // Creates images up to and including index i, so skipped markers still keep their
            // number. If markers 0 and 1 cannot be read and marker 2 can, three images are made
            // and the first two stay hidden.
            while (b.imgMarker.size() <= i) {
                const int index = static_cast<int>(b.imgMarker.size());
                auto* image = new ReplayBarWidget(QStringLiteral("ImgMarker"), b.picReplay);
                image->setProperty("Index", index);
                Twips::setGeometry(image, 0, kMarkerTop, G::MarkerWidth, kMarkerHeight);
                image->hide();
                // The release counts as a click only with the left button and inside the image, so
                // dragging off it cancels. The index is fixed when the image is made and stays
                // right when the image is reused.
                image->onRelease = [this, index, image](QMouseEvent* e) {
                    if (e->button() == Qt::LeftButton && image->rect().contains(e->position().toPoint()))
                        ImgMarker_Click(index);
                };
                b.imgMarker.push_back(image);
                b.markerTime.push_back(0);
            }
            ReplayBarWidget* image = b.imgMarker[i];
            // The seconds are stored because PicReplay_Resize must place the image anew without
            // reading the file again.
            b.markerTime[i] = marker.lTime();
            image->show();
            // Puts a later marker above an earlier one where their images overlap.
            image->raise();
            image->move(*left, image->y());
            image->setToolTip(marker.sTime());
            if (marker.MarkerType() == kVocal) {
                image->setPicture(b.imgVocalMarker->picture, b.imgVocalMarker->pictureKey);
                vocal.push_back(marker.ID());
            } else {
                image->setPicture(b.imgNumericMarker->picture, b.imgNumericMarker->pictureKey);
            }
        }
        // The function passed along answers whether the open trace still lies in the folder these
        // sounds belong to. It holds its own copy of the folder and so does not depend on this
        // call's variables.
        VocalMarkerConverter::MakeSounds(this, folder, vocal, [this, folder] {
            try {
                return replayFolder() == folder;
            } catch (const std::exception&) {
                return false;   // the trace's port is closed
            }
        });
    } catch (const std::exception&) {
        // The file's port closed meanwhile; its Disconnected follows and hides the bar.
    }
}

void MDI::TbrReplay_Click(int position)
{
    // The first three keys work without a replay object; the transport keys need one. A key not
    // named here does nothing.
    const QString key = tbrReplay_->Key(position);
    if (key == QStringLiteral("StartNewRecord"))
        MnuFileStartNewRecord_Click();
    else if (key == QStringLiteral("OpenReplay"))
        MnuFileOpenReplay_Click();
    else if (key == QStringLiteral("Audio")) {
        // Only the option is switched here. The button's picture is set in
        // AppOptions_AudioModeChange.
        if (appOptions_)
            appOptions_->setAudioEnabled(!appOptions_->AudioEnabled());
    } else if (objReplay_) {
        try {
            if (key == QStringLiteral("Play"))
                objReplay_->Play();
            else if (key == QStringLiteral("Pause")) {
                // The one button pauses and resumes.
                if (objReplay_->State() == ClsReplay::Paused)
                    objReplay_->Play();
                else
                    objReplay_->Pause();
            } else if (key == QStringLiteral("Stop"))
                objReplay_->Stop_();
            else if (key == QStringLiteral("GetNextFrame"))
                objReplay_->GetNextFrame();
        } catch (const std::exception&) {
            // The trace file's port has closed; its Disconnected follows.
        }
    }
}

// Shared by the speed menu and the knob. Index counts from 0 and the replay's speed from 1: index
// 3 sets speed 4, and the next call reads that 4 back and unchecks item 3.
void MDI::MnuFileReplaySpeedValue_Click(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(speedValues_.size()) || !objReplay_)
        return;
    try {
        const std::int32_t current = objReplay_->Speed();
        // A speed the menu does not hold has no item to uncheck.
        if (current >= 1 && current <= static_cast<std::int32_t>(speedValues_.size()))
            speedValues_[static_cast<std::size_t>(current - 1)]->setChecked(false);
        Twips::setLeft(bar_->picCurseurSpeed, G::KnobLeftOnTick(Index));
        objReplay_->setSpeed(Index + 1);
    } catch (const std::exception&) {
        return;   // the trace file's port has closed
    }
    // Checked last, so that choosing the current speed again, which was unchecked above, leaves
    // its item checked.
    speedValues_[static_cast<std::size_t>(Index)]->setChecked(true);
}

void MDI::PicCurseurSpeed_MouseMove(short Button, float X)
{
    if (Button != 1)
        return;
    // X is measured within the knob, so the knob's own left edge is passed along to find the
    // pointer on the slider. The knob moves only when a slot results, jumping from tick to tick.
    const std::optional<int> slot = G::SpeedSlot(Twips::left(bar_->picCurseurSpeed), X, Twips::width(bar_->picSlider));
    if (slot)
        MnuFileReplaySpeedValue_Click(*slot);
}

void MDI::placeCursor(double left)
{
    // The exact twips are kept because the widget only holds whole pixels. At 15 twips to the
    // pixel, a position of 100 would read back from the widget as 105, and the time worked out
    // from it would drift.
    cursorLeft_ = left;
    UctlPanel* cursor = bar_->upnlReplayCursor;
    cursor->move(Twips::toPixelsX(left), cursor->y());
    PicReplay_Paint();
}

void MDI::PicReplay_Paint()
{
    // Colours the played part, from the left end up to the cursor's left edge.
    bar_->upnlReplayProgress->Box(0, 0, float(cursorLeft_), float(Twips::height(bar_->upnlReplayProgress)),
                                  kPlayedColour);
}

void MDI::PicReplay_Resize()
{
    ReplayBar& b = *bar_;
    // A minimized window or a hidden bar has no useful width; ShowReplayControls calls again once
    // the bar is shown.
    if (isMinimized() || b.picReplay->isHidden())
        return;
    const int w = Twips::toTwipsX(b.picReplay->width());
    const int sliderWidth = Twips::width(b.picSlider);
    Twips::setLeft(b.picSlider, w - sliderWidth);
    // The left margin is subtracted twice to leave the same gap before the slider. With a margin
    // of 450 and a slider of 1200, a bar of 6000 twips would give a width of 3900. A bar too
    // narrow for both gives 0 rather than a negative width.
    Twips::setWidth(b.upnlReplayProgress, std::max(0, w - 2 * Twips::left(b.upnlReplayProgress) - sliderWidth));
    Twips::setLeft(b.lblEndDateTime, Twips::left(b.upnlReplayProgress) + Twips::width(b.upnlReplayProgress)
                                         - Twips::width(b.lblEndDateTime) / 2);
    // The markers keep their seconds on the bar's new width.
    for (std::size_t i = 0; i < b.imgMarker.size(); ++i) {
        ReplayBarWidget* image = b.imgMarker[i];
        if (image->isHidden())
            continue;
        if (const std::optional<int> left = markerPixel(b.upnlReplayProgress, b.markerTime[i], replayStart_, replayEnd_))
            image->move(*left, image->y());
    }
}

// Merges times that arrive faster than the window handles events. If 100, 140 and 180 arrive
// before the event loop runs, one call is queued and it shows 180. The waiting value has no lock,
// so this belongs on the window's own thread.
void MDI::frameTimeArrived(std::int32_t ms)
{
    const bool posted = frameTimeWaiting_.has_value();
    frameTimeWaiting_ = ms;
    if (!posted)
        QMetaObject::invokeMethod(this, [this] {
            // The value may be gone by now, because a direct call of MyZeloConnector_FrameTime
            // clears it; the queued call then does nothing.
            if (const std::optional<std::int32_t> ms = std::exchange(frameTimeWaiting_, std::nullopt))
                MyZeloConnector_FrameTime(*ms);
        }, Qt::QueuedConnection);
}

void MDI::MyZeloConnector_FrameTime(std::int32_t ms)
{
    // A time given at once (a stop, a jump) wins over one still waiting from the frames.
    frameTimeWaiting_.reset();
    ReplayBar& b = *bar_;
    // The text "***" in either label means the file's times are unknown and turns the display off,
    // as it does for the drag.
    if (b.lblStartTime->text() == kUnknown || b.lblEndDateTime->text() == kUnknown || ms < 0)
        return;
    auto* lblTime = static_cast<QLabel*>(control(QStringLiteral("LblTime")));
    // Whole seconds are added to the start and the rest is padded to three digits: 83456 ms shows
    // the start plus 83 seconds followed by '456, and a rest of 7 shows as '007.
    lblTime->setText(timeOfDay(replayStart_ + ms / 1000) + QStringLiteral("'")
                     + QString::number(ms % 1000).rightJustified(3, QLatin1Char('0')));
    // The clock above is already set, so a span that allows no cursor position still leaves a
    // running clock.
    const std::optional<double> left = G::CursorLeft(Twips::width(b.upnlReplayProgress),
                                                     Twips::width(b.upnlReplayCursor), ms, replaySpan());
    if (left)
        placeCursor(*left);
}

void MDI::UpnlReplayCursor_MouseDown(short Button, float X, const QPoint& pointer)
{
    if (Button != 1)
        return;
    ReplayBar& b = *bar_;
    // Remembers where within the cursor it was grabbed, so that the first move does not make its
    // left edge jump to the pointer.
    cursorGrabX_ = FctStd::RoundHalfEven(X);
    // The tip is made at the press and deleted at the release, so normally each drag gets a new
    // one.
    if (!b.frmToolTip) {
        auto* tip = new FrmToolTip(this);
        b.tooltipText = tip->tooltipText();
        b.frmToolTip = tip;
    }
    b.tooltipText->setText(static_cast<QLabel*>(control(QStringLiteral("LblTime")))->text());
    b.frmToolTip->resize(Twips::toPixelsX(kTipWidth), Twips::toPixelsY(kTipHeight));
    b.frmToolTip->move(pointer.x() - 4, pointer.y() - 23);
    b.frmToolTip->show();
}

// Only previews the time on the clock and in the tips. The replay itself does not jump until
// UpnlReplayCursor_MouseUp.
void MDI::UpnlReplayCursor_MouseMove(short Button, float X, const QPoint& pointer)
{
    ReplayBar& b = *bar_;
    if (Button != 1 || b.lblStartTime->text() == kUnknown || b.lblEndDateTime->text() == kUnknown)
        return;
    const double travel = Twips::width(b.upnlReplayProgress) - Twips::width(b.upnlReplayCursor);
    const std::int64_t span = replaySpan();
    // Besides avoiding a useless move, this protects the lines below: std::clamp is undefined when
    // its upper limit is below the lower one, and the result of CursorSecond is used without a
    // test.
    if (travel <= 0 || span <= 0)
        return;
    // X is relative to the cursor, which itself moves during the drag, so its present position is
    // added. With the cursor at 600, grabbed at 40 and the pointer now at 100, the new left edge
    // is 660.
    const double a = FctStd::RoundHalfEven(cursorLeft_ + X - cursorGrabX_);
    placeCursor(std::clamp(a, 0.0, travel));
    const QString text = timeOfDay(replayStart_ + *G::CursorSecond(cursorLeft_, travel, span));
    b.upnlReplayCursor->setToolTip(text);
    static_cast<QLabel*>(control(QStringLiteral("LblTime")))->setText(text);
    // The tip stops at the ends of the bar although the pointer goes on, and it follows sideways
    // only. Its label was taken from the tip, so it is used only while the tip exists.
    if (a >= 0 && a <= travel && b.frmToolTip) {
        b.tooltipText->setText(text);
        b.frmToolTip->move(pointer.x() - 2, b.frmToolTip->y());
    }
}

void MDI::UpnlReplayCursor_MouseUp()
{
    ReplayBar& b = *bar_;
    // Done before the checks, so the tip disappears even when no jump follows. Deleting null is
    // harmless.
    delete b.frmToolTip.data();
    if (b.lblStartTime->text() == kUnknown || b.lblEndDateTime->text() == kUnknown || !objReplay_)
        return;
    const double travel = Twips::width(b.upnlReplayProgress) - Twips::width(b.upnlReplayCursor);
    // Worked out from the stored twips, not from the cursor's rounded pixel position.
    const std::optional<std::int32_t> ms = G::CursorMs(cursorLeft_, travel, replaySpan());
    if (!ms)
        return;
    // Runs only when there is a time to jump to, and before the replay is moved there.
    CLear();
    try {
        objReplay_->SetCursorOnTime(*ms);
    } catch (const std::exception&) {
        // The trace file's port has closed; its Disconnected follows.
    }
}

void MDI::ImgMarker_Click(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(markerFramePositions_.size()) || !objMobile_)
        return;
    auto marker = std::make_shared<ClsMArker>();
    try {
        const vorn::VornReplay& replay = connector_.MyVorn().ReplayOf(objMobile_->portHandle(kAid2G5));
        vorn::Bytes bytes;
        // Only frame positions and times were kept, so the marker is read from the trace again. A
        // result below 1 means there is no frame to decode, and no menu opens.
        if (replay.ReadFrame(markerFramePositions_[static_cast<std::size_t>(Index)], bytes) < 1)
            return;
        ClsFrame frame;
        frame.setDataArray(std::move(bytes));
        marker->Decode(frame);
    } catch (const std::exception&) {
        return;
    }
    // Set only after the frame has been decoded, so a failed click leaves the previous choice in
    // place. It must be a member because popup() returns at once and the menu's handlers run
    // later.
    selectedMarker_ = marker;
    item(QStringLiteral("MnuPopupMakerPlay"))->setEnabled(marker->MarkerType() == kVocal);
    QWidget* image = ImgMarker(Index);
    menu(QStringLiteral("MnuPopupMarker"))->popup(image ? image->mapToGlobal(QPoint(0, 0)) : QCursor::pos());
}

void MDI::MnuPopupMakerPlay_Click()
{
    if (!selectedMarker_ || selectedMarker_->MarkerType() != kVocal)
        return;
    QString folder;
    try {
        folder = replayFolder();
    } catch (const std::exception&) {
        // No trace file is open any more: nothing to play.
    }
    // Covers both a lost connection and the exception caught above, since either leaves the folder
    // empty.
    if (folder.isEmpty())
        return;
    // The user asked for this sound, so the audio option is not consulted and a failure is
    // reported, unlike in oStorage_MarkerReached.
    const FctStd::MarkerSound result = FctStd::PlayMarkerSound(folder, selectedMarker_->ID());
    if (result != FctStd::MarkerSound::Playing)
        MsgBox(FctStd::MarkerSoundProblem(result, selectedMarker_->ID()), MsgBoxStyle::Information | MsgBoxStyle::OkOnly,
               {}, this);
}

void MDI::MnuPopupMarkerGoto_Click()
{
    if (!selectedMarker_ || !objReplay_ || bar_->lblStartTime->text() == kUnknown || replayStart_ < 0)
        return;
    // Turns the marker's absolute second into milliseconds from the file's start: with a start of
    // 1000 and a marker at 1012.5 the result is 12500. The clamp matters beyond about 24.8 days,
    // where a 32-bit count of milliseconds ends.
    const std::int32_t ms = clampToInt32(1000.0 * (selectedMarker_->lTime() - static_cast<double>(replayStart_)));
    try {
        objReplay_->SetCursorOnTime(ms);
    } catch (const std::exception&) {
        return;
    }
    // Moves the clock and cursor at once and drops a frame time still waiting from before the
    // jump. A marker before the start gives a negative time, which is ignored there.
    MyZeloConnector_FrameTime(ms);
}

void MDI::oStorage_MarkerReached(const std::shared_ptr<ClsMArker>& TheMarker)
{
    // A sound is played only for a vocal marker and only while audio is switched on; missing
    // options count as off.
    if (!TheMarker || TheMarker->MarkerType() != kVocal || !appOptions_ || !appOptions_->AudioEnabled())
        return;
    try {
        // The result of playing is ignored on purpose of flow: a message box for each sound that
        // fails would interrupt the running replay.
        const QString folder = replayFolder();
        if (!folder.isEmpty())
            FctStd::PlayMarkerSound(folder, TheMarker->ID());
    } catch (const std::exception&) {
        // A live phone has no trace file, so its markers have no sound here.
    }
}

void MDI::AppOptions_AudioModeChange()
{
    const bool on = appOptions_ && appOptions_->AudioEnabled();
    tbrReplay_->setButtonImage(QStringLiteral("Audio"), on ? QStringLiteral("AudioOn") : QStringLiteral("AudioOff"));
    // Switching audio off also ends a marker sound that is still playing, not just the later ones.
    if (!on)
        FctStd::StopMarkerSound();
}
