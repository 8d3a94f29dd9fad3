#include "MdlExport.h"

#include <gtest/gtest.h>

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
