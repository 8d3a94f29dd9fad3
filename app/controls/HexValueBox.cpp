/*
 * Shows and edits a row of hex digits: a HexEditModel holds text, caret and selection, and the
 * code here turns them into positions. After an edit of the text, RedrawDigits lays out labels_,
 * one per digit, and PlaceCaret and DrawSelection derive the caret and the selection bar from
 * those labels, so both are right only once the new text is laid out. These methods just store
 * geometry and ask for a repaint; paintEvent does the drawing. Geometry is kept in twips, and
 * mouse positions are converted to twips before they are compared with it.
 */
#include "HexValueBox.h"

#include "ClipboardService.h"
#include "DialogService.h"
#include "OleColor.h"
#include "Twips.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// In twips, converted to pixels when painted. The caret (15 + 195) and the bar (30 + 180) both end
// at 210. ByteGap widens every second digit, so that the digits stand in pairs.
constexpr int DigitsTop = 15;
constexpr int ByteGap = 60;
constexpr int CaretWidth = 15;
constexpr int CaretHeight = 195;
constexpr int BarTop = 30;
constexpr int BarHeight = 180;

} // namespace

HexValueBox::HexValueBox(QWidget* parent, hclock::Clock& clock)
    : UserControl(parent), blink_(clock), foreColor_(SysColor::WindowText), backColor_(SysColor::Window)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    setFont(f);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent covers the whole widget with its image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(Twips::toPixelsX(4800), Twips::toPixelsY(795));
    blink_.setInterval(BlinkMs);
    // The focus handlers switch these ticks on and off.
    blink_.setOnTick([this] {
        caretShown_ = !caretShown_;
        update();
    });
    ApplyBackColor();
}

void HexValueBox::setMaxLength(std::int32_t n)
{
    model_.maxLength = n;   // takes effect at the next redraw
    emit PropertyChanged("MaxLength");
}

void HexValueBox::setLocked(bool on)
{
    locked_ = on;
    ApplyBackColor();
    emit PropertyChanged("Locked");
}

void HexValueBox::setHighLightText(std::uint32_t ole)
{
    highlightText_ = ole;
    RedrawDigits();
    emit PropertyChanged("HighLightText");
}

void HexValueBox::setHighLight(std::uint32_t ole)
{
    highlight_ = ole;
    RedrawDigits();
    emit PropertyChanged("HighLight");
}

void HexValueBox::setHighlightStart(std::int32_t index)
{
    highlightStart_ = index;
    RedrawDigits();
    emit PropertyChanged("HighlightStart");
}

void HexValueBox::setHighlightLength(std::int32_t count)
{
    highlightLength_ = count;
    RedrawDigits();
    emit PropertyChanged("HighlightLength");
}

std::int32_t HexValueBox::SelStart() const
{
    // Counts from 1 and names the first selected digit, or the one after the caret: caret 5 gives
    // 4 with selection 2, and 6 with selection 0 or -2.
    return model_.selection > 0 ? model_.caret - model_.selection + 1 : model_.caret + 1;
}

void HexValueBox::setSelStart(std::int32_t gap)
{
    const int selection = model_.selection;
    // The selection keeps its signed length, so its other end moves along with the caret, and
    // keepInside trims what would pass an end of the text: gap 1 with selection 3 leaves selection
    // 1.
    model_.caret = gap;
    model_.selection = selection;
    model_.keepInside();
    DrawSelection();
    PlaceCaret();
    emit PropertyChanged("SelStart");
}

void HexValueBox::setSelLength(std::int32_t length)
{
    model_.selection = length;
    model_.keepInside();
    DrawSelection();
    emit PropertyChanged("SelLength");
}

void HexValueBox::setText(const QString& text)
{
    const HexEditModel before = model_;
    model_.caret = 0;
    // From gap 0, minus the size selects the whole text, so InsertText replaces all of it; an
    // empty text thereby clears the box.
    model_.selection = -model_.size();
    // A refused text leaves the caret and the selection as they were, so that the next
    // keystroke does not act on an invisible selection of the whole text.
    if (!InsertText(text)) {
        model_.caret = before.caret;
        model_.selection = before.selection;
    }
    emit PropertyChanged("Text");
}

void HexValueBox::setForeColor(std::uint32_t ole)
{
    foreColor_ = ole;
    RedrawDigits();
    emit PropertyChanged("ForeColor");
}

void HexValueBox::setBackcolor(std::uint32_t ole)
{
    backColor_ = ole;
    ApplyBackColor();
    emit PropertyChanged("BackColor");
}

void HexValueBox::ReadProperties(const PropertyBag& bag)
{
    locked_ = bag.readBool("Locked", false);
    model_.text = bag.readString("Text", QString());
    model_.selection = bag.readInt("SelLength", 0);
    // Held so that WriteProperties can store it again; the caret itself starts at 0.
    storedSelStart_ = bag.readInt("SelStart", 0);
    highlightStart_ = bag.readInt("HighLightStart", 0);
    highlightLength_ = bag.readInt("HighLightLength", 0);
    highlight_ = bag.readColor("HighLight", 255);
    highlightText_ = bag.readColor("HighLightText", 65535);
    foreColor_ = bag.readColor("ForeColor", SysColor::ButtonText);
    backColor_ = bag.readColor("BackColor", SysColor::ButtonFace);
    model_.maxLength = bag.readInt("MaxLength", 0);
    model_.caret = 0;
    // From caret 0 a negative length reaches to the right: -5 on three digits is trimmed to -3.
    model_.keepInside();
    // Needs the text, maxLength and locked_ read above, since it cuts the text and sends Change
    // unless the box is locked. It also fills the labels that the next two calls read.
    RedrawDigits();
    PlaceCaret();
    DrawSelection();
    ApplyBackColor();
}

// Names and defaults have to stay the same as in ReadProperties.
void HexValueBox::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("Locked", locked_, false);
    bag.WriteProperty("Text", model_.text, QString());
    bag.WriteProperty("SelStart", storedSelStart_, 0);
    bag.WriteProperty("SelLength", model_.selection, 0);
    bag.WriteProperty("HighLightStart", highlightStart_, 0);
    bag.WriteProperty("HighLightLength", highlightLength_, 0);
    bag.WriteProperty("HighLight", highlight_, 255u);
    bag.WriteProperty("HighLightText", highlightText_, 65535u);
    bag.WriteProperty("ForeColor", foreColor_, SysColor::ButtonText);
    bag.WriteProperty("BackColor", backColor_, SysColor::ButtonFace);
    bag.WriteProperty("MaxLength", model_.maxLength, 0);
}

void HexValueBox::ApplyBackColor()
{
    // backColor_ itself is left alone, so unlocking brings the chosen colour back.
    setBackColorValue(locked_ ? SysColor::Light3D : backColor_);
}

int HexValueBox::digitHeight() const
{
    // Painting and hit testing both use this height, so a click matches what is drawn.
    return Twips::toTwipsY(QFontMetrics(font()).height());
}

void HexValueBox::RedrawDigits()
{
    model_.cutToMaxLength();
    const QFontMetrics metrics(font());
    int x = 15;
    const int n = model_.size();
    if (labels_.size() < static_cast<std::size_t>(n))
        labels_.resize(static_cast<std::size_t>(n));
    // The gap belongs to the second digit of a pair. With digits 90 twips wide, digit 0 starts at
    // 15, digit 1 at 105 with width 150, and digit 2 at 255.
    for (int i = 0; i < n; ++i) {
        Label& label = labels_[static_cast<std::size_t>(i)];
        label.visible = true;
        label.left = x;
        label.width = Twips::toTwipsX(metrics.horizontalAdvance(model_.text.at(i)));
        if (i % 2 == 1)
            label.width += ByteGap;
        x += label.width;
    }
    // Labels left over from a longer text stay in the vector and are only marked invisible.
    for (std::size_t i = static_cast<std::size_t>(n); i < labels_.size(); ++i)
        labels_[i].visible = false;
    PlaceCaret();
    update();
    // Sent once the layout is complete, and for every redraw of an unlocked box, including those
    // that the colour and highlight setters cause.
    if (!locked_)
        emit Change();
}

void HexValueBox::PlaceCaret()
{
    const int c = model_.caret;
    // The caret stands at the right edge of the digit before it, gap included: with digits 90
    // twips wide, caret 2 lies at 105 + 150 = 255. Gap 0 uses the left edge of label 0, even when
    // there are no digits.
    const Label& label = labels_[static_cast<std::size_t>(c > 0 ? c - 1 : 0)];
    caretLeft_ = c > 0 ? label.left + label.width : label.left;
    update();
}

void HexValueBox::DrawSelection()
{
    if (model_.selection == 0) {
        hideSelection();
        return;
    }
    const int first = model_.selectionFirst();
    int width = 0;
    for (int i = first; i < first + model_.selectionCount(); ++i)
        width += labels_[static_cast<std::size_t>(i)].width;
    // The bar starts 15 twips inside the first digit, clear of a caret at its left end. Taking off
    // 15 makes it end at the last digit's right edge; taking off 30 ends it 15 earlier, short of a
    // caret at the right end. For two digits 240 wide in all, from 15, it runs from 30 to 255 or
    // to 240.
    width -= model_.selection < 0 ? 15 : 30;
    bar_ = QRect(labels_[static_cast<std::size_t>(first)].left + 15, BarTop, width, BarHeight);
    barVisible_ = true;
    update();
}

void HexValueBox::hideSelection()
{
    // Hides the bar only; callers see to it that the model's selection is 0.
    barVisible_ = false;
    update();
}

// Replaces the selection with the digits of the text. A refused text shows a message and leaves
// the model unchanged. The lock is not tested here, so keyDown does that before pasting, while
// setText also writes to a locked box.
bool HexValueBox::InsertText(const QString& text)
{
    bool ok = false;
    const QString digits = model_.digitsOf(text, &ok);
    if (!ok) {
        MsgBox(QStringLiteral("Text can not be paste in this control.\r\nCheck text format."), MsgBoxStyle::OkOnly,
               QString(), this);
        return false;
    }
    model_.insertDigits(digits);
    RedrawDigits();
    hideSelection();
    return true;
}

void HexValueBox::copySelection() const
{
    clipboard().Clear();
    clipboard().SetText(model_.selectedText());
}

bool HexValueBox::event(QEvent* event)
{
    // Copy, cut and paste belong to the box while it has the focus, before any shortcut of
    // its window (File > Exit is Ctrl+X); a locked box has nothing to cut or paste into, and
    // leaves those keys to its window.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier)
            && (key->key() == Qt::Key_C || (!locked_ && (key->key() == Qt::Key_X || key->key() == Qt::Key_V)))) {
            // Accepting the override makes Qt send the key on as an ordinary key press, which
            // reaches keyDown.
            event->accept();
            return true;
        }
    }
    return UserControl::event(event);
}

// Returns true for every key it recognises, even when nothing changes, such as Left at gap 0 or a
// paste into a locked box, so that keyPressEvent does not go on to treat it as text.
bool HexValueBox::keyDown(int key, bool ctrl, bool shift)
{
    if (ctrl && (key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V)) {
        if (key == Qt::Key_V) {
            if (!locked_)
                InsertText(clipboard().GetText());
        } else if (model_.selection != 0) {
            copySelection();
            if (key == Qt::Key_X) {
                if (!locked_) {
                    model_.removeSelection();
                    PlaceCaret();
                    hideSelection();
                }
                // Lays the digits out again, which also places the caret from the new labels.
                RedrawDigits();
            }
        }
        return true;
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (key == Qt::Key_Left ? model_.left(shift) : model_.right(shift)) {
            PlaceCaret();
            DrawSelection();
        }
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (key == Qt::Key_Home)
            model_.home(shift);
        else
            model_.end(shift);
        DrawSelection();
        PlaceCaret();
        return true;
    case Qt::Key_Delete:
        if (!locked_) {
            model_.deleteForward();
            PlaceCaret();
            hideSelection();
            RedrawDigits();
        }
        return true;
    default:
        return false;
    }
}

void HexValueBox::keyPressed(QChar c)
{
    // A locked box drops typed digits and backspace here; keyDown guards paste, cut and Delete
    // itself.
    if (locked_)
        return;
    if (HexEditModel::isHexDigit(c)) {
        model_.typeDigit(c);
        hideSelection();
        RedrawDigits();
        PlaceCaret();
    } else if (c == QChar(8)) {
        if (model_.backspace()) {
            hideSelection();
            RedrawDigits();
            PlaceCaret();
        }
    }
}

void HexValueBox::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (keyDown(event->key(), ctrl, shift))
        return;
    // Backspace comes as a key with the character 8, as a text box would receive it.
    if (event->key() == Qt::Key_Backspace) {
        // Handled before the Ctrl test below, so Ctrl+Backspace erases as well.
        keyPressed(QChar(8));
        return;
    }
    // Like the key-press messages of a text box: Ctrl with a key gives no digit.
    if (ctrl)
        return;
    for (const QChar c : event->text())
        keyPressed(c);
}

int HexValueBox::digitAt(int x, int y) const
{
    if (y < DigitsTop || y >= DigitsTop + digitHeight())
        return -1;
    // Each label includes its left edge but not its right, so a point on a border belongs to one
    // digit. The gap after a pair counts as the pair's second digit.
    for (int i = 0; i < model_.size(); ++i) {
        const Label& label = labels_[static_cast<std::size_t>(i)];
        if (x >= label.left && x < label.left + label.width)
            return i;
    }
    return -1;
}

void HexValueBox::mousePressEvent(QMouseEvent* event)
{
    UserControl::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    const int digit = digitAt(Twips::toTwipsX(p.x()), Twips::toTwipsY(p.y()));
    // A click on a digit puts the caret before it; a click anywhere else, above or below the
    // digits included, puts it at the end.
    model_.caret = digit >= 0 ? digit : model_.size();
    model_.selection = 0;
    // The digit pressed, or -1 for none, fixes the anchor of a drag that follows.
    pressDigit_ = digit;
    PlaceCaret();
    hideSelection();
}

void HexValueBox::mouseMoveEvent(QMouseEvent* event)
{
    // Only the left button held alone drags, and -2, which a press never stores, means there is
    // nothing to drag from.
    if (event->buttons() != Qt::LeftButton || pressDigit_ == -2)
        return;
    const int n = model_.size();
    const int x = Twips::toTwipsX(event->position().toPoint().x());
    // The gap before the digit under x: 0 left of the digits, n right of them.
    const auto gapAt = [this, n](int px) {
        for (int j = 0; j < n; ++j) {
            const Label& label = labels_[static_cast<std::size_t>(j)];
            if (px < label.left + label.width)
                return j;
        }
        return n;
    };
    int caret = 0;
    int selection = 0;
    if (pressDigit_ >= 0) {
        const int k = pressDigit_;
        const Label& pressed = labels_[static_cast<std::size_t>(k)];
        // Back on the digit where the drag began, the selection is empty again.
        if (x >= pressed.left && x <= pressed.left + pressed.width) {
            model_.caret = k;
            model_.selection = 0;
            DrawSelection();
            PlaceCaret();
            return;
        }
        // The gap before the pressed digit is the anchor. Pressing digit 2 and moving to digit 5
        // gives caret 5 and selection 3, digits 2 to 4; moving to digit 0 gives selection -2,
        // digits 0 and 1.
        caret = gapAt(x);
        selection = caret - k;
    } else {
        // Without digits there is no last label to read below.
        if (n == 0 || x <= 0)
            return;
        const Label& last = labels_[static_cast<std::size_t>(n - 1)];
        if (x >= last.left + last.width) {
            model_.caret = n;
            model_.selection = 0;
            DrawSelection();
            PlaceCaret();
            return;
        }
        caret = gapAt(x);
        // A press off the digits anchors at the end: with 6 digits, moving to digit 4 gives
        // selection -2, the last two.
        selection = caret - n;
    }
    // The anchor is fixed during a drag, so an unchanged caret means an unchanged selection.
    if (caret == model_.caret)
        return;
    model_.caret = caret;
    model_.selection = selection;
    DrawSelection();
    PlaceCaret();
}

void HexValueBox::focusInEvent(QFocusEvent* event)
{
    // Shows the caret at once instead of at the first tick.
    caretShown_ = true;
    blink_.setEnabled(true);
    update();
    UserControl::focusInEvent(event);
}

void HexValueBox::focusOutEvent(QFocusEvent* event)
{
    // Stopped so that no later tick turns the caret on again.
    blink_.setEnabled(false);
    caretShown_ = false;
    update();
    UserControl::focusOutEvent(event);
}

void HexValueBox::paintEvent(QPaintEvent*)
{
    // Drawn on an image first: the selection bar combines with what lies under it.
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    fillBackground(p);
    p.setFont(font());
    const int height = digitHeight();
    const QColor fore = OleColor::toQColor(foreColor_);
    for (int i = 0; i < model_.size(); ++i) {
        const Label& label = labels_[static_cast<std::size_t>(i)];
        const QRect r = Twips::toPixels(label.left, DigitsTop, label.width, height);
        // Start 2 with length 3 marks digits 2, 3 and 4. The sum is made in 64 bits because a
        // large length could overflow 32.
        const bool highlighted = i >= highlightStart_
            && static_cast<std::int64_t>(i) < static_cast<std::int64_t>(highlightStart_) + highlightLength_;
        if (highlighted)
            p.fillRect(r, OleColor::toQColor(highlight_));
        p.setPen(highlighted ? OleColor::toQColor(highlightText_) : fore);
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop, model_.text.at(i));
    }
    if (barVisible_) {
        // Each pixel becomes the highlight colour OR the inverse of what is there: a white
        // background takes the highlight colour and black digits turn white.
        p.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
        p.fillRect(Twips::toPixels(bar_.x(), bar_.y(), bar_.width(), bar_.height()),
                   OleColor::toQColor(SysColor::Highlight));
        // Back to normal drawing, so that the caret comes out plain black.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (caretShown_)
        p.fillRect(Twips::toPixels(caretLeft_, DigitsTop, CaretWidth, CaretHeight), Qt::black);
    // Painting on the image ends before it is drawn to the widget.
    p.end();
    QPainter(this).drawImage(0, 0, image);
}
