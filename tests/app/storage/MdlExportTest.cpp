/*
 * Checks how export rows are built as text: static helpers work on a caller's string, while the
 * row writer appends UTF-8 bytes to a caller's array.
 */
#include "MdlExport.h"

#include <gtest/gtest.h>

TEST(MdlExport, RowsAndQuotedFields)
{
    // The old content shows that starting a line replaces the string instead of appending.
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

TEST(MdlExport, RowWriterTextGoesInWithoutASeparator)
{
    QByteArray out;
    ExportRowWriter row(out, u"2.5", u"48.1");
    row.Start(u"7");
    row.Number(1);
    row.Text(u"\r\n7;longitude;latitude");
    row.Text(u"");
    row.Text(u"\u00E9");
    EXPECT_EQ(out, QByteArray("7;2.5;48.1;1\r\n7;longitude;latitude\xC3\xA9"));
}
