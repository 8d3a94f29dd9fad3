/*
 * Compares the error texts with reference tables, one for each family of 0x100 codes from 0x100 to
 * 0x5FF. A text is the prefix of its family followed by the entry for the code, or by the family's
 * default when the code has no entry. One helper walks a whole family, and a last test covers
 * zero, the edges of the families and the codes beyond them.
 */
#include "MdlError.h"
#include "NameTable.h"

#include <gtest/gtest.h>

using MdlError::ErrorCodeToText;

namespace {

// The rows hold full codes, family part included, because the helper looks them up without
// subtracting the base. In each of the five tables the first row is base + 1; the base itself has
// no row and reads as the default.
const Named kProtocolErrorText[] = {
    {0x101, "undefined type"},
    {0x102, "unauthorized type"},
    {0x103, "undefined subtype"},
    {0x104, "unauthorized subtype"},
    {0x105, "unauthorized category"},
    {0x106, "wrong length"},
    {0x107, "AId not supported"},
};

// Upper and lower case differ from row to row and are part of the expected text, since the strings
// are compared exactly.
const Named kParameterErrorText[] = {
    {0x201, "undefined subtypes in bitmap"},
    {0x202, "unauthorized subtypes in bitmap"},
    {0x203, "invalid action code"},
    {0x204, "invalid ARFCN"},
    {0x205, "frequency not supported"},
    {0x206, "band not supported"},
    {0x207, "forcing CD wrong value"},
    {0x208, "forcing codec wrong value"},
    {0x209, "config restore wrong value"},
    {0x20A, "multislot class wrong value"},
    {0x20B, "release wrong value"},
    {0x20C, "settings wrong ID"},
    {0x20D, "settings wrong value"},
    {0x20E, "Audio path wrong value"},
    {0x20F, "no RF band defined"},
    {0x210, "no RF set defined"},
    {0x211, "wrong RF sset length"},
    {0x212, "wrong RF set"},
    {0x213, "too many RF"},
    {0x214, "invalid medium ID"},
    {0x215, "invalid session ID"},
    {0x216, "invalid marker type"},
    {0x217, "unauthorized medium ID"},
    {0x218, "All frequency band deactivation"},
    {0x219, "USB charging wrong value"},
    {0x21A, "Unknown service"},
};

// The codes run without a gap from 0x301 to 0x32A, which is 42 rows, the count given at the call.
// A new row means raising that count too.
const Named kCommandRejectedText[] = {
    {0x301, "forcing rejected"},
    {0x302, "no forcing active"},
    {0x303, "scanning rejected"},
    {0x304, "scanning not active"},
    {0x305, "scanning in progress"},
    {0x306, "RF not in BA list"},
    {0x307, "WRONG RF"},
    {0x308, "BSIC not decoded"},
    {0x309, "VLS voice call active"},
    {0x30A, "record in progress"},
    {0x30B, "no record in progress"},
    {0x30C, "no retrieve in progress"},
    {0x30D, "max nb basic markers reached"},
    {0x30E, "max nb vocal markers reached"},
    {0x30F, "media connect already in progress"},
    {0x310, "MS not camped"},
    {0x311, "other medium connected"},
    {0x312, "no more session available"},
    {0x313, "session creation failure"},
    {0x314, "GSM detached"},
    {0x315, "GSM attached"},
    {0x316, "GPRS detached"},
    {0x317, "GPRS attached"},
    {0x318, "retrieve in progress"},
    {0x319, "no bluetooth device configured"},
    {0x31A, "bluetooth connection failed"},
    {0x31B, "RF in unavailable band"},
    {0x31C, "RF forced in this band"},
    {0x31D, "LM GPRS forcing not allowed"},
    {0x31E, "LM forcing on different technology"},
    {0x31F, "All NCC disabled not allowed"},
    {0x320, "NCC forcing not allowed"},
    {0x321, "Audio format not supported"},
    {0x322, "Audio file too large"},
    {0x323, "Audio file not found"},
    {0x324, "Invalid medium"},
    {0x325, "Play/record already in progress"},
    {0x326, "TV not started"},
    {0x327, "Tv incorrect service"},
    {0x328, "TV not ready"},
    {0x329, "Invalid param value"},
    {0x32A, "TV OUT fixed volume"},
};

// Outcomes such as "complete" and "Accepted" are in this family as well, so a nonzero code does
// not by itself mean a failure.
const Named kCommandStatusText[] = {
    {0x401, "complete"},
    {0x402, "failure"},
    {0x403, "Connection to medium failure"},
    {0x404, "LM forcing Changed"},
    {0x405, "LM forcing finished"},
    {0x406, "Accepted"},
    {0x407, "Rejected"},
};

const Named kInternalErrorText[] = {
    {0x501, "Read"},
    {0x502, "write"},
    {0x503, "SIM not ready"},
    {0x504, "Media write error"},
};

// Every code of a family: the listed ones read their text behind the prefix, the others the
// family's default.
void ExpectFamily(std::int32_t family, std::span<const Named> table, std::size_t count, const QString& prefix,
                  const char* unknown)
{
    // Ties the table to the number written in the test, so that a row cannot be added or lost
    // unnoticed.
    EXPECT_EQ(table.size(), count);
    // Covers all 256 codes of the family, the base included. For 0x100 that is 0x100 to 0x1FF:
    // seven listed texts and 249 times the default.
    for (std::int32_t code = family; code <= family + 0xFF; ++code)
        EXPECT_EQ(ErrorCodeToText(code), prefix + NameOf(table, code, unknown)) << code;
}

} // namespace

// The default is spelled "unknown" in this family and "Unknown" in the four others, which is why
// it is a parameter of the helper.
TEST(MdlError, ProtocolErrorTable) { ExpectFamily(0x100, kProtocolErrorText, 7, "Protocol error : ", "unknown"); }
TEST(MdlError, ParameterErrorTable) { ExpectFamily(0x200, kParameterErrorText, 26, "Parameter error : ", "Unknown"); }
TEST(MdlError, CommandRejectedTable)
{
    ExpectFamily(0x300, kCommandRejectedText, 42, "Command rejected : ", "Unknown");
}
TEST(MdlError, CommandStatusTable) { ExpectFamily(0x400, kCommandStatusText, 7, "Command status : ", "Unknown"); }
TEST(MdlError, InternalErrorTable) { ExpectFamily(0x500, kInternalErrorText, 4, "Internal error : ", "Unknown"); }

TEST(MdlError, CodesOutsideTheFamilies)
{
    // Zero alone is "SUCCESS"; 0x01 to 0xFF belong to no family and get the general text without a
    // prefix. The codes 0x1101 and 0x10106 would look like protocol errors if their higher bits
    // were dropped, 0x10106 becoming 0x106, "wrong length". The whole value must therefore decide
    // the family. Negative codes and both ends of the 32-bit range also have to reach the general
    // text.
    const struct {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {0, "SUCCESS"},
        {0x106, "Protocol error : wrong length"},
        {0x100, "Protocol error : unknown"},
        {0x108, "Protocol error : unknown"},
        {0x200, "Parameter error : Unknown"},
        {0x21B, "Parameter error : Unknown"},
        {0x32A, "Command rejected : TV OUT fixed volume"},
        {0x32B, "Command rejected : Unknown"},
        {0x406, "Command status : Accepted"},
        {0x502, "Internal error : write"},
        {0x505, "Internal error : Unknown"},
        {0x01, "unknown error code"},
        {0x45, "unknown error code"},
        {0xFF, "unknown error code"},
        {0x600, "unknown error code"},
        {0x1101, "unknown error code"},
        {0x10106, "unknown error code"},
        {-1, "unknown error code"},
        {-0x100, "unknown error code"},
        {INT32_MIN, "unknown error code"},
        {INT32_MAX, "unknown error code"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorCodeToText(c.code), c.text) << c.code;
}
