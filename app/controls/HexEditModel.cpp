/*
 * Inserting first takes out the selection, which leaves the caret at its first gap, then puts the
 * new digits there and drops whatever exceeds maxLength from the end of the text. The caret keys
 * used with Shift change caret and selection by the same amount, so the anchor stays where it is.
 */
#include "HexEditModel.h"

#include <algorithm>

bool HexEditModel::isHexDigit(QChar c)
{
    const QChar u = c.toUpper();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

QString HexEditModel::digitsOf(const QString& given, bool* ok) const
{
    // The cut to maxLength comes before the blanks are dropped.
    const QString source = maxLength > 0 ? given.left(maxLength) : given;
    // With maxLength 4, "12 34" is cut to "12 3" and gives "123".
    QString digits;
    for (const QChar c : source) {
        if (c == ' ')
            continue;
        if (!isHexDigit(c)) {
            *ok = false;
            return {};
        }
        digits += c.toUpper();
    }
    *ok = true;
    return digits;
}

void HexEditModel::removeSelection()
{
    const int first = selectionFirst();
    text.remove(first, selectionCount());
    caret = first;
    selection = 0;
}

void HexEditModel::insertDigits(const QString& digits)
{
    removeSelection();
    text.insert(caret, digits);
    caret += static_cast<int>(digits.size());
    cutToMaxLength();
}

void HexEditModel::cutToMaxLength()
{
    if (maxLength > 0 && size() > maxLength)
        text.truncate(maxLength);
    keepInside();
}

void HexEditModel::keepInside()
{
    // The anchor is measured from the clamped caret, so a caret pulled inside brings its selection
    // along: on 4 digits, caret 10 with selection 2 becomes caret 4 with selection 2.
    caret = std::clamp(caret, 0, size());
    selection = caret - std::clamp(anchor(), 0, size());
}

void HexEditModel::typeDigit(QChar c)
{
    removeSelection();
    // With maxLength 4 and the caret at 1, typing A into "1234" gives "1A23".
    text.insert(caret, c.toUpper());
    if (maxLength > 0 && size() > maxLength)
        text.truncate(maxLength);
    else
        ++caret;
}

bool HexEditModel::backspace()
{
    if (caret <= 0)
        return false;
    if (selection != 0) {
        removeSelection();
    } else {
        text.remove(caret - 1, 1);
        --caret;
    }
    return true;
}

void HexEditModel::deleteForward()
{
    if (selection != 0)
        removeSelection();
    else if (caret < size())
        text.remove(caret, 1);
}

bool HexEditModel::left(bool shift)
{
    if (caret <= 0)
        return false;
    --caret;
    selection = shift ? selection - 1 : 0;
    return true;
}

bool HexEditModel::right(bool shift)
{
    if (caret >= size())
        return false;
    ++caret;
    selection = shift ? selection + 1 : 0;
    return true;
}

void HexEditModel::home(bool shift)
{
    // Caret 5 with selection 2 has its anchor at 3, so Shift+Home gives selection -3.
    selection = shift ? selection - caret : 0;
    caret = 0;
}

void HexEditModel::end(bool shift)
{
    selection = shift ? selection + size() - caret : 0;
    caret = size();
}
