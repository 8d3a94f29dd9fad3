/*
 * Checks the tables that turn numeric protocol codes into display text, including what each lookup
 * answers for codes it does not know. The first test covers the flags that shape the text, the
 * second compares the subtype table of application 2 entry by entry, and the third covers
 * application, event and service names.
 */
#include "DefMessageType.h"

#include <gtest/gtest.h>

using namespace DefMessageType;

// The last flag, where there are two, asks for the bare name without the "0x06 - " prefix; the
// flag before it asks for an "Unknown ..." text. Without that text an unknown code leaves "0x09 -
// " or, bare, an empty string. The bare form may also be a shorter name: "Path loss" against
// "Overriding path loss".
TEST(DefMessageType, PrefixedAndBareForms)
{
    EXPECT_EQ(CategoryText(6, false), "0x06 - Ack/Nack");
    EXPECT_EQ(CategoryText(9, true), "0x09 - Unknown category");
    EXPECT_EQ(CategoryText(9, false), "0x09 - ");
    EXPECT_EQ(TypeText2G5(4, true, true), "Info & settings");
    EXPECT_EQ(TypeText2G5(10, true, false), "0x0A - Unknown type");
    EXPECT_EQ(TypeText2G5(10, false, true), "");
    EXPECT_EQ(TypeTextDVBH(4, true, true), "Infos & settings");
    EXPECT_EQ(TypeTextDVBH(5, true, false), "0x05 - Unknown type");
    EXPECT_EQ(MessageTypeText(3, 4, true, true), "Path loss");
    EXPECT_EQ(MessageTypeText(3, 4, true, false), "0x04 - Overriding path loss");
    EXPECT_EQ(MessageTypeText(3, 6, true, true), "Freq. band");
    EXPECT_EQ(MessageTypeText(3, 6, true, false), "0x06 - Frequency band");
    EXPECT_EQ(MessageTypeText(4, 31, true, false), "0x1F - Unknown subtype");
    EXPECT_EQ(MessageTypeText(0, 31, false, false), "0x1F - Generic");
    // An unknown type is named as such even when the fallback flag is off, and the prefix shows
    // the subtype, not the type.
    EXPECT_EQ(MessageTypeText(12, 0, false, true), "Unknown type");
    EXPECT_EQ(MessageTypeText(-1, 0, false, false), "0x00 - Unknown type");
    // Type 5 is unknown to DVB-H and gives an empty text despite the fallback flag, unlike the
    // unknown subtype of the known type 4 below.
    EXPECT_EQ(SubtypeTextDVBH(5, 0, true, true), "");
    EXPECT_EQ(SubtypeTextDVBH(4, 2, true, true), "Unknown subtype");
    EXPECT_EQ(SubtypeTextDVBH(7, 31, true, false), "0x1F - Generic");
    EXPECT_EQ(SubtypeTextDVBH(8, 3, false, true), "Service details");
}

// Every named subtype of application 2, so a misspelt or shifted entry shows up.
TEST(DefMessageType, EverySubtypeNameOfApplication2)
{
    // The outer position is the type and the inner one the subtype, so the order of the entries is
    // part of the check.
    const std::vector<std::vector<const char*>> names = {
        {"RadioRessource", "Rlc Control", "NAS", "LAPD-m", "RLC block headers", "RATSCCH", "LLC", "GAN"},
        {"RLC stats", "LLC stats", "GSM", "AMR"},
        {"Service state", "MAC", "RLC", "Radio resource", "LLC", "MM", "GMM", "SM", "SNDCP", "GA-RC"},
        {"Cell forcing", "Cell lock", "Downlink CS", "Cell Baring", "Path loss", "Power class", "Freq. band",
         "Layer message", "Voice codec", "NCC", "Access mode"},
        {"Product name", "IMEI", "Software version", "Zelo Protocol version", "Capabilities", "Config restore",
         "User parameters", "IMSI", "Multislot class", "Release", "GPRS extended settings", "Audio path", "Media",
         "USB Charging"},
        {"Reserved", "RF", "BCCH", "WiFi"},
        {"List of session", "Session", "Marker"},
        {"Layer 1 report", "C/I", "BA List", "Wifi"},
        {"RAU request", "LAU request", "Attach/Detach GSM", "Attach/Detach GPRS", "Event", "Record voice",
         "Play voice", "WiFi On/Off"},
        {"NMEA", "Coordinates", "QoS"},
    };
    // Tells by type whether subtype 31 reads "Generic"; types 4, 6 and 8 treat it as unknown.
    const bool generic[] = {true, true, true, true, false, true, false, true, false, true};
    for (int type = 0; type < 10; ++type) {
        // Fatal on a mismatch, since the loop below indexes names by the returned count.
        ASSERT_EQ(SubtypeCount2G5(type), static_cast<int>(names[type].size()));
        for (int sub = 0; sub < SubtypeCount2G5(type); ++sub)
            EXPECT_EQ(MessageTypeText(type, sub, true, true), names[type][sub]) << type << "/" << sub;
        // The count is also the first number without a name: type 3 has names for 0 to 10, so 11
        // is unknown.
        EXPECT_EQ(MessageTypeText(type, SubtypeCount2G5(type), true, true), "Unknown subtype") << type;
        EXPECT_EQ(MessageTypeText(type, 31, true, true), generic[type] ? "Generic" : "Unknown subtype") << type;
    }
    EXPECT_EQ(SubtypeCount2G5(10), 0);
    EXPECT_EQ(SubtypeCount2G5(-1), 0);
}

TEST(DefMessageType, ApplicationsEventsAndServices)
{
    EXPECT_EQ(AIDName(2), "2G5");
    EXPECT_EQ(AIDName(3), "DVB-H");
    EXPECT_EQ(AIDName(4), "Tramell");
    EXPECT_EQ(AIDName(5), "Tramell");
    // The first argument is the event group, the second the event. An event without a name is
    // shown as two hex digits, with no "unknown" text.
    EXPECT_EQ(EventIdText(2, 1), "0x01");
    EXPECT_EQ(EventIdText(1, 1), "location area update");
    EXPECT_EQ(EventIdText(1, 2), "0x02");
    EXPECT_EQ(EventGroupText(0), "0x00");
    EXPECT_EQ(EventGroupText(3), "Group GAN");
    EXPECT_EQ(EventIdText(3, 8), "GCSR handover");
    EXPECT_EQ(EventIdText(3, 0x1A), "0x1A");
    EXPECT_EQ(DVBHServiceTypeText(2), "Radio");
    EXPECT_EQ(DVBHServiceTypeText(0), "Unknown");
}
