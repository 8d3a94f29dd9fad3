/*
 * Checks how ClsNASSM decodes a type 2, subtype 7 trace frame into a list of PDP contexts. The
 * content is a count followed by records with a length in front; a record holds identity, type,
 * address, three QoS profiles and an APN, the last five or fewer of which may be empty. Header and
 * row grow with the list: three leading columns plus 57 for each context. If a record cannot be
 * read to its end, Decode raises and none of the contexts are kept.
 */
#include "ClsNASSM.h"
#include "NasTestSupport.h"

namespace nasSmTest {

using namespace nas_test;

namespace {

const Bytes kQosExample = {0x23, 0x92, 0x1F, 0x73, 0x96, 0x40, 0x40, 0x74, 0x4B, 0x40, 0x40};
// Unlike in kQosExample, the four bit rates differ here, so a mix-up shows. The octets hold both
// maximum rates (0x21, 0x22) before both guaranteed ones (0x41, 0x42), while the row pairs them by
// direction: 33;65;34;66.
const Bytes kQosDistinct = {0x2B, 0x6A, 0x11, 0x8E, 0x99, 0x21, 0x22, 0xA9, 0xDD, 0x41, 0x42};
// The first octet, 0x23, splits into delay class 4 and reliability class 3; the second, 0x92, into
// peak throughput 9 and precedence class 2.
const char* const kExampleRow = "4;3;2;3;31;9;2;3;150;4;64;64;64;64;7;18;3";
const char* const kDistinctRow = "5;3;2;4;17;6;1;6;153;9;33;65;34;66;10;55;1";
// An absent profile shows zeros, except for the traffic class in fourth place, which is empty.
const char* const kBlankRow = "0;0;0;;0;0;0;0;0;0;0;0;0;0;0;0;0";

// NSAPI 5 active, IP, priority 2, 10.0.0.1, all three profiles (the minimal one with a
// length of 12: one octet more than the profile reads), APN "internet".
const Bytes kFirst = Concat({{0x2B, 0x22, 0x04, 10, 0, 0, 1, 11}, kQosExample, {12}, kQosDistinct, {0xEE, 11},
                             kQosExample, {8, 'i', 'n', 't', 'e', 'r', 'n', 'e', 't'}});
// NSAPI 15, state code 5, PDP type 0, priority 7, no address, no profiles, no APN.
const Bytes kSecond = {0x7D, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};

// The length includes the padding, so a decoder finds the next record only if it advances by the
// length and not by what it has read.
Bytes Record(const Bytes& record, int padding = 0)
{
    Bytes withLength = {static_cast<std::uint8_t>(record.size() + static_cast<std::size_t>(padding))};
    withLength.insert(withLength.end(), record.begin(), record.end());
    withLength.insert(withLength.end(), static_cast<std::size_t>(padding), 0x99);
    return withLength;
}

// These constants are filled at start-up in the order they are defined, so this one must stay
// below the two records it copies.
const Bytes kTwoContexts = Concat({{0xF2}, Record(kFirst, 3), Record(kSecond)});

// Builds the expected 57 columns of context i, counted from 1: six of its own and 17 for each of
// the three profiles.
QString ContextHeader(int i)
{
    const QString prefix = QStringLiteral("[PDP%1]").arg(i);
    QStringList columns;
    for (const char* name : {" NSAPI", " SM state", " PDP Type number", " Radio priority", " IP address", " APN"})
        columns << prefix + name;
    for (const char* group : {" QOS Required:", " QOS Minimal:", " QOS Negotiated:"})
        for (const char* name : {"Delay Class", "Reliability Class", "Precedence Class", "Traffic Class",
                                 "Mean Throughput", "Peak Throughput", "Delivery Order", "Delivery Of Err. SDU",
                                 "Max SDU Size", "SDU Err Radio", "UL Max Bit Rate", "UL Guaranteed Bit Rate",
                                 "DL Max Bit Rate", "DL Guaranteed Bit Rate", "Residual BER", "Transfer Delay",
                                 "Traffic Handling Priority"})
            columns << prefix + group + name;
    return columns.join(';');
}

ClsNASSM Decoded(const Bytes& content)
{
    ClsNASSM sm;
    sm.Decode(TraceFrame(2, 7, content));
    return sm;
}

} // namespace

TEST(ClsNASSM, WholeRowsOfTwoContexts)
{
    ClsNASSM sm = Decoded(kTwoContexts);
    sm.setTimeStamp("4321");
    EXPECT_EQ(sm.TraceName(), "SubType27");
    EXPECT_EQ(sm.ExportFileName(), "LS_SM");
    ASSERT_EQ(sm.count(), 2);

    const ClsPdpContext& first = sm.PDPContext()[0];
    EXPECT_EQ(first.Nsapi(), 5);
    EXPECT_EQ(first.SMState(), "active");
    EXPECT_EQ(first.RadioPriority(), 2);
    EXPECT_EQ(first.PDPTypeNumber(), "IP address");
    EXPECT_EQ(first.IPAddress(), " 10. 0. 0. 1");
    EXPECT_EQ(first.IPAddress().size(), 12);
    EXPECT_EQ(first.APN(), "internet");
    EXPECT_EQ(first.MinimalQOS().MaxSDUSize(), 153);
    const ClsPdpContext& second = sm.PDPContext()[1];
    EXPECT_EQ(second.Nsapi(), 15);
    EXPECT_EQ(second.SMState(), "");
    EXPECT_EQ(second.PDPTypeNumber(), "");
    EXPECT_EQ(second.RadioPriority(), 7);
    EXPECT_EQ(second.IPAddress(), "");
    EXPECT_EQ(second.APN(), "");

    EXPECT_EQ(sm.TraceColumnHeader(), "Timestamp;longitude;latitude;" + ContextHeader(1) + ";" + ContextHeader(2));
    const QString row = sm.FormatToExport();
    // The minimal profile differs from the other two, so reading it in the wrong place shows. The
    // second context has neither state text nor type text, but its empty fields must stay so that
    // the columns line up.
    EXPECT_EQ(row, QStringLiteral("4321;longitude;latitude;5;active;IP address;2; 10. 0. 0. 1;internet;%1;%2;%1;"
                                  "15;;;7;;;%3;%3;%3")
                       .arg(kExampleRow, kDistinctRow, kBlankRow));
    EXPECT_EQ(row.split(';').size(), 3 + 2 * 57);
    EXPECT_EQ(sm.TraceColumnHeader().split(';').size(), 3 + 2 * 57);
}

TEST(ClsNASSM, ContextTexts)
{
    // The PDP type is the top three bits of its octet: 0x20 is 1, IP, and 0x40 is 2, PPP; other
    // values give an empty text. The address is printed for whatever number of octets arrives, a
    // space before each number, so a single 0 becomes " 0".
    struct Case { std::uint8_t identity, type; Bytes address; const char* state; const char* pdpType; const char* ip; };
    const Case cases[] = {
        {0x00, 0x00, {}, "inactive", "", ""},
        {0x01, 0x20, {192, 168, 1, 20}, "active pending", "IP address", " 192. 168. 1. 20"},
        {0x02, 0x40, {0}, "inactive pending", "PPP address", " 0"},
        {0x03, 0x60, {255, 255}, "active", "", " 255. 255"},
        {0x86, 0x9F, {}, "", "", ""}, // bit 7 of the identity and bit 4 of the type byte are not used
    };
    for (const Case& c : cases) {
        // The four closing zeros are the lengths of the three profiles and the APN, all absent.
        const Bytes record = Concat({{c.identity, c.type, static_cast<std::uint8_t>(c.address.size())}, c.address,
                                     {0, 0, 0, 0}});
        const ClsNASSM sm = Decoded(Concat({{0x01}, Record(record)}));
        ASSERT_EQ(sm.count(), 1);
        const ClsPdpContext& context = sm.PDPContext()[0];
        EXPECT_EQ(context.SMState(), c.state) << int{c.identity};
        EXPECT_EQ(context.PDPTypeNumber(), c.pdpType) << int{c.type};
        EXPECT_EQ(context.IPAddress(), c.ip);
    }
    EXPECT_EQ(QString(" 192. 168. 1. 20").size(), 16);
}

TEST(ClsNASSM, ApnIsWindows1252AndQuotedWhenItHoldsASeparator)
{
    const Bytes record = {0x08, 0x20, 0x00, 0x00, 0x00, 0x00, 6, 'w', 0x80, 0xE9, ';', 'b', '"'};
    const ClsNASSM sm = Decoded(Concat({{0x01}, Record(record)}));
    EXPECT_EQ(sm.PDPContext()[0].APN(), QString::fromUtf8("w€é;b\""));
    // The accessor returns the APN as it is, while the row wraps it in quotes and doubles the
    // quote inside. Splitting such a row at semicolons would give one column too many.
    EXPECT_EQ(sm.FormatToExport(),
              QString::fromUtf8(";longitude;latitude;1;inactive;IP address;0;;\"w€é;b\"\"\";%1;%1;%1").arg(kBlankRow));
}

TEST(ClsNASSM, NoContexts)
{
    ClsNASSM sm = Decoded({0xF0});
    sm.setTimeStamp("7");
    EXPECT_EQ(sm.count(), 0);
    EXPECT_EQ(sm.TraceColumnHeader(), "Timestamp;longitude;latitude");
    EXPECT_EQ(sm.FormatToExport(), "7;longitude;latitude");
}

TEST(ClsNASSM, ShortFramesAndLengthsPastTheEndRaiseAndLeaveNothing)
{
    std::vector<std::pair<std::string, Bytes>> bad;
    for (std::size_t n = 0; n < kTwoContexts.size(); ++n)
        bad.emplace_back("cut to " + std::to_string(n),
                         Bytes(kTwoContexts.begin(), kTwoContexts.begin() + static_cast<std::ptrdiff_t>(n)));
    Bytes longLast = kTwoContexts;
    // The index skips the count, the first length octet, the first record and its three padding
    // octets, which lands on the length of the second record: 7 becomes 8.
    longLast[1 + 1 + kFirst.size() + 3] += 1; // the second record claims one octet more than the frame holds
    bad.emplace_back("last record length past the end", longLast);
    bad.emplace_back("one more context than records", Concat({{0x03}, Record(kFirst), Record(kSecond)}));
    Bytes apnPastEnd = Concat({{0x01}, Record(kSecond)});
    apnPastEnd.back() = 1; // APN length 1 inside a record that ends there
    bad.emplace_back("APN length past the end", apnPastEnd);

    for (const auto& [what, content] : bad) {
        ClsNASSM sm;
        const Bytes& frame = content; // clang 14 cannot capture a structured binding in a lambda
        ExpectFrameError([&] { sm.Decode(TraceFrame(2, 7, frame)); }, what);
        // In many of the cuts the first record is complete, yet it must not stay in the list when
        // a later one fails.
        EXPECT_EQ(sm.count(), 0) << what;
        EXPECT_EQ(sm.TraceColumnHeader(), "Timestamp;longitude;latitude") << what;
    }
}

TEST(ClsNASSM, RandomFramesNeverFault)
{
    FuzzFrames(2, 7, kTwoContexts, 160, [](const ClsFrame& frame) {
        ClsNASSM sm;
        sm.Decode(frame);
        const QString header = sm.TraceColumnHeader();
        // Only the header is counted, since a random APN may bring semicolons of its own into the
        // row. The row is still built, to show that it does not fail on odd contents.
        EXPECT_EQ(header.count(';'), 2 + 57 * sm.count());
        (void)sm.FormatToExport();
    });
}

} // namespace nasSmTest
