#include "MdlExport.h"

#include <gtest/gtest.h>

#include <limits>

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
        QByteArray out;
        ExportRowWriter row(out, {}, {});
        MdlExport::AddNumberWithUnit(row, c.value, QLatin1StringView(c.unit));
        EXPECT_EQ(out, c.field) << c.field;
    }
}
