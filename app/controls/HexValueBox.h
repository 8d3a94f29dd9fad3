#pragma once
// A box that shows and edits a string of hexadecimal digits, such as the bytes of a layer
// message: one row of digits with a gap after every second digit so that they read as
// bytes, its own blinking caret (600 ms on, 600 ms off, while the box has the focus), its
// own selection bar and a highlighted range. Only "0"-"9" and "A"-"F" are taken; typed
// lower-case letters are stored upper-case.
//
// Layout in twips: the first digit at 15, each digit as wide as its text, the second digit
// of a byte 60 twips wider (the byte gap); digits at Top 15; the caret 15 wide and 195 high
// at the left edge of the digit after it; the selection bar from 15 twips right of the first
// selected digit's left edge, Top 30 and 180 high, 15 twips shorter than the selected
// digits when it lies right of the caret and 30 twips shorter when it lies left, drawn as
// the highlight colour OR the inverse of what lies under it. Digits past the right edge are
// cut off. The design size is 4800 by 795 twips.
//
// Keys: Ctrl+C copies the selection; Ctrl+X copies it and, unless Locked, deletes it;
// Ctrl+V pastes unless Locked (while the box has the focus, Ctrl+C, and unless Locked
// Ctrl+X and Ctrl+V, are taken before any window shortcut); Left, Right, Home, End move the
// caret, with Shift extending the selection from its anchor; Delete and Backspace delete. A
// paste or Text write holding anything but hex digits and blanks shows "Text can not be
// paste in this control." and "Check text format." and changes nothing. The mouse places
// the caret on a press and selects while dragged with the left button alone.
//
// Change is raised at the end of every redraw of the digits unless Locked: after an
// accepted edit, a paste, a Text write that passed the check, a write of a highlight or
// fore colour, and the reading of the bag.
//
// Bag keys, read in the order "Locked", "Text" (taken as stored), "SelLength", "SelStart",
// "HighLightStart", "HighLightLength", "HighLight" (255), "HighLightText" (65535),
// "ForeColor" and "BackColor" (the container's colours: button text and button face),
// "MaxLength"; written in the order "Locked", "Text", "SelStart", "SelLength", then as read.
// "SelStart" only goes back to the bag: it does not move the caret.
#include "HexEditModel.h"
#include "UserControl.h"

#include "Clock.h"
#include "Timer.h"

#include <vector>

class HexValueBox : public UserControl {
    Q_OBJECT
public:
    static constexpr int BlinkMs = 600;

    explicit HexValueBox(QWidget* parent = nullptr, hclock::Clock& clock = hclock::realClock());

    std::int32_t MaxLength() const { return model_.maxLength; }
    void setMaxLength(std::int32_t n);
    bool Locked() const { return locked_; }
    void setLocked(bool on);
    std::uint32_t HighLightText() const { return highlightText_; }
    void setHighLightText(std::uint32_t ole);
    std::uint32_t HighLight() const { return highlight_; }
    void setHighLight(std::uint32_t ole);
    std::int32_t HighlightStart() const { return highlightStart_; }
    void setHighlightStart(std::int32_t index);
    std::int32_t HighlightLength() const { return highlightLength_; }
    void setHighlightLength(std::int32_t count);
    // 1-based position of the first selected digit when read; a 0-based caret gap when written.
    std::int32_t SelStart() const;
    void setSelStart(std::int32_t gap);
    std::int32_t SelLength() const { return model_.selectionCount(); }
    // A positive length selects digits left of the caret, a negative one digits right of it.
    void setSelLength(std::int32_t length);
    QString Text() const { return model_.text; }
    void setText(const QString& text);
    std::uint32_t ForeColor() const { return foreColor_; }
    void setForeColor(std::uint32_t ole);
    std::uint32_t Backcolor() const { return backColor_; }
    void setBackcolor(std::uint32_t ole);

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    // The editing state and the layout, in twips, for the window and its tests.
    int Caret() const { return model_.caret; }
    int Selection() const { return model_.selection; }
    int CaretLeft() const { return caretLeft_; }
    bool CaretShown() const { return caretShown_; }
    // The selection bar's left edge and width; an empty rectangle while it is hidden.
    QRect SelectionBar() const { return barVisible_ ? bar_ : QRect(); }
    int DigitLeft(int i) const { return labels_.at(static_cast<std::size_t>(i)).left; }
    int DigitWidth(int i) const { return labels_.at(static_cast<std::size_t>(i)).width; }

signals:
    void Change();   // 1

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Label {
        int left = 30;
        int width = 45;
        bool visible = false;
    };

    void ApplyBackColor();
    void RedrawDigits();
    void PlaceCaret();
    void DrawSelection();
    void hideSelection();
    // Paste and Text write: false when the text was refused (after the message box).
    bool InsertText(const QString& text);
    void copySelection() const;
    bool keyDown(int key, bool ctrl, bool shift);
    void keyPressed(QChar c);
    // The digit under a twips position, -1 for none.
    int digitAt(int x, int y) const;
    int digitHeight() const;

    hclock::Timer blink_;
    HexEditModel model_;
    bool locked_ = false;
    std::int32_t storedSelStart_ = 0;
    std::int32_t highlightStart_ = 0;
    std::int32_t highlightLength_ = 0;
    std::uint32_t highlight_ = 255;
    std::uint32_t highlightText_ = 65535;
    std::uint32_t foreColor_;
    std::uint32_t backColor_;
    std::vector<Label> labels_ = {Label{}};
    int caretLeft_ = 15;
    bool caretShown_ = false;
    QRect bar_;
    bool barVisible_ = false;
    // The press a left drag started from: a digit, or -1 outside the digits; -2 no press.
    int pressDigit_ = -2;
};
