// The hex value box's paste: a box in some state (its digits, caret, selection and maximum
// length from the first bytes) takes the rest of the input as pasted text. Whatever is pasted,
// the box holds only "0"-"9" and "A"-"F", never more digits than its maximum, and its caret and
// anchor stay between 0 and the number of digits.
#include "FuzzSupport.h"
#include "HexEditModel.h"

#include <cstdint>

namespace {

void checkState(const HexEditModel& m, const char* after)
{
    for (QChar c : m.text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F')))
            fuzz::fail(after);
    }
    if (m.maxLength > 0 && m.size() > m.maxLength)
        fuzz::fail("more digits than the maximum length");
    if (m.caret < 0 || m.caret > m.size() || m.anchor() < 0 || m.anchor() > m.size())
        fuzz::fail("caret or anchor outside the digits");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    HexEditModel m;
    m.maxLength = static_cast<int>(data[0] % 40) - 4; // some boxes without a limit
    // The box's own digits: as many as byte 1 says, within its maximum.
    static const char kDigits[] = "0123456789ABCDEF";
    const int own = data[1] % 48;
    for (int i = 0; i < own && (m.maxLength <= 0 || i < m.maxLength); ++i)
        m.text += QLatin1Char(kDigits[(i * 7 + data[1]) % 16]);
    m.caret = data[2] % (m.size() + 1);
    const int anchor = data[3] % (m.size() + 1);
    m.selection = m.caret - anchor;
    checkState(m, "the starting state is not a box's state");

    // The pasted text, read as UTF-8 so that any character can arrive.
    const QString pasted = QString::fromUtf8(reinterpret_cast<const char*>(data + 4), static_cast<qsizetype>(size - 4));
    bool ok = false;
    const QString digits = m.digitsOf(pasted, &ok);
    if (!ok)
        return 0;
    for (QChar c : digits) {
        if (!HexEditModel::isHexDigit(c) || c.isLower())
            fuzz::fail("a checked paste holds something else than upper-case digits");
    }
    if (m.maxLength > 0 && digits.size() > m.maxLength)
        fuzz::fail("a checked paste is longer than the maximum length");
    m.insertDigits(digits);
    checkState(m, "a paste left something else than a digit in the box");
    return 0;
}
