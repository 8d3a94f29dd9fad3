/*
 * Compares the GAN message names with tables written out here, over the full range of a message
 * type byte. Each family is asked both through its own name function and through GANMessageName,
 * which picks the family by discriminator and adds a prefix. A separate combined mode names a
 * message by its type alone, and its expected text is built from the same tables. The tables are
 * therefore the reference for both modes, and a changed name has to be changed in them too.
 */
#include "MdlLayerMessageSvc.h"
#include "NameTable.h"

#include <gtest/gtest.h>

using namespace MdlLayerMessageSvc;

namespace {

const Named kGARC[] = {
    {1, "DISCOVERY REQUEST"}, {2, "DISCOVERY ACCEPT"}, {3, "DISCOVERY REJECT"}, {16, "REGISTER REQUEST"},
    {17, "REGISTER ACCEPT"}, {18, "REGISTER REDIRECT"}, {19, "REGISTER REJECT"}, {20, "DEREGISTER"},
    {21, "REGISTER UPDATE UPLINK"}, {22, "REGISTER UPDATE DOWNLINK"}, {23, "CELL BROADCAST INFO"},
    {116, "KEEP ALIVE"}, {120, "SYNCHRONIZATION INFORMATION"},
};

const Named kGACSR[] = {
    {32, "CIPHERING MODE COMMAND"}, {33, "CIPHERING MODE COMPLETE"}, {48, "ACTIVATE CHANNEL"},
    {49, "ACTIVATE CHANNEL ACK"}, {50, "ACTIVATE CHANNEL COMPLETE"}, {51, "ACTIVATE CHANNEL FAILURE"},
    {52, "CHANNEL MODE MODIFY"}, {53, "CHANNEL MODE MODIFY ACKNOWLEDGE"}, {64, "RELEASE"}, {65, "RELEASE COMPLETE"},
    {66, "CLEAR REQUEST"}, {80, "HANDOVER ACCESS"}, {81, "HANDOVER COMPLETE"}, {82, "UPLINK QUALITY INDICATION"},
    {83, "HANDOVER INFORMATION"}, {84, "HANDOVER COMMAND"}, {85, "HANDOVER FAILURE"}, {96, "PAGING REQUEST"},
    {97, "PAGING RESPONSE"}, {112, "UPLINK DIRECT TRANSFER"}, {114, "DOWNLINK DIRECT TRANSFER"}, {115, "STATUS"},
    {117, "CLASSMARK ENQUIRY"}, {118, "CLASSMARK CHANGE"}, {121, "UTRAN CLASSMARK CHANGE"}, {128, "REQUEST"},
    {129, "REQUEST ACCEPT"}, {130, "REQUEST REJECT"},
};

// Types 1 to 3 also occur in kGARC with other names, so a type is unambiguous only together with
// its discriminator. The blanks and the H'77 in the last text are part of the expected name.
const Named kGAPSR[] = {
    {1, "Data"}, {2, "UNITDATA"}, {3, "PS - Page"}, {6, "UFC - REQ"}, {7, "DFC - REQ"}, {8, "Activate - UTC - REQ"},
    {9, "Activate - UTC - ACK"}, {10, "Deactivate - UTC - REQ"}, {11, "Deactivate - UTC - ACK"}, {12, "STATUS"},
    {119, "GPRS SUSPENSION REQUEST      H'77"},
};

// Checks every message type 0-255 of one family, bare and through its discriminator.
void ExpectEveryType(std::span<const Named> table, std::size_t count, QString (*bare)(std::uint8_t), int pd,
                     const QString& prefix)
{
    // The row count is passed apart from the table, so adding or dropping a row has to be
    // confirmed at the call as well.
    EXPECT_EQ(table.size(), count);
    for (int mt = 0; mt < 256; ++mt) {
        const auto type = static_cast<std::uint8_t>(mt);
        // A type without a row is expected as "***", still behind the family prefix when it is
        // asked through the discriminator.
        const QString expected = NameOf(table, mt, "***");
        EXPECT_EQ(bare(type), expected) << mt;
        EXPECT_EQ(GANMessageName(pd, type, false), prefix + expected) << mt;
    }
}

} // namespace

TEST(GanMessageNames, GaRcTable) { ExpectEveryType(kGARC, 13, GARCMessageName, 0, "GA-RC :"); }
TEST(GanMessageNames, GaCsrTable) { ExpectEveryType(kGACSR, 28, GACSRMessageName, 1, "GA-CSR :"); }
TEST(GanMessageNames, GaPsrTable) { ExpectEveryType(kGAPSR, 11, GAPSRMessageName, 2, "GA-PSR :"); }

// Type 119 is the one GA-PSR name in this mode, with a text that differs from its kGAPSR row.
// Other types of that family read as GA-RC or "***": type 1 is DISCOVERY REQUEST, not Data, and
// type 6 has no name. The prefixes here carry a blank after the colon, unlike those of the
// separate tables.
TEST(GanMessageNames, CombinedTableNamesByTheTypeAlone)
{
    for (int mt = 0; mt < 256; ++mt) {
        const auto type = static_cast<std::uint8_t>(mt);
        QString expected = QStringLiteral("***");
        if (mt == 119)
            expected = QStringLiteral("GA-PSR : GPRS SUSPENSION REQUEST ");
        else if (IsNamed(kGARC, mt))
            expected = "GA-RC : " + NameOf(kGARC, mt, "");
        else if (IsNamed(kGACSR, mt))
            expected = "GA-CSR : " + NameOf(kGACSR, mt, "");
        EXPECT_EQ(GANCombinedMessageName(type), expected) << mt;
        EXPECT_EQ(GANMessageName(1, type, true), expected) << mt;
    }
}

TEST(GanMessageNames, ByDiscriminator)
{
    // The combined table applies to discriminator 1 only; 0 and 2 give an empty name with it. The
    // value 256 shows that the discriminator is not cut to a byte, which would turn it into 0 and
    // name the message GA-RC.
    const struct {
        int pd;
        std::uint8_t mt;
        bool combined;
        const char* name;
    } cases[] = {
        {0, 1, false, "GA-RC :DISCOVERY REQUEST"},
        {1, 0x30, false, "GA-CSR :ACTIVATE CHANNEL"},
        {2, 1, false, "GA-PSR :Data"},
        {2, 0x77, false, "GA-PSR :GPRS SUSPENSION REQUEST      H'77"},
        {3, 1, false, ""},
        {-1, 1, false, ""},
        {256, 1, false, ""},
        {1, 0x74, true, "GA-RC : KEEP ALIVE"},
        {1, 0x77, true, "GA-PSR : GPRS SUSPENSION REQUEST "},
        {0, 1, true, ""},
        {2, 1, true, ""},
        {1, 5, true, "***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GANMessageName(c.pd, c.mt, c.combined), c.name) << c.pd << " " << int{c.mt} << " " << c.combined;
}
