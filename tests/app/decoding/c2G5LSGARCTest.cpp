/*
 * Checks how a layer-state frame of subtype 9 is decoded into a state, a serving cell and two
 * addresses, and how these appear in the getters and the export row. Contents are built from a
 * fixed 14-byte cell part followed by two length-prefixed address elements, the controller first
 * and the gateway second. Most tests patch single bytes of that content by offset, decode it into
 * a new report and compare texts, so moving a byte of the cell part breaks them. The last tests
 * feed damaged contents and expect an earlier result to survive a refused frame.
 */
#include "c2G5LSGARC.h"
#include "GprsLayerStateTestSupport.h"

namespace c2G5LSGARCTest {

using namespace nas_test;

namespace {

// Registered; NCC 3, BCC 5; BCCH 1000; cell 8000; PLMN 234-15; LAC 7000; TCP port 14001.
const Bytes kCell = {0x82, 0x01, 0x1D, 0x03, 0xE8, 0x1F, 0x40, 0x32, 0xF4, 0x51, 0x1B, 0x58, 0x36, 0xB1};

// An address element: its length, the type byte and the address bytes.
Bytes Element(std::uint8_t type, const Bytes& address)
{
    // The length counts the type byte as well: four address bytes give 5. It has to fit in one
    // byte, so an address may have at most 254 bytes.
    return Concat({{static_cast<std::uint8_t>(address.size() + 1), type}, address});
}

Bytes Name(const char* text)
{
    // The terminating zero is left out, because the element's length alone marks the end of the
    // text.
    return Bytes(text, text + std::strlen(text));
}

// Has to stay below kCell: objects at namespace scope in one file are initialised in the order of
// their definition, and this one copies kCell.
const Bytes kValid = Concat({kCell, Element(0x10, Name("ganc.op.example")), Element(0x00, {192, 168, 1, 20})});

// No time stamp is set here, which is why the rows expected from these reports begin with an empty
// field. An error raised by Decode leaves this function and fails the calling test.
c2G5LSGARC Decoded(const Bytes& content)
{
    c2G5LSGARC report;
    report.Decode(TraceFrame(2, 9, content));
    return report;
}

} // namespace

TEST(c2G5LSGARC, WholeRows)
{
    c2G5LSGARC report = Decoded(kValid);
    report.setTimeStamp("01:02:03'045");
    EXPECT_EQ(report.TraceName(), "SubType29");
    EXPECT_EQ(report.ExportFileName(), "LS_GARC");
    EXPECT_EQ(report.TraceColumnHeader(), "Timestamp;longitude;latitude;State;BCCH;NCC;BCC;Cell Id;MCC;MNC;LAC;"
                                          "TCP port;GANC address;Secure gateway address");
    EXPECT_EQ(report.FormatToExport(), "01:02:03'045;longitude;latitude;REGISTERED;1000;3;5;8000;234;15;7000;14001;"
                                       "ganc.op.example;192.168.1.20");
    EXPECT_EQ(report.BSIC(), "3.5");
    EXPECT_EQ(report.PLMN().MCC(), "234");

    EXPECT_EQ(c2G5LSGARC().FormatToExport(), ";longitude;latitude;NULL;***;***;***;***;***;***;***;***;***;***");
}

TEST(c2G5LSGARC, NothingFollowsWhenByteOneIsZero)
{
    // Bit 7 of byte 0 is set, so the cell getters show values, and these are zero or empty because
    // nothing was read into them. MCC and MNC stay "***", since the PLMN was not decoded either.
    const c2G5LSGARC valid = Decoded({0x82, 0x00, 0xFF, 0xFF}); // what follows is not read
    EXPECT_EQ(valid.State(), "REGISTERED");
    EXPECT_EQ(valid.BCCH(), "0");
    EXPECT_EQ(valid.BSIC(), "0.0");
    EXPECT_EQ(valid.GANCAddress(), "");
    EXPECT_EQ(valid.FormatToExport(), ";longitude;latitude;REGISTERED;0;0;0;0;***;***;0;0;;");

    // 0x03 has bit 7 clear, so the cell fields are masked, while the low two bits still give the
    // state.
    const c2G5LSGARC invalid = Decoded({0x03, 0x00});
    EXPECT_EQ(invalid.FormatToExport(), ";longitude;latitude;DEREGISTERED;***;***;***;***;***;***;***;***;***;***");
}

TEST(c2G5LSGARC, CellValidFlagGatesEveryCellGetter)
{
    Bytes content = kValid;
    // 0x01 clears bit 7 and selects SCAN. Byte 1 is still 1, so the rest of the content is decoded
    // and only hidden by the getters.
    content[0] = 0x01;
    const c2G5LSGARC scan = Decoded(content);
    EXPECT_EQ(scan.State(), "SCAN");
    for (const QString& getter : {scan.NCC(), scan.BCC(), scan.BSIC(), scan.BCCH(), scan.CellID(), scan.LAC(),
                                  scan.TCPport(), scan.GANCAddress(), scan.SecureGatewayAddress()})
        EXPECT_EQ(getter, "***");
    // The PLMN is its own record and shows what was decoded.
    EXPECT_EQ(scan.FormatToExport(), ";longitude;latitude;SCAN;***;***;***;***;234;15;***;***;***;***");
}

TEST(c2G5LSGARC, StatusAndColourCodes)
{
    struct Case { std::uint8_t status; std::uint8_t colour; const char* state; const char* ncc; const char* bcc; const char* bsic; };
    // The low two bits of the status choose the state and bit 7 unmasks the cell: 0xFE ends in
    // binary 10, hence REGISTERED. In the colour byte bits 5-3 are the NCC and bits 2-0 the BCC,
    // so 0xC8 gives 1 and 0.
    const Case cases[] = {
        {0x80, 0x1D, "NULL", "3", "5", "3.5"},         {0x81, 0x00, "SCAN", "0", "0", "0.0"},
        {0x82, 0x3F, "REGISTERED", "7", "7", "7.7"},   {0x83, 0xC8, "DEREGISTERED", "1", "0", "1.0"}, // bits 7-6 not used
        {0xFE, 0x07, "REGISTERED", "0", "7", "0.7"},   {0x7C, 0x1D, "NULL", "***", "***", "***"},
    };
    for (const Case& c : cases) {
        Bytes content = kValid;
        content[0] = c.status;
        content[2] = c.colour;
        const c2G5LSGARC report = Decoded(content);
        EXPECT_EQ(report.State(), c.state) << int{c.status};
        EXPECT_EQ(report.NCC(), c.ncc) << int{c.colour};
        EXPECT_EQ(report.BCC(), c.bcc) << int{c.colour};
        EXPECT_EQ(report.BSIC(), c.bsic) << int{c.colour};
    }
}

TEST(c2G5LSGARC, NumbersAreUnsignedBigEndian)
{
    Bytes content = kValid;
    // These are both bytes of BCCH, cell id, LAC and TCP port; bytes 7 to 9 hold the PLMN and are
    // left alone. A signed 16-bit read would show -1 instead of 65535.
    for (std::size_t at : {3u, 4u, 5u, 6u, 10u, 11u, 12u, 13u})
        content[at] = 0xFF;
    const c2G5LSGARC report = Decoded(content);
    for (const QString& number : {report.BCCH(), report.CellID(), report.LAC(), report.TCPport()})
        EXPECT_EQ(number, "65535");
}

TEST(c2G5LSGARC, AddressTexts)
{
    struct Case { std::uint8_t type; Bytes address; QString text; };
    const Case cases[] = {
        {0x10, Name("gw.example"), "gw.example"},
        {0xFF, Name("a b"), "a b"},                       // any type with bit 4 is a name
        {0x00, {192, 168, 1, 20}, "192.168.1.20"},
        {0xEF, {10, 0, 0, 1}, "10.0.0.1"},                // bit 4 clear: numbers
        {0x00, {0}, "0"},
        {0x00, {255, 255, 255, 255, 0, 1}, "255.255.255.255.0.1"},
        {0x10, {}, ""},                                   // a length of 1: the type alone
        {0x00, {}, ""},
        {0x10, {0x80, 'x', 0xE9, 0x9F}, QStringLiteral("\u20ACx\u00E9\u0178")}, // Windows-1252
    };
    for (const Case& c : cases) {
        // Each case is tried in both positions. Here the fixed gateway behind it also proves that
        // the decoder stepped over the whole controller element.
        const c2G5LSGARC asController = Decoded(Concat({kCell, Element(c.type, c.address), Element(0x00, {1, 2, 3, 4})}));
        EXPECT_EQ(asController.GANCAddress(), c.text) << int{c.type};
        EXPECT_EQ(asController.SecureGatewayAddress(), "1.2.3.4") << int{c.type};
        const c2G5LSGARC asGateway = Decoded(Concat({kCell, Element(0x10, Name("c")), Element(c.type, c.address)}));
        EXPECT_EQ(asGateway.SecureGatewayAddress(), c.text) << int{c.type};
    }
}

TEST(c2G5LSGARC, GatewayElementStartsRightAfterTheControllerElement)
{
    // With n = 3 the length byte is 4 and the gateway element starts at 14 + 1 + 4 = 19. At 253
    // the length byte is 254, which would be negative if read as signed.
    for (std::size_t n : {0u, 1u, 3u, 40u, 253u}) {
        const Bytes controller(n, 7);
        const c2G5LSGARC report = Decoded(Concat({kCell, Element(0x00, controller), Element(0x10, Name("sg"))}));
        // Each address byte prints as one "7" between dots, so counting that digit gives the
        // number of bytes decoded.
        EXPECT_EQ(report.GANCAddress().count(QLatin1Char('7')), static_cast<qsizetype>(n)) << n;
        EXPECT_EQ(report.SecureGatewayAddress(), "sg") << n;
    }
    // An element of length 0 holds nothing, not even a type byte.
    const c2G5LSGARC empty = Decoded(Concat({kCell, {0}, Element(0x10, Name("sg"))}));
    EXPECT_EQ(empty.GANCAddress(), "");
    EXPECT_EQ(empty.SecureGatewayAddress(), "sg");
    // A zero length still takes up its own byte, so the second zero is the gateway's length and
    // both addresses end up empty.
    const c2G5LSGARC bothEmpty = Decoded(Concat({kCell, {0, 0}}));
    EXPECT_EQ(bothEmpty.FormatToExport(), ";longitude;latitude;REGISTERED;1000;3;5;8000;234;15;7000;14001;;");
}

TEST(c2G5LSGARC, NamesAreQuotedInTheExport)
{
    const c2G5LSGARC report = Decoded(Concat({kCell, Element(0x10, Name("a;b")), Element(0x10, Name("say \"hi\""))}));
    EXPECT_EQ(report.GANCAddress(), "a;b");
    // Only the export quotes: the semicolon would otherwise split the field in two, and quotes
    // inside a name are doubled. The getter above returns the plain text.
    EXPECT_TRUE(report.FormatToExport().endsWith(";14001;\"a;b\";\"say \"\"hi\"\"\"")) << report.FormatToExport().toStdString();
}

TEST(c2G5LSGARC, LengthsPastTheEndDropTheFrame)
{
    // A good result is decoded first, so that a partial overwrite by a refused frame would change
    // the row.
    c2G5LSGARC report = Decoded(kValid);
    const QString row = report.FormatToExport();
    const Bytes gateway = Element(0x00, {192, 168, 1, 20});
    // The length announces 40 bytes, but only 12 follow: the type, five letters and the six-byte
    // gateway element.
    const Bytes controllerTooLong = Concat({kCell, {40, 0x10}, Name("short"), gateway});
    Bytes gatewayTooLong = Concat({kCell, Element(0x10, Name("c")), gateway});
    // Indexes the gateway's length byte, six from the end. Raising it from 5 to 6 runs exactly one
    // byte past the content, the smallest possible overrun.
    gatewayTooLong[gatewayTooLong.size() - gateway.size()] = 6;
    for (const Bytes& content : {controllerTooLong, gatewayTooLong}) {
        ExpectFrameError([&] { report.Decode(TraceFrame(2, 9, content)); }, "element past the end");
        EXPECT_EQ(report.FormatToExport(), row);
    }
}

TEST(c2G5LSGARC, ShortFramesAreRefusedWhole)
{
    // kValid has 14 + 17 + 6 = 37 bytes and its gateway element ends on the last one, so cutting
    // even a single byte leaves that element short.
    gprs_test::ExpectTruncationsRefused<c2G5LSGARC>(9, kValid);
}

TEST(c2G5LSGARC, RandomFramesNeverFault)
{
    EXPECT_GT(gprs_test::FuzzWholeOrUntouched<c2G5LSGARC>(9, kValid, 48), 100);
}

} // namespace c2G5LSGARCTest
