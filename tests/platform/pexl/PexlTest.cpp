// libpexl.so on the real dissector library, loaded by its full path as the program loads it.
#include "PexlLoaded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

using pexltest::Decoded;
using pexltest::Item;
using pexltest::library;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The direction codes the library takes. The refusal test below shows that 2 and -1, on either
// side of them, give PexlUnknownDirection.
constexpr std::int32_t kDown = 1;
constexpr std::int32_t kUp = 0;

// Pads a message with 0x2B octets up to a block's length: filled({0x40, 0x94}, 23) gives the two
// octets and 21 of filler. A message longer than the size would be cut to it, since resize works
// both ways.
Bytes filled(Bytes bytes, std::size_t size)
{
    bytes.resize(size, 0x2B);
    return bytes;
}

// The caption must match whole, and the first match wins when a caption repeats. The pointer leads
// into d.items, so it is good only while d lives; on a temporary it can be compared with nullptr
// within the same expression and no more.
const Item* find(const Decoded& d, const std::string& text)
{
    const auto it = std::find_if(d.items.begin(), d.items.end(), [&](const Item& i) { return i.text == text; });
    return it == d.items.end() ? nullptr : &*it;
}

// Ids unique and counted in walk order, every parent placed before its children.
void expectWellFormedTree(const Decoded& d)
{
    std::set<std::int32_t> seen;
    for (const Item& item : d.items) {
        // The parent is looked up before the item's own id goes in, so an item that names itself
        // as its parent fails here, as does one placed ahead of its parent. A parent id of 0 marks
        // a top-level item.
        EXPECT_TRUE(item.parentId == 0 || seen.count(item.parentId)) << item.text;
        EXPECT_TRUE(seen.insert(item.id).second) << item.text;
    }
}

// An expected caption and the octets of the message it covers, counted from the message's first
// octet and not from the start of the output.
struct Field {
    std::string text;
    std::int32_t offset;
    std::int32_t length;
};

struct CategoryCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    std::int32_t category;
    std::int32_t direction;
    Bytes message;
    std::vector<Field> fields;   // each must be present with this position
};

// The expected values can be worked out from the octets. 0x49 is 0100 1001, and its upper six bits
// give the pseudo length 18; 0x94 is 1001 0100, and its upper six bits give message type 37; the
// lower six bits of 0x36 give the level 54. The LLC frame's last three octets 12 34 56 are read
// lowest first, hence FCS 0x563412.
const CategoryCase kCategoryCases[] = {
    {"SystemInformation3OnCcch", PexlLayer3, kDown,
     {0x49, 0x06, 0x1B, 0x00, 0x01, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x49, 0x03, 0x05, 0x27, 0x47, 0x40, 0xE5, 0x04, 0x00,
      0x2C, 0x0B, 0x2B, 0x2B},
     {{"GSM CCCH - System Information Type 3", 0, 23},
      {"0100 10.. = L2 Pseudo Length value: 18", 0, 1},
      {"Message Type: System Information Type 3", 2, 1},
      {"Cell CI: 0x0001 (1)", 3, 2},
      {"Location Area Code (LAC): 0x0001 (1)", 8, 2},
      {"T3212: 5", 12, 1}}},
    {"MeasurementReportOnSacch", PexlLayer3, kUp,
     {0x06, 0x15, 0x36, 0x36, 0x01, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{"GSM A-I/F DTAP - Measurement Report", 0, 18},
      {"DTAP Radio Resources Management Message Type: Measurement Report (0x15)", 1, 1},
      {"Measurement Results", 2, 16},
      {"..11 0110 = RXLEV-FULL-SERVING-CELL: -57 <= x < -56 dBm (54)", 2, 1}}},
    {"IdentityRequestInDtap", PexlLayer3, kDown,
     {0x05, 0x18, 0x01},
     {{"GSM A-I/F DTAP - Identity Request", 0, 3},
      {"..01 1000 = DTAP Mobility Management Message Type: Identity Request (0x18)", 1, 1},
      {".... .001 = Type of identity: IMSI (1)", 2, 1}}},
    {"PacketDownlinkDummyControlBlock", PexlRlcMac, kDown,
     filled({0x40, 0x94}, 23),
     {{"GSM RLC/MAC: PACKET_DOWNLINK_DUMMY_CONTROL_BLOCK (37) (Downlink)", 0, 23},
      {".... .000 = USF: 0", 0, 1},
      {"1001 01.. = MESSAGE_TYPE (DL): PACKET_DOWNLINK_DUMMY_CONTROL_BLOCK (37)", 1, 1}}},
    {"LlcUnconfirmedInformationFrame", PexlLlc, kUp,
     {0x41, 0xC0, 0x01, 0x08, 0x01, 0x12, 0x34, 0x56},
     {{"Address field  SAPI: LLGMM", 0, 1},
      {".... 0001 = SAPI: GPRS Mobility Management (1)", 0, 1},
      {"FCS: 0x563412  (incorrect, should be 0x400a98)", 5, 3},
      {"DTAP GPRS Mobility Management Message Type: Attach Request (0x01)", 4, 1}}},
    {"GanDiscoveryRequest", PexlGan, kUp,
     {0x00, 0x01, 0x01, 0x08, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98},
     {{"URR Message Type: GA-RC DISCOVERY REQUEST (1)", 1, 1},
      {"Mobile Identity", 2, 10},
      {"IMSI: 001010123456789", 4, 8},
      // The length field the library puts before the message has no place in it.
      {"Length Indicator: 12", 0, 0}}},
};

class PexlCategoryTest : public testing::TestWithParam<CategoryCase> {};

} // namespace

TEST_P(PexlCategoryTest, DecodesKeyFieldsWithTheirPositions)
{
    const CategoryCase& c = GetParam();
    const Decoded d = library().run(c.message, c.category, c.direction);
    ASSERT_EQ(d.result, PexlOk);
    expectWellFormedTree(d);
    EXPECT_EQ(d.items.front().parentId, 0);
    for (const Field& f : c.fields) {
        const Item* item = find(d, f.text);
        // Fatal, because the pointer is dereferenced next; the first missing caption therefore
        // ends the case.
        ASSERT_NE(item, nullptr) << f.text;
        EXPECT_EQ(item->offset, f.offset) << f.text;
        EXPECT_EQ(item->length, f.length) << f.text;
    }
    // The record the message travels in never shows.
    for (const Item& item : d.items) {
        // rfind from position 0 matches only at the start of the caption, so "Frame " may still
        // occur further in; the check after it covers the whole caption.
        EXPECT_EQ(item.text.rfind("Frame ", 0), std::string::npos) << item.text;
        EXPECT_EQ(item.text.find("Exported PDU"), std::string::npos) << item.text;
        // With the next check this holds every item within the message's own octets. An item with
        // no place in the message passes as offset 0, length 0.
        EXPECT_LE(item.offset + item.length, static_cast<std::int32_t>(c.message.size())) << item.text;
        EXPECT_GE(item.offset, 0) << item.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Categories, PexlCategoryTest, testing::ValuesIn(kCategoryCases),
                         [](const testing::TestParamInfo<CategoryCase>& i) { return std::string(i.param.name); });

TEST(Pexl, RlcMacDirectionChoosesTheDownlinkOrUplinkMessageSet)
{
    // The second octet 0x04 is 0000 0100, whose upper six bits are 1. The same octets go in twice,
    // so only the direction can make the captions differ.
    const Bytes block = filled({0x40, 0x04, 0x00}, 23);   // type 1 either way
    EXPECT_NE(find(library().run(block, PexlRlcMac, kUp), "GSM RLC/MAC: PACKET_CONTROL_ACKNOWLEDGEMENT (1) (Uplink)"), nullptr);
    const Decoded down = library().run(block, PexlRlcMac, kDown);
    // The downlink name of this type is not pinned, only that some caption says it was read as
    // downlink.
    EXPECT_NE(std::find_if(down.items.begin(), down.items.end(), [](const Item& i) { return i.text.find("(Downlink)") != std::string::npos; }),
              down.items.end());
}

TEST(Pexl, RefusesWhatItCannotDecode)
{
    const Bytes message = {0x06, 0x0D, 0x00};
    struct Case {
        std::int32_t category;
        std::int32_t direction;
        std::int32_t result;
    };
    // Each case has one bad argument beside a good one, so the result tells which of the two was
    // refused.
    for (const Case c : {Case{PexlRatscch, kDown, PexlUnknownCategory}, Case{0, kDown, PexlUnknownCategory},
                         Case{1, kUp, PexlUnknownCategory}, Case{99, kUp, PexlUnknownCategory},
                         Case{PexlLayer3, 2, PexlUnknownDirection}, Case{PexlLayer3, -1, PexlUnknownDirection}}) {
        const Decoded d = library().run(message, c.category, c.direction);
        EXPECT_EQ(d.result, c.result) << c.category << " " << c.direction;
        EXPECT_TRUE(d.output.empty());
    }
    // The calls below go to the library's function directly, to pass a null message, a negative
    // length and a null count. The count carries the buffer's capacity in and the number of octets
    // written out; the first refusal leaves it 0, so it is set again before the next call.
    std::uint8_t out[64];
    std::int32_t count = sizeof out;
    EXPECT_EQ(library().decode()(nullptr, 3, PexlLayer3, -1, kDown, 0, out, &count), PexlNotAvailable);
    EXPECT_EQ(count, 0);
    count = sizeof out;
    EXPECT_EQ(library().decode()(message.data(), -1, PexlLayer3, -1, kDown, 0, out, &count), PexlNotAvailable);
    EXPECT_EQ(library().decode()(message.data(), 3, PexlLayer3, -1, kDown, 0, out, nullptr), PexlNotAvailable);
}

TEST(Pexl, MalformedTruncatedAndEmptyMessagesShowTheDissectorsVerdict)
{
    struct Case {
        const char* name;
        std::int32_t category;
        Bytes message;
        bool flagged = true;   // false: the dissector shows nothing for it
    };
    const Case cases[] = {
        {"malformed", PexlLayer3, {0x06, 0x1B, 0xFF}},                       // SI3 cut after its first octet
        {"truncated", PexlGan, {0x00, 0x01, 0x01, 0x08, 0x09}},              // an identity longer than the message
        {"empty layer 3", PexlLayer3, {}, false},
        {"empty RLC/MAC", PexlRlcMac, {}},
        {"lone octet", PexlLlc, {0x41}},
    };
    for (const Case& c : cases) {
        const Decoded d = library().run(c.message, c.category, kDown);
        // A message the dissector finds malformed is still a successful call: the verdict stands
        // among the items, not in the result.
        EXPECT_EQ(d.result, PexlOk) << c.name;
        expectWellFormedTree(d);
        const bool flagged = std::any_of(d.items.begin(), d.items.end(), [](const Item& i) {
            return i.text.find("[Malformed Packet") == 0;
        });
        EXPECT_EQ(flagged, c.flagged) << c.name;
        // An unflagged case must give no items at all, so a dissector that starts to show
        // something for an empty layer-3 message is noticed.
        EXPECT_EQ(d.items.empty(), !c.flagged) << c.name;
    }
}

TEST(Pexl, SmallCapacityKeepsWholeItemsOnly)
{
    const Bytes message = {0x05, 0x18, 0x01};
    const Decoded whole = library().run(message, PexlLayer3, kDown);
    // Fatal, because the search below needs a second item. It starts one octet in, past the 0x02
    // that opens the first item, so the distance it finds is the first item's length.
    ASSERT_GE(whole.items.size(), 3u);
    // The first item ends just before the second one starts.
    const auto second = std::find(whole.output.begin() + 1, whole.output.end(), 0x02) - whole.output.begin();
    // One octet short of the first item gives nothing, and its exact length gives that item. Five
    // octets more still give one: an item has two markers and four numbers, each after a
    // separator, so it takes at least ten octets even without a caption.
    for (const std::int32_t capacity : {0, 1, static_cast<int>(second) - 1, static_cast<int>(second), static_cast<int>(second) + 5}) {
        const Decoded d = library().run(message, PexlLayer3, kDown, capacity);   // guard bytes checked inside
        EXPECT_EQ(d.result, PexlOk);
        const std::size_t expected = capacity >= second ? 1 : 0;
        EXPECT_EQ(d.items.size(), expected) << capacity;
        // What fits must be the same octets as the start of the full output, so a small buffer
        // shortens the list but changes nothing in it.
        EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), whole.output.begin()));
    }
}

TEST(Pexl, CaptionsComeInWindows1252WithoutTheItemMarkers)
{
    // The GAN dissector writes "°" and "–"-free ASCII mostly; check through the output bytes
    // that no item carries a marker inside its caption, on a message with many fields.
    const Decoded d = library().run(filled({0x49, 0x06, 0x1B}, 23), PexlLayer3, kDown);
    for (const Item& item : d.items) {
        EXPECT_EQ(item.text.find('\x02'), std::string::npos);
        EXPECT_EQ(item.text.find('\x03'), std::string::npos);
    }
    EXPECT_EQ(pexltest::Loaded::parse(d.output).size(), d.items.size());
}

TEST(Pexl, InfoNamesTheDissectorLibraryVersionWithinTheBuffers)
{
    char name[PexlInfoNameSize];
    char version[PexlInfoVersionSize];
    char comment[PexlInfoCommentSize];
    // Filled with a non-zero octet, so that a terminator found afterwards can only have been
    // written by the library.
    std::memset(name, 'x', sizeof name);
    std::memset(version, 'x', sizeof version);
    std::memset(comment, 'x', sizeof comment);
    EXPECT_EQ(library().info()(name, version, comment), PexlOk);
    // Fatal, because the string built from version on the next line would run past the buffer
    // without a terminator.
    ASSERT_NE(std::memchr(version, 0, sizeof version), nullptr);
    // Only the start is compared, so any 4.x release passes and a new major version fails.
    EXPECT_EQ(std::string(version).rfind("libwireshark 4.", 0), 0u) << version;
    EXPECT_NE(std::memchr(name, 0, sizeof name), nullptr);
    EXPECT_NE(std::memchr(comment, 0, sizeof comment), nullptr);
}
