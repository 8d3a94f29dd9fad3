// The layer-1 report as a whole: formats, where the length bytes put each record, the export
// header and whole rows, and what a frame too short for its records leaves behind.
#include "Layer1TestFrames.h"

#include <gtest/gtest.h>

namespace layer1ReportTest {

using namespace l1_test;

namespace {

// The first field is the time stamp that Decoded() sets. The other two are the literal words the
// export writes in these tests, not coordinates.
const QString kLead = QStringLiteral("1234567;longitude;latitude");
// Passing this phone makes the decoder expect a PLMN at the end of the idle records and the
// dedicated serving record. Without a phone the records are read without one.
const nas_test::FakeMobileInfo kLaterPhone(QStringLiteral("4.10.00"));

// Builds the header independently of the class: 4 leading columns, 23 for the serving cell and 17
// for each of the six neighbours, 4 + 23 + 6 x 17 = 129 in all. The name order must match the
// order of the values in the expected rows.
QString ExpectedHeader()
{
    const char* serving[] = {"BCCH", "NCC", "BCC", "CellID", "LAC", "RxLev", "RxLev Full", "RxLev Sub",
                             "RxQual Full", "RxQual Sub", "Timing Advance", "TX Power", "C1", "C2", "C31", "C32",
                             "RM", "Tx", "Resel Hysteresis", "Resel Offset", "Penalty time", "Temporary offset",
                             "GPRS"};
    const char* neighbour[] = {"BCCH", "NCC", "BCC", "CellID", "LAC", "RxLev", "C1", "C2", "C31", "C32", "RM", "Tx",
                               "Resel Hysteresis", "Resel Offset", "Penalty time", "Temporary offset", "GPRS"};
    QStringList columns = {"Timestamp", "longitude", "latitude", "Mode"};
    for (const char* p : serving)
        columns << QStringLiteral("S_CELL ") + p;
    for (int n = 1; n <= 6; ++n)
        for (const char* p : neighbour)
            columns << QStringLiteral("N%1_CELL ").arg(n) + p;
    return columns.join(';');
}

} // namespace

TEST(Cls2G5L1, NamesAndHeader)
{
    const Cls2G5L1 report;
    EXPECT_EQ(report.TraceName(), "SubType70");
    EXPECT_EQ(report.ExportFileName(), "RL_L1report");
    const QString header = report.TraceColumnHeader();
    EXPECT_EQ(header, ExpectedHeader());
    // Spot checks on where the groups start. The serving cell begins at 4, neighbour 1 at 4 + 23 =
    // 27 and neighbour 2 at 27 + 17 = 44, so index 45 is its NCC.
    const QStringList columns = header.split(';');
    ASSERT_EQ(columns.size(), 129);
    EXPECT_EQ(columns[4], "S_CELL BCCH");
    EXPECT_EQ(columns[27], "N1_CELL BCCH");
    EXPECT_EQ(columns[45], "N2_CELL NCC");
    EXPECT_EQ(columns.last(), "N6_CELL GPRS");
    EXPECT_FALSE(header.contains('#'));
    // The PLMN has no column of its own, so a phone that adds it to the records must not change
    // the header.
    EXPECT_EQ(report.TraceColumnHeader(&kLaterPhone), header);
}

TEST(Cls2G5L1, WholeExportRows)
{
    // The expected rows are joined from the same constants that describe the test blocks, so a
    // changed block in the shared header needs its row text changed with it.
    QStringList idleRow = {kLead, "IDLE", kIdleServingRow};
    QStringList dedicatedRow = {kLead, "DEDICATED", kDedicatedServingRow};
    for (int k = 1; k <= 6; ++k) {
        idleRow << IdleNeighbourRow(k);
        dedicatedRow << DedicatedNeighbourRow(k);
    }
    // A report whose cells are all invalid still fills every column, with "***".
    const Bytes invalidIdle = CellsContent(0x00, Bytes(19, 0x00), [](int) { return Bytes(23, 0x00); });
    const Bytes invalidDedicated = CellsContent(0x01, Bytes(13, 0x00), [](int) { return Bytes(9, 0x00); });
    struct Case { const char* what; Bytes content; const MobileInfo* phone; QString row; };
    // The cases with a PLMN expect exactly the row of the cases without one: the extra three bytes
    // shift the records but are not exported. Packet reports stop after the mode, and an unknown
    // format lacks even that.
    const Case cases[] = {
        {"idle", IdleContent(), nullptr, idleRow.join(';')},
        {"idle with PLMN", IdleContent(true), &kLaterPhone, idleRow.join(';')},
        {"dedicated", DedicatedContent(), nullptr, dedicatedRow.join(';')},
        {"dedicated with PLMN", DedicatedContent(true), &kLaterPhone, dedicatedRow.join(';')},
        {"invalid idle", invalidIdle, nullptr, kLead + ";IDLE;" + Stars(23 + 6 * 17)},
        {"invalid dedicated", invalidDedicated, nullptr, kLead + ";DEDICATED;" + Stars(23 + 6 * 17)},
        {"packet", PacketContent(), nullptr, kLead + ";PACKET"},
        {"format 5", {0x05}, nullptr, kLead},
    };
    for (const Case& c : cases) {
        // The same phone goes to decoding and to the export, since both take it as an argument.
        const Cls2G5L1 report = Decoded(c.content, c.phone);
        const QString row = report.FormatToExport(c.phone);
        EXPECT_EQ(row, c.row) << c.what;
        const int columns = row.split(';').size();
        // Formats 0 and 1 fill all 129 columns, format 2 has the three leading fields plus the
        // mode, and other formats just the three.
        if (report.ReportFormat() <= 1)
            EXPECT_EQ(columns, 129) << c.what;
        else
            EXPECT_EQ(columns, report.ReportFormat() == 2 ? 4 : 3) << c.what;
    }
}

TEST(Cls2G5L1, FormatsAndRecordClasses)
{
    // The high nibble of the format byte is ignored.
    Bytes highNibble = DedicatedContent();
    // 0x21 keeps 1 in the low nibble, so the report must still be taken as dedicated.
    highNibble[0] = 0x21;
    const Cls2G5L1 dedicated = Decoded(highNibble);
    EXPECT_EQ(dedicated.ReportFormat(), 1);
    EXPECT_NE(dedicated.ServingAs<Cls2G5L1DedicatedServing>(), nullptr);

    const Cls2G5L1 idle = Decoded(IdleContent());
    const Cls2G5L1 packet = Decoded(PacketContent());
    EXPECT_NE(idle.ServingAs<Cls2G5L1IdleServing>(), nullptr);
    EXPECT_NE(packet.ServingAs<Cls2G5L1PckServing>(), nullptr);
    // Asking for a record class that does not fit the format gives null rather than a wrongly
    // typed record.
    EXPECT_EQ(idle.ServingAs<Cls2G5L1PckServing>(), nullptr);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_NE(idle.NeighbourAs<Cls2G5L1IdleNeighbour>(k), nullptr) << k;
        EXPECT_NE(dedicated.NeighbourAs<Cls2G5L1DedicatedNeighbour>(k), nullptr) << k;
        EXPECT_NE(packet.NeighbourAs<Cls2G5L1PckNeighbour>(k), nullptr) << k;
    }
    EXPECT_EQ(idle.CellSelectionParam(), nullptr);
    EXPECT_EQ(dedicated.CellSelectionParam(), nullptr);
    ASSERT_NE(packet.CellSelectionParam(), nullptr);
    EXPECT_EQ(packet.CellSelectionParam()->PacketTransfertMode(), "TRANSFER");
    // Valid neighbour numbers run from 1 to 6. Both ends and a negative number must give null
    // instead of reaching outside the records.
    for (const Cls2G5L1* report : {&idle, &dedicated, &packet}) {
        EXPECT_EQ(report->Neighbour(0), nullptr);
        EXPECT_EQ(report->Neighbour(7), nullptr);
        EXPECT_EQ(report->Neighbour(-1), nullptr);
    }

    // Formats 3 to 15: kept, announced, no records, a row of the three leading fields.
    for (std::uint8_t format = 3; format <= 15; ++format) {
        // The high nibble is set to 0xF here as well, so the reported format also proves that it
        // was masked off. The content is this single byte, so decoding must not look for length
        // bytes.
        const Cls2G5L1 other = Decoded({static_cast<std::uint8_t>(0xF0 | format)});
        EXPECT_EQ(other.ReportFormat(), format);
        EXPECT_EQ(other.Serving(), nullptr);
        EXPECT_EQ(other.CellSelectionParam(), nullptr);
        for (int k = 0; k <= 7; ++k)
            EXPECT_EQ(other.Neighbour(k), nullptr);
        EXPECT_EQ(other.FormatToExport(), kLead);
    }
}

TEST(Cls2G5L1, LengthBytesPlaceTheRecords)
{
    // S = 19, N = 23: N at item 21, neighbour 1 at item 22, neighbour 2 at item 45.
    const Bytes content = IdleContent();
    // The positions follow from the lengths: item 0 is the format, item 1 is S, the serving block
    // fills 2 to 20, and N is at 2 + 19 = 21. Neighbour 2 then starts at 22 + 23 = 45.
    ASSERT_EQ(content[1], 19);
    ASSERT_EQ(content[21], 23);
    EXPECT_EQ(Bytes(content.begin() + 22, content.begin() + 45), IdleNeighbour(1));
    EXPECT_EQ(Bytes(content.begin() + 45, content.begin() + 68), IdleNeighbour(2));
    const Cls2G5L1 report = Decoded(content);
    EXPECT_EQ(report.NeighbourAs<Cls2G5L1IdleNeighbour>(1)->BCCH(), "61");
    EXPECT_EQ(report.NeighbourAs<Cls2G5L1IdleNeighbour>(2)->BCCH(), "62");

    // Longer blocks than a record reads: the extra bytes are skipped, whatever they hold.
    const Bytes padded = CellsContent(0x00, Concat({kIdleServing, {0xEE, 0xEE}}),
                                      [](int k) { return Concat({IdleNeighbour(k), {0xEE, 0xEE, 0xEE}}); });
    const Cls2G5L1 paddedReport = Decoded(padded);
    EXPECT_EQ(paddedReport.FormatToExport(), report.FormatToExport());

    // The packet blocks follow X and Y, with the selection block longer than it is read.
    const Bytes packet = Concat({{0x02}, Block(Concat({kPckSelection, {0xEE}})), Block(kPckServing), {20},
                                 PckNeighbour(1), PckNeighbour(2), PckNeighbour(3), PckNeighbour(4), PckNeighbour(5),
                                 PckNeighbour(6)});
    const Cls2G5L1 packetReport = Decoded(packet);
    EXPECT_EQ(packetReport.ServingAs<Cls2G5L1PckServing>()->BCCH(), "1023");
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(packetReport.NeighbourAs<Cls2G5L1PckNeighbour>(k)->BCCH(), QString::number(512 + k));

    // Dedicated with the PLMN: S = 16 moves everything three items on.
    const Cls2G5L1 dedicated = Decoded(DedicatedContent(true), &kLaterPhone);
    // The digits are packed low nibble first: 0x32 0xF4 0x51 reads 2 3, 4 F, 1 5. The F is a
    // filler for a two-digit network code, which leaves 234 and 15.
    EXPECT_EQ(dedicated.ServingAs<Cls2G5L1DedicatedServing>()->PLMN(), "234 15");
    // The last neighbour is checked because an error in S or N would move it too. Its ARFCN is
    // 0x03E8 + 6 = 1006.
    EXPECT_EQ(dedicated.NeighbourAs<Cls2G5L1DedicatedNeighbour>(6)->BCCH(), "1006");
}

// Dropping only the last byte makes decoding fail in neighbour 6, after the other records could
// already have been read. The report must still come out empty, with no half-filled set of records
// left behind.
TEST(Cls2G5L1, FrameTooShortLeavesNoReport)
{
    struct Case { const char* what; Bytes content; const MobileInfo* phone; };
    // Works on its own copy of the content and needs at least one byte in it.
    auto oneShort = [](Bytes content) {
        content.pop_back();
        return content;
    };
    const Case cases[] = {
        {"idle", oneShort(IdleContent()), nullptr},
        {"idle with PLMN", oneShort(IdleContent(true)), &kLaterPhone},
        // The phone's version announces PLMNs the records do not carry: they run past the end.
        {"idle, PLMN announced", IdleContent(), &kLaterPhone},
        {"dedicated", oneShort(DedicatedContent()), nullptr},
        {"dedicated with PLMN", oneShort(DedicatedContent(true)), &kLaterPhone},
        {"packet", oneShort(PacketContent()), nullptr},
        {"format byte only", {0x00}, nullptr},
    };
    for (const Case& c : cases) {
        // Declared outside the lambda so that its state can be examined after the error. Decoded()
        // cannot be used here, since it returns nothing when decoding throws.
        Cls2G5L1 report;
        nas_test::ExpectFrameError([&] { report.Decode(L1Frame(c.content), c.phone); }, c.what);
        // 0 is also the number of the idle format, so this check alone does not tell an empty
        // report from an idle one. The null records and the row without a mode do.
        EXPECT_EQ(report.ReportFormat(), 0) << c.what;
        EXPECT_EQ(report.Serving(), nullptr) << c.what;
        EXPECT_EQ(report.Neighbour(1), nullptr) << c.what;
        EXPECT_EQ(report.CellSelectionParam(), nullptr) << c.what;
        // No time stamp was set on this report, so the first field is empty. "IDLE" must be absent
        // although the format reads 0.
        EXPECT_EQ(report.FormatToExport(), ";longitude;latitude") << c.what;
    }
    // An empty content has no format byte.
    Cls2G5L1 empty;
    // Even the format byte is a checked read, so an empty content must raise the frame error
    // instead of passing as format 0.
    nas_test::ExpectFrameError([&] { empty.Decode(L1Frame({})); }, "empty");
}

} // namespace layer1ReportTest
