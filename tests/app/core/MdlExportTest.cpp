#include "MdlExport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

TEST(MdlExport, RowsAndQuotedFields)
{
    QString line = "left over";
    MdlExport::StartExportLine("Timestamp", line);
    EXPECT_EQ(line, "Timestamp;longitude;latitude");
    MdlExport::AddExportField("a;b", line);
    MdlExport::AddExportField("", line);
    EXPECT_EQ(line, "Timestamp;longitude;latitude;a;b;");
    EXPECT_EQ(MdlExport::QuoteField("plain text"), "plain text");
    EXPECT_EQ(MdlExport::QuoteField("caf;e"), "\"caf;e\"");
    EXPECT_EQ(MdlExport::QuoteField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(MdlExport::QuoteField("two\r\nlines"), "\"two\r\nlines\"");
}

namespace {
struct RowCase {
    const char* name;
    std::function<void(ExportRowWriter&)> write;
    QByteArray expected;
};
} // namespace

// Each primitive's bytes, after what the block already held; a field longer than the room the
// writer takes at its start makes the block grow without losing a byte.
TEST(MdlExport, TheRowWriterWritesEachFieldsBytesBehindTheBlock)
{
    const QString longText(10000, QLatin1Char('x'));
    const std::uint8_t octets[] = {0x00, 0x5A, 0xFF};
    const std::vector<RowCase> cases = {
        {"start", [](ExportRowWriter& r) { r.Start(u"12:00:01.250"); }, "12:00:01.250;2.35;48.85"},
        {"texts", [](ExportRowWriter& r) { r.Field(u""); r.Field(u"caf\u00E9 \u20AC \U0001F600"); r.Field(u"abcdefghij\u00E9"); },
         ";;caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80;abcdefghij\xC3\xA9"},
        {"latin-1", [](ExportRowWriter& r) { r.Field(QLatin1StringView("\xB5s")); }, ";\xC2\xB5s"},
        {"hex", [&](ExportRowWriter& r) { r.HexField(octets); r.HexField({}); }, ";00 5A FF;"},
        {"numbers", [](ExportRowWriter& r) { r.Number(0); r.Number(-17); r.Number(INT64_MIN); },
         ";0;-17;-9223372036854775808"},
        {"number lists", [](ExportRowWriter& r) { r.NumberList({}); r.NumberList(std::vector<std::int32_t>{-1, 0, 1023}); },
         ";;-1,0,1023"},
        {"gated and stars", [](ExportRowWriter& r) { r.Gated(true, 5); r.Gated(false, 5); r.Stars(2); r.Stars(0); },
         ";5;***;***;***"},
        {"text without a separator",
         [](ExportRowWriter& r) { r.Start(u"7"); r.Number(1); r.Text(u"\r\n7;longitude;latitude"); r.Text(u""); r.Text(u"\u00E9"); },
         "7;2.35;48.85;1\r\n7;longitude;latitude\xC3\xA9"},
        {"longer than its room", [&](ExportRowWriter& r) { r.Field(longText); r.Number(1); },
         ";" + longText.toLatin1() + ";1"},
    };
    for (const RowCase& c : cases) {
        QByteArray block = "held";
        {
            ExportRowWriter row(block, u"2.35", u"48.85");
            c.write(row);
        }
        EXPECT_EQ(block, "held" + c.expected) << c.name;
    }
}

TEST(MdlExport, NumbersWithTheirUnitAreOneField)
{
    struct Case {
        std::int64_t value;
        const char* unit;
        const char* field;
    };
    const Case cases[] = {{44, " s", ";44 s"}, {-6, " mn", ";-6 mn"}, {0, "", ";0"},
                          {std::numeric_limits<std::int64_t>::min(), " units", ";-9223372036854775808 units"}};
    for (const Case& c : cases) {
        const QByteArray out = MdlExport::WrittenBy(
            {}, {}, [&](ExportRowWriter& row) { MdlExport::AddNumberWithUnit(row, c.value, QLatin1StringView(c.unit)); });
        EXPECT_EQ(out, c.field) << c.field;
    }
}

// The ASCII of a text goes across eight UTF-16 units at a time: a block of eight whose only
// unit beyond ASCII lies in U+0080-U+00FF (one byte of Latin-1, two of UTF-8) is no ASCII
// block, in the first block of the text as in a later one, at either end of the range and of
// the block.
TEST(MdlExport, ABlockOfEightWithOneLatin1UnitIsWrittenAsUtf8)
{
    const struct {
        const char16_t* text;
        QByteArray utf8;
    } cases[] = {
        {u"caf\u00E9 au lait", "caf\xC3\xA9 au lait"},
        {u"au lait, caf\u00E9 noir", "au lait, caf\xC3\xA9 noir"},
        {u"\u0080bcdefgh", "\xC2\x80" "bcdefgh"},
        {u"abcdefg\u00FF", "abcdefg\xC3\xBF"},
        {u"abcdefgh\u00A0jklmnop", "abcdefgh\xC2\xA0jklmnop"},
    };
    for (const auto& c : cases) {
        const QStringView text(c.text);
        SCOPED_TRACE(text.toString().toStdString());
        QByteArray appended = "held";
        MdlExport::AppendUtf8(appended, text);
        EXPECT_EQ(appended, "held" + c.utf8);
        EXPECT_EQ(MdlExport::WrittenBy({}, {}, [&](ExportRowWriter& row) { row.Field(text); }), ";" + c.utf8);
        EXPECT_EQ(MdlExport::WrittenBy({}, {}, [&](ExportRowWriter& row) { row.Text(text); }), c.utf8);
    }
}
