// The function tree: grouping by association, CDC union, audio header and WHCM union; terminal
// adapters expanded per mode; the configuration each child sees; and hostile descriptors.
#include "BusFixture.h"

namespace bustest {
namespace {

using Children = std::vector<std::vector<int>>; // per child: the interface numbers of its descriptor

// Endpoint addresses follow from the interface number, so two data interfaces never share one:
// interface 1 gets 0x83 in and 0x04 out, interface 2 gets 0x85 and 0x06. Alternate settings of one
// interface keep the same pair.
usbsim::InterfaceInfo data(std::uint8_t number, std::uint8_t alternate = 0)
{
    usbsim::InterfaceInfo i = interface(number, 0x0A, 0, 0, {}, {bulk(std::uint8_t(0x81 + 2 * number)), bulk(std::uint8_t(2 + 2 * number))});
    i.alternate = alternate;
    return i;
}
// Transfer type 0x03 is interrupt; the direction comes from the caller's address, which needs bit
// 0x80 set for an IN endpoint.
usbsim::EndpointInfo interruptIn(std::uint8_t address) { return {address, 0x03, 16, 10, {}}; }

class FunctionTreeTest : public BusTest {
protected:
    // The children's interface numbers, each checked for a configuration without association
    // descriptors whose bNumInterfaces counts its function's nodes.
    Children childInterfaces(PDEVICE_OBJECT pdo)
    {
        Children out;
        for (FunctionNode* n : functions(pdo)) {
            // A function without a device object has no child, so it adds no entry. That is why
            // the case "WHCM without endpoints" expects only {1} and {2}, with nothing for
            // interface 0.
            if (!n->Pdo)
                continue;
            const Bytes c = childConfiguration(n);
            std::vector<int> numbers;
            // Each descriptor starts with its length and its type. The loop needs both bytes
            // inside the buffer, and a length under 2 ends the walk, since a length of 0 would
            // otherwise never advance.
            for (std::size_t at = 0; at + 2 <= c.size() && c[at] >= 2; at += c[at]) {
                EXPECT_NE(c[at + 1], 0x0B) << "an association descriptor in a child's configuration";
                if (c[at + 1] == 0x04)
                    numbers.push_back(c[at + 2]);
            }
            // Bytes 2 and 3 hold the total length, low byte first, and must equal the bytes
            // actually returned. Anything shorter than a 9-byte configuration header counts as 0,
            // so it passes only when it is empty.
            EXPECT_EQ(c.size() >= 9 ? std::size_t(c[2] | c[3] << 8) : 0u, c.size());
            std::size_t nodes = 0;
            countNodes(n, nodes);
            EXPECT_EQ(c.size() >= 5 ? c[4] : 0, nodes) << "bNumInterfaces is the function's node count";
            out.push_back(numbers);
        }
        return out;
    }
    // Counts the node itself and then everything below it, so a control interface with two data
    // nodes gives 3. Siblings form a ring: the walk ends on coming back to the first child, and a
    // null link ends it too.
    static void countNodes(const FunctionNode* n, std::size_t& count)
    {
        ++count;
        const FunctionNode* head = n->Children;
        for (const FunctionNode* k = head; k; k = k->SiblingNext == head ? nullptr : k->SiblingNext)
            countNodes(k, count);
    }
};

TEST_F(FunctionTreeTest, GroupsInterfacesIntoFunctions)
{
    // A CDC header descriptor (version 1.10) followed by a union with interface 0 as control and 1
    // as data. Two cases share it, and only the one whose interface 1 really is a data interface
    // may be grouped by it.
    const Bytes acm = Bytes{0x05, 0x24, 0x00, 0x10, 0x01} + unionOf(0, {1});
    const struct {
        const char* name;
        usbsim::ConfigurationInfo configuration;
        // Seeded as EnableChildPerTAMode. The two terminal adapter cases have the same descriptors
        // with three modes and differ only here: 0 gives {0, 1} once, 1 gives it three times.
        ULONG perTaMode;
        Children children;
    } cases[] = {
        {"two associations",
         configuration({interface(0, 0xFF), interface(1, 0xFF), interface(2, 0xFF), interface(3, 0xFF)}, iad(0, 2) + iad(2, 2)),
         0, {{0, 1}, {2, 3}}},
        {"CDC pair by its union", configuration({interface(0, 2, 2, 1, acm, {interruptIn(0x83)}), data(1)}), 0, {{0, 1}}},
        {"a union naming a non-data interface",
         configuration({interface(0, 2, 2, 1, acm), interface(1, 0xFF)}), 0, {{0}, {1}}},
        {"WHCM without endpoints",
         configuration({interface(0, 2, 8, 0, unionOf(0, {1, 2})), interface(1, 0xFF), interface(2, 0xFF)}),
         0, {{1}, {2}}},
        {"WHCM with an endpoint",
         configuration({interface(0, 2, 8, 0, unionOf(0, {1}), {interruptIn(0x83)}), data(1)}), 0, {{0, 1}}},
        {"audio control with its streaming interfaces",
         configuration({interface(0, 1, 1, 0, Bytes{10, 0x24, 0x01, 0x00, 0x01, 0x00, 0x00, 2, 1, 2}),
                         interface(1, 1, 2), interface(2, 1, 2), interface(3, 0xFF)}),
         0, {{0, 1, 2}, {3}}},
        {"terminal adapter, one child",
         configuration({interface(0, 2, 0x88, 0, unionOf(0, {1}) + taList(0x11, {0x11, 0x12, 0x13})), data(1)}),
         0, {{0, 1}}},
        {"terminal adapter, one child per mode",
         configuration({interface(0, 2, 0x88, 0, unionOf(0, {1}) + taList(0x11, {0x11, 0x12, 0x13})), data(1)}),
         1, {{0, 1}, {0, 1}, {0, 1}}},
        // Hostile and odd descriptors keep to the rules.
        {"an association of too many functions",
         configuration({interface(0, 0xFF), interface(1, 0xFF), interface(2, 0xFF)}, iad(1, 255)),
         0, {{0}, {1}, {2}}},
        {"two associations for one first interface: the first decides",
         configuration({interface(0, 0xFF), interface(1, 0xFF), interface(2, 0xFF)}, iad(0, 1) + iad(0, 3)),
         0, {{0}, {1}, {2}}},
        {"an interface claimed by two functions stays with the first",
         configuration({interface(0, 0xFF), data(1), interface(2, 2, 2, 1, Bytes{0x05, 0x24, 0x00, 0x10, 0x01} + unionOf(2, {1}))}, iad(0, 2)),
         0, {{0, 1}, {2}}},
        {"a terminal adapter whose union names a missing interface",
         configuration({interface(0, 2, 0x88, 0, unionOf(0, {5}) + taList(0x11, {0x11})), interface(1, 0xFF)}),
         0, {{1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDEVICE_OBJECT pdo = plug(c.configuration);
        // The switch has to be in the driver key before the start, because the children are
        // compared straight after it.
        seed(pdo, "", "EnableChildPerTAMode", c.perTaMode);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        EXPECT_EQ(childInterfaces(pdo), c.children);
        // The bus must also report as many children as there are functions with a device object,
        // so that neither view hides an extra or a lost child.
        EXPECT_EQ(children(pdo).size(), c.children.size());
    }
}

TEST_F(FunctionTreeTest, TerminalAdapterChildrenCarryTheirModes)
{
    const usbsim::ConfigurationInfo c = configuration({interface(0, 2, 0x88, 0, unionOf(0, {1}) + taList(0x11, {0x11, 0x12, 0x13})), data(1)});
    for (ULONG perTa : {0u, 1u}) {
        SCOPED_TRACE(perTa);
        PDEVICE_OBJECT pdo = plug(c);
        seed(pdo, "", "EnableChildPerTAMode", perTa);
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        std::vector<std::string> ids;
        std::size_t hidden = 0;
        for (FunctionNode* n : functions(pdo)) {
            // With one child for the whole adapter, the modes that were not chosen still have
            // nodes, marked NoChild. Three modes therefore leave two hidden nodes, and none when
            // each mode has its own child.
            if (n->TaChild && n->NoChild)
                ++hidden;
        }
        for (const auto& k : children(pdo)) {
            ids.push_back(k.deviceId);
            EXPECT_EQ(k.hardwareIds.size(), 3u);
            EXPECT_EQ(k.compatibleIds.size(), 2u);
        }
        // Link and mode are printed as two hex digits, so mode 0x11 ends the ID as "Mode_11".
        const std::string base = "USB\\Vid_1234&Pid_5678&Mi_00&Link_00&Mode_";
        if (perTa == 0) {
            EXPECT_EQ(ids, (std::vector<std::string>{base + "11"}));
            EXPECT_EQ(hidden, 2u);
        } else {
            EXPECT_EQ(ids, (std::vector<std::string>{base + "11", base + "12", base + "13"}));
            EXPECT_EQ(hidden, 0u);
        }
    }
}

TEST_F(FunctionTreeTest, ASecondTerminalAdapterWithTheSameFirstModeDefaultsToItsSecondEntry)
{
    // The first two adapters share a link and both list 0x20 first. The first takes 0x20, so the
    // second moves on to 0x22. The third is on another link and keeps its own first entry, 0x30.
    PDEVICE_OBJECT pdo = plug(configuration({interface(0, 2, 0x88, 0, taList(0x11, {0x20, 0x21})),
                       interface(1, 2, 0x88, 0, taList(0x11, {0x20, 0x22})),
                       interface(2, 2, 0x88, 0, taList(0x12, {0x30}))}));
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    std::vector<std::pair<int, int>> defaults;
    for (FunctionNode* n : functions(pdo))
        if (n->TaHead) {
            // The class record is untyped and is read as a TaGroup only for head nodes. The null
            // check has to stop the test before the fields are used.
            auto* g = static_cast<TaGroup*>(n->Interface->ClassRecord);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->Valid, 1);
            EXPECT_EQ(g->Owner, n);
            defaults.emplace_back(g->DefaultLink, g->DefaultMode);
        }
    EXPECT_EQ(defaults, (std::vector<std::pair<int, int>>{{0, 0x20}, {0, 0x22}, {1, 0x30}}));
}

TEST_F(FunctionTreeTest, MalformedConfigurationsNeverReadPastTheirEnd)
{
    // An association pointing past the last interface takes the interfaces there are.
    PDEVICE_OBJECT pdo = plug(configuration({interface(0, 0xFF), interface(1, 0xFF)}, iad(0, 200)));
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    EXPECT_EQ(childInterfaces(pdo), (Children{{0, 1}}));

    // An association whose own bytes run past the total length: the configuration is refused.
    Bytes pastTheEnd = usbsim::configurationDescriptor(configuration({interface(0, 0xFF), interface(1, 0xFF)}));
    // The descriptor claims 8 bytes but only 4 follow.
    pastTheEnd.insert(pastTheEnd.end(), {8, 0x0B, 0, 2});
    // The total length is raised to cover the added bytes, so that the association's own length is
    // the only thing wrong. Writing the low byte is enough while the whole stays below 256.
    pastTheEnd[2] = std::uint8_t(pastTheEnd.size());
    PDEVICE_OBJECT truncated = plug({pastTheEnd});
    EXPECT_EQ(start(truncated), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(children(truncated).empty());

    // A terminal adapter that would make thousands of nodes (250 modes, each with the eight
    // settings of two data interfaces) is refused as a whole.
    std::vector<std::uint8_t> modes(250);
    for (std::size_t i = 0; i < modes.size(); ++i)
        modes[i] = std::uint8_t(i);
    usbsim::ConfigurationInfo many = configuration({interface(0, 2, 0x88, 0, unionOf(0, {1, 2}) + taList(0x11, modes))});
    // Four alternate settings for each of interfaces 1 and 2 make 8 per mode, so 250 modes would
    // need 2000 data nodes.
    for (std::uint8_t n : {1, 2})
        for (std::uint8_t alt = 0; alt < 4; ++alt)
            many.interfaces.push_back(data(n, alt));
    PDEVICE_OBJECT hostile = plug(many);
    // The start itself fails, and no child may be left over from a tree that was partly built.
    EXPECT_EQ(start(hostile), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(children(hostile).empty());
}

} // namespace
} // namespace bustest
