#pragma once
// The editing state of a hexadecimal digit box, apart from its drawing: the digits, the
// caret and the signed selection, and the edits the keys and the clipboard make.
//
// - Text holds upper-case "0"-"9" and "A"-"F" only.
// - caret is a gap: 0 before the first digit, size() after the last.
// - selection is signed: n > 0 selects the n digits left of the caret (the caret is the
//   right end), n < 0 the -n digits right of it, 0 nothing. The anchor is caret - selection.
// - maxLength > 0 limits the number of digits; 0 or less is no limit.
//
// The edits return whether the box has to redraw its digits; they never check `locked`,
// which the box itself tests, since a locked box still takes some of them (a Text write,
// the copying half of a cut).
#include <QString>

class HexEditModel {
public:
    QString text;
    int caret = 0;
    int selection = 0;
    int maxLength = 0;

    int size() const { return static_cast<int>(text.size()); }
    int anchor() const { return caret - selection; }
    // First selected digit and number of selected digits.
    int selectionFirst() const { return selection > 0 ? caret - selection : caret; }
    int selectionCount() const { return selection < 0 ? -selection : selection; }
    QString selectedText() const { return text.mid(selectionFirst(), selectionCount()); }

    // Whether a typed character is a digit the box takes ("0"-"9", "a"-"f", "A"-"F").
    static bool isHexDigit(QChar c);

    // The digits of a pasted or written text: at most maxLength characters of it (blanks
    // included), upper-cased, blanks dropped. Empty optional-like result: ok = false at the
    // first character that is neither a hex digit nor a blank.
    QString digitsOf(const QString& given, bool* ok) const;

    // Replaces the selection (or inserts at the caret) with already checked digits; the caret
    // then stands after them, within the text once it is cut to maxLength.
    void insertDigits(const QString& digits);
    // Cuts the text to maxLength digits (and keeps the caret and anchor inside it).
    void cutToMaxLength();
    // Keeps the caret and the anchor between 0 and the number of digits.
    void keepInside();

    // A typed hex digit: replaces the selection or is inserted at the caret; at a full
    // text the caret stays where it was.
    void typeDigit(QChar c);
    // Backspace; false when the caret stands at 0 (nothing happens).
    bool backspace();
    // Delete: the selection, else the digit after the caret (none at the end).
    void deleteForward();
    // Removes the selected digits; the caret goes to the first gap of the removed range.
    void removeSelection();

    // The caret keys: false when nothing happens (Left at 0, Right at the end).
    bool left(bool shift);
    bool right(bool shift);
    void home(bool shift);
    void end(bool shift);
};
