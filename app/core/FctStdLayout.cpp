#include "FctStdLayout.h"

#include "FctStd.h"
#include "FctStdWindowSizes.h"
#include "MdlRegistry.h"
#include "UsableSize.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace FctStd {
namespace {

using namespace MdlRegistry;

QString WindowKey(const QString& windowName)
{
    return ProgramKey() + QLatin1Char('\\') + windowName;
}

// The widget whose geometry and state are the window's: its MDI sub-window when it has one.
QWidget* FrameOf(QWidget* window)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    return sub ? sub : window;
}

std::int32_t ReadNumber(const QString& key, const QString& name, std::int32_t def)
{
    return RegReadNumber(HKEY_LOCAL_MACHINE, key, name, def);
}

std::int32_t ToTwips(int pixels, double twipsPerPixel)
{
    return static_cast<std::int32_t>(RoundHalfEven(pixels * twipsPerPixel));
}

int ToPixels(std::int32_t twips, double twipsPerPixel)
{
    return static_cast<int>(RoundHalfEven(twips / twipsPerPixel));
}

int StateCode(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return 1;
    return (state & Qt::WindowMaximized) ? 2 : 0;
}

// Where the window may lie: its parent's area for a child, else the screens' usable area.
QRect Bounds(const QWidget* frame)
{
    if (!frame->isWindow() && frame->parentWidget() && !frame->parentWidget()->rect().isEmpty())
        return frame->parentWidget()->rect();
    const QScreen* screen = frame->screen();
    return screen ? screen->availableVirtualGeometry() : QRect();
}

// Marks a window that restored its layout and writes it back, and one that got a stored size.
constexpr char kKeepsLayout[] = "FctStdKeepsLayout";
constexpr char kSizeRestored[] = "FctStdSizeRestored";
// Read in place of a value that is not stored: no layout value is that low.
constexpr std::int32_t kNotStored = std::numeric_limits<std::int32_t>::min();

// The frame's least size: what its layout asks for and any minimum set on it; at least one pixel.
QSize LeastSize(const QWidget* frame)
{
    return frame->minimumSizeHint().expandedTo(frame->minimumSize()).expandedTo(QSize(1, 1));
}

// A size no smaller than what the controls need and no larger than the bounds (the bounds win
// on a small area), and a position that keeps the window inside.
QRect Clamped(QRect wanted, const QRect& bounds, const QSize& needed)
{
    wanted.setSize(wanted.size().expandedTo(needed));
    if (bounds.isEmpty())
        return wanted;
    const int width = std::min(wanted.width(), bounds.width());
    const int height = std::min(wanted.height(), bounds.height());
    const int left = std::clamp(wanted.x(), bounds.left(), bounds.left() + bounds.width() - width);
    const int top = std::clamp(wanted.y(), bounds.top(), bounds.top() + bounds.height() - height);
    return {left, top, width, height};
}

// Moves a frame. Qt moves a shown child that paints its whole background by copying its
// pixels to the new place; when that place is already waiting to be repainted (windows opened
// or moved earlier in the same pass of the event loop, as a replay at "Max" opens them) it
// notes the child as moved without queuing its repaint, and the child's next repaint of its
// own, its title bar's as another window comes to the front, is then drawn over the windows
// in front of it. A child moved with its updates held gets no such note and is repainted
// whole where it lands.
void MoveFrame(QWidget* frame, const QPoint& to)
{
    const bool hold = frame->pos() != to && frame->isVisible() && !frame->isWindow() && frame->updatesEnabled();
    if (hold)
        frame->setUpdatesEnabled(false);
    frame->move(to);
    if (hold)
        frame->setUpdatesEnabled(true);
}

void Place(QWidget* frame, const QRect& wanted, const QSize& needed)
{
    const QRect placed = Clamped(wanted, Bounds(frame), needed);
    frame->resize(placed.size());
    MoveFrame(frame, placed.topLeft());
}

} // namespace

double TwipsPerPixelX(const QWidget* widget)
{
    return 1440.0 / std::max(1, widget->logicalDpiX());
}

double TwipsPerPixelY(const QWidget* widget)
{
    return 1440.0 / std::max(1, widget->logicalDpiY());
}

void SaveFormLayout(QWidget* window)
{
    if (!window || window->objectName().isEmpty())
        return;
    const QWidget* frame = FrameOf(window);
    const QString key = WindowKey(window->objectName());
    const WriteBatch batch; // one save of the store for the whole layout
    const int state = StateCode(frame->windowState());
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("WindowState"), state, KindNumber);
    if (state != 0)
        return; // the position and size of the last normal state stay stored
    const double tx = TwipsPerPixelX(frame), ty = TwipsPerPixelY(frame);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Top"), ToTwips(frame->y(), ty), KindNumber);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Left"), ToTwips(frame->x(), tx), KindNumber);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Height"), ToTwips(frame->height(), ty), KindNumber);
    RegWriteValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Width"), ToTwips(frame->width(), tx), KindNumber);
}

bool HasStoredPosition(const QWidget* window)
{
    if (!window || window->objectName().isEmpty())
        return false;
    const QString key = WindowKey(window->objectName());
    QVariant value;
    int kind = 0;
    return RegReadValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Left"), value, kind) == 0
        && RegReadValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("Top"), value, kind) == 0;
}

void RestoreFormLayout(QWidget* window, bool restoreSize)
{
    if (!window || window->objectName().isEmpty())
        return;
    QWidget* frame = FrameOf(window);
    const QString key = WindowKey(window->objectName());
    const double tx = TwipsPerPixelX(frame), ty = TwipsPerPixelY(frame);

    QRect wanted(frame->pos(), frame->size());
    if (const auto size = DefaultWindowSize(window->objectName())) {
        wanted.setWidth(ToPixels(size->DefaultWidth, tx));
        wanted.setHeight(ToPixels(size->DefaultHeight, ty));
    }
    // A window of an MDI area opens whole, from its default or design size, and may get as
    // small as it stays usable.
    QSize needed = LeastSize(frame);
    if (qobject_cast<QMdiSubWindow*>(frame)) {
        UsableSize::SetOpeningSize(window, wanted.size());
        UsableSize::Apply(window);
        needed = UsableSize::Least(window);
        wanted.setSize(UsableSize::Whole(window));
    }
    window->setProperty(kKeepsLayout, true);
    window->setProperty(kSizeRestored, false);
    const auto read = [&](const char* name, int pixels, double twipsPerPixel) {
        return ToPixels(ReadNumber(key, QLatin1String(name), ToTwips(pixels, twipsPerPixel)), twipsPerPixel);
    };
    wanted.moveTop(read("Top", wanted.y(), ty));
    wanted.moveLeft(read("Left", wanted.x(), tx));
    if (restoreSize) {
        // A stored size below what the window needs (from an older program, or edited) comes
        // back as what it needs.
        const auto stored = [&](const char* name, double twipsPerPixel) -> std::optional<int> {
            const std::int32_t twips = ReadNumber(key, QLatin1String(name), kNotStored);
            return twips == kNotStored ? std::nullopt : std::optional<int>(ToPixels(twips, twipsPerPixel));
        };
        const std::optional<int> height = stored("Height", ty);
        const std::optional<int> width = stored("Width", tx);
        if (height)
            wanted.setHeight(*height);
        if (width)
            wanted.setWidth(*width);
        window->setProperty(kSizeRestored, height || width);
    }
    // A stored layout is outside input: never let it put the window out of reach.
    Place(frame, wanted, needed);

    const int state = ReadNumber(key, QStringLiteral("WindowState"), StateCode(frame->windowState()));
    const Qt::WindowStates others = frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (state) {
    case 0: frame->setWindowState(others); break;
    case 1: frame->setWindowState(others | Qt::WindowMinimized); break;
    case 2: frame->setWindowState(others | Qt::WindowMaximized); break;
    default: break;
    }
}

bool SizeRestored(const QWidget* window)
{
    return window && window->property(kSizeRestored).toBool();
}

void SaveRestoredLayouts(const QList<QWidget*>& windows)
{
    for (QWidget* window : windows)
        if (window && window->property(kKeepsLayout).toBool())
            SaveFormLayout(window);
}

QSize NeededSize(const QWidget* window)
{
    return LeastSize(FrameOf(const_cast<QWidget*>(window)));
}

QSize LargestSize(const QWidget* window)
{
    const QWidget* frame = FrameOf(const_cast<QWidget*>(window));
    return frame->maximumSize().boundedTo(window->maximumSize() + (frame->size() - window->size()));
}

QSize RoomFor(const QWidget* window)
{
    return Bounds(FrameOf(const_cast<QWidget*>(window))).size();
}

void KeepInside(QWidget* window)
{
    if (!window)
        return;
    QWidget* frame = FrameOf(window);
    if (StateCode(frame->windowState()) == 0)
        Place(frame, frame->geometry(), LeastSize(frame));
}

void ResizeInside(QWidget* window, const QSize& frameSize)
{
    if (!window)
        return;
    QWidget* frame = FrameOf(window);
    if (StateCode(frame->windowState()) == 0)
        Place(frame, QRect(frame->pos(), frameSize), LeastSize(frame));
    else
        frame->resize(frameSize);
}

void ResizeInside(QWidget* window, const QSize& frameSize, const QSize& neededFrameSize)
{
    if (!window)
        return;
    QWidget* frame = FrameOf(window);
    const QSize room = Bounds(frame).size();
    const QSize least = room.isEmpty() ? neededFrameSize : neededFrameSize.boundedTo(room);
    // A lower least size first, so that the frame can shrink to its new size; a higher one once
    // it has grown, so that it grows in one step.
    frame->setMinimumSize(frame->minimumSize().boundedTo(least));
    ResizeInside(window, frameSize.expandedTo(least));
    frame->setMinimumSize(least);
}

void SaveSelectedTab(const QString& windowName, QWidget* tabControl)
{
    int index = 0;
    if (auto* tabs = qobject_cast<QTabWidget*>(tabControl))
        index = tabs->currentIndex();
    else if (auto* bar = qobject_cast<QTabBar*>(tabControl))
        index = bar->currentIndex() + 1;
    RegWriteValue(HKEY_LOCAL_MACHINE, WindowKey(windowName), QStringLiteral("Tab"), index, KindNumber);
}

void RestoreSelectedTab(const QString& windowName, QWidget* tabControl)
{
    const QString key = WindowKey(windowName);
    if (auto* tabs = qobject_cast<QTabWidget*>(tabControl)) {
        const int index = ReadNumber(key, QStringLiteral("Tab"), 0);
        if (index >= 0 && index < tabs->count())
            tabs->setCurrentIndex(index);
    } else if (auto* bar = qobject_cast<QTabBar*>(tabControl)) {
        const int index = ReadNumber(key, QStringLiteral("Tab"), 1);
        if (index >= 1 && index <= bar->count())
            bar->setCurrentIndex(index - 1);
    }
}

namespace {

std::function<void()>& beepFunction()
{
    static std::function<void()> beep;
    return beep;
}

} // namespace

std::function<void()> setBeep(std::function<void()> beep)
{
    return std::exchange(beepFunction(), std::move(beep));
}

std::int16_t FilterHexKey(std::int16_t keyCode, std::int32_t allowHexLetters)
{
    const bool digit = keyCode >= '0' && keyCode <= '9';
    const bool letter = (keyCode >= 'A' && keyCode <= 'F') || (keyCode >= 'a' && keyCode <= 'f');
    if (digit || keyCode == 8 || (allowHexLetters != 0 && letter))
        return keyCode;
    if (beepFunction())
        beepFunction()();
    else
        QApplication::beep();
    return 0;
}

} // namespace FctStd
