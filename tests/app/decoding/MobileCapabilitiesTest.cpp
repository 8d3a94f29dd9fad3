/*
 * Checks how ClsMobileCapabilities turns a reply into bands, radio technologies, multislot
 * classes, subtype bitmaps and software features. The tests wrap raw content bytes with InfoFrame,
 * hand them to Decode, and then query the accessors or compare the one-line text from Snapshot. A
 * second Decode works on top of what the object already holds, so the tests of repeated and
 * malformed replies reuse one object, while the table cases start from a fresh one.
 */
#include "ClsMobileCapabilities.h"

#include "PhoneInformationTestSupport.h"

#include "AppError.h"

#include <gtest/gtest.h>

namespace mobileCapabilitiesTest {

using namespace phoneinfo_test;

namespace {

ClsMobileCapabilities Decoded(const Bytes& items)
{
    ClsMobileCapabilities caps;
    caps.Decode(InfoFrame(4, items));
    return caps;
}

// Everything a reply can set, to compare a store before and after.
std::string Snapshot(const ClsMobileCapabilities& c)
{
    // The order is fixed: two classes, six flags, five bands, eight features, then one bitmap per
    // type. The expected strings in the tests rely on it, so a change here means rewriting them.
    std::string s = c.MultislotClassGPRS().toStdString() + "/" + c.MultislotClassEDGE().toStdString();
    for (const bool flag : {c.GPRS(), c.EDGE(), c.GAN(), c.DVBH(), c.WiFi(), c.Known()})
        s += flag ? " 1" : " 0";
    for (int band = 0; band <= 4; ++band)
        s += c.IsBandSupported(band) ? " b" : " -";
    for (int feature = 0; feature < 8; ++feature)
        s += c.SoftwareFeature(feature) ? " f" : " -";
    for (int type = 0; type < ClsMobileCapabilities::TypeCount; ++type)
        s.append(" ").append(std::to_string(c.SupportedSubtype(type)));
    return s;
}

} // namespace

TEST(MobileCapabilities, TheWorkedLayoutDecodesAsDeclared)
{
    const ClsMobileCapabilities caps = Decoded(kWorkedCapabilities);
    for (int band = 0; band <= 4; ++band)
        EXPECT_TRUE(caps.IsBandSupported(band)) << band;
    EXPECT_FALSE(caps.IsBandSupported(5));
    EXPECT_TRUE(caps.GPRS());
    EXPECT_TRUE(caps.EDGE());
    EXPECT_FALSE(caps.GAN());
    EXPECT_FALSE(caps.DVBH());
    EXPECT_FALSE(caps.WiFi()) << "a GPRS/EDGE phone does not offer WiFi";
    EXPECT_EQ(caps.MultislotClassGPRS(), "10");
    EXPECT_EQ(caps.MultislotClassEDGE(), "10");
    // 1023 is 0x3FF, bits 0 to 9, so subtype 9 is the last one supported and 10 the first that is
    // not.
    EXPECT_EQ(caps.SupportedSubtype(2), 1023);
    EXPECT_TRUE(caps.IsSubtypeSupported(2, 9));
    EXPECT_FALSE(caps.IsSubtypeSupported(2, 10));
    EXPECT_EQ(caps.SupportedSubtype(4), 0);
    EXPECT_TRUE(caps.Trace2G5Authorized());
    EXPECT_TRUE(caps.SoftwareFeature(4));
    EXPECT_TRUE(caps.SoftwareFeature(0));
    EXPECT_FALSE(caps.SoftwareFeature(1));
    EXPECT_TRUE(caps.Known());
}

TEST(MobileCapabilities, SectionsVariants)
{
    // After a leading byte come sections with a length in front. In the first case 1, 0x01 sets
    // band 0; 1, 0x02 sets the EDGE bit alone; 2, 10, 10 are the classes; 0 means no type records;
    // 1, 0 leaves the features clear. Without the GPRS bit a fresh object keeps EDGE off, and both
    // classes read as stars.
    struct Case {
        const char* name;
        Bytes items;
        // A type record is a length, a type in the low four bits and a big-endian 32-bit bitmap.
        // So 0x14 is type 4 with bitmap 5, and length 7 also steps over 0xAA and 0xBB. The bitmap
        // comes back signed, which is why 0x80000001 prints as -2147483647.
        std::string snapshot;   // as Snapshot writes it
    };
    // Layout: bands, technologies, multislot, N records, features.
    const Case cases[] = {
        {"EDGE without GPRS", {0, 1, 0x01, 1, 0x02, 2, 10, 10, 0, 1, 0},
         "***/*** 0 0 0 0 0 1 b - - - - - - - - - - - - 0 0 0 0 0 0 0 0 0 0 0"},
        {"a band section of two bytes: the second is skipped", {0, 2, 0x02, 0x1F, 1, 0x01, 2, 12, 0, 0, 1, 0x01},
         "12/*** 1 0 0 0 0 1 - b - - - f - - - - - - - 0 0 0 0 0 0 0 0 0 0 0"},
        {"a multislot section of three bytes", {0, 1, 0, 1, 0x03, 3, 8, 11, 99, 0, 1, 0},
         "8/11 1 1 0 0 0 1 - - - - - - - - - - - - - 0 0 0 0 0 0 0 0 0 0 0"},
        {"GAN, DVB-H and WiFi each from their own bit", {0, 1, 0, 1, 0x1C, 2, 0, 0, 0, 1, 0},
         "***/*** 0 0 1 1 1 1 - - - - - - - - - - - - - 0 0 0 0 0 0 0 0 0 0 0"},
        {"bands above bit 4 are not bands", {0, 1, 0xE0, 1, 0, 2, 0, 0, 0, 1, 0},
         "***/*** 0 0 0 0 0 1 - - - - - - - - - - - - - 0 0 0 0 0 0 0 0 0 0 0"},
        {"a type record of seven bytes: the next one starts after them",
         {0, 1, 0, 1, 0, 2, 0, 0, 2, 7, 0x14, 0, 0, 0, 0x05, 0xAA, 0xBB, 5, 0x0A, 0, 0, 1, 0, 1, 0x80},
         "***/*** 0 0 0 0 0 1 - - - - - - - - - - - - f 0 0 0 0 5 0 0 0 0 0 256"},
        {"subtype 31 declared: the bitmap keeps bit 31", {0, 1, 0, 1, 0, 2, 0, 0, 1, 5, 0x09, 0x80, 0, 0, 0x01, 1, 0},
         "***/*** 0 0 0 0 0 1 - - - - - - - - - - - - - 0 0 0 0 0 0 0 0 0 -2147483647 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Snapshot(Decoded(c.items)), c.snapshot) << c.name;
}

TEST(MobileCapabilities, WhatAReplyDoesNotCarryKeepsItsValue)
{
    ClsMobileCapabilities caps = Decoded(kWorkedCapabilities);
    // No GPRS now, and no type records: EDGE, both classes and every bitmap stay.
    caps.Decode(InfoFrame(4, {0, 1, 0x01, 1, 0x02, 2, 3, 4, 0, 1, 0}, 4));
    EXPECT_FALSE(caps.GPRS());
    // The same EDGE bit without GPRS gave no EDGE on a fresh object in SectionsVariants. Here the
    // flag was already on, and such a reply leaves it alone.
    EXPECT_TRUE(caps.EDGE());
    EXPECT_EQ(caps.MultislotClassGPRS(), "***");
    EXPECT_EQ(caps.SupportedSubtype(2), 1023);
    // With GPRS present the EDGE bit counts again. It is clear, so EDGE goes off and its class
    // reads as stars although the reply carries a 4.
    caps.Decode(InfoFrame(4, {0, 1, 0x01, 1, 0x01, 2, 3, 4, 0, 1, 0}));
    EXPECT_EQ(caps.MultislotClassGPRS(), "3");
    EXPECT_EQ(caps.MultislotClassEDGE(), "***");

    caps.Reset();
    EXPECT_EQ(Snapshot(caps), "***/*** 0 0 0 0 0 0 - - - - - - - - - - - - - 0 0 0 0 0 0 0 0 0 0 0");
    // Snapshot does not include this flag, so Reset needs a separate check for it.
    EXPECT_FALSE(caps.Trace2G5Authorized());
}

TEST(MobileCapabilities, ShortOrMalformedRepliesStoreNothing)
{
    ClsMobileCapabilities caps = Decoded(kWorkedCapabilities);
    // Gives the object values unlike those in the bad replies: band 0 alone, no EDGE, bitmap 15
    // for type 7, feature 1. A band byte of 0x1F stored before the error would then show in the
    // snapshot.
    caps.Decode(InfoFrame(4, {0, 1, 0x01, 1, 0x01, 2, 3, 4, 1, 5, 0x07, 0, 0, 0, 0x0F, 1, 0x02}));
    const std::string before = Snapshot(caps);

    // Every truncation of a valid reply is short; a type record of type 11 to 15 is outside the table.
    std::vector<Bytes> bad;
    for (std::size_t n = 0; n < kWorkedCapabilities.size(); ++n)
        bad.emplace_back(kWorkedCapabilities.begin(), kWorkedCapabilities.begin() + static_cast<std::ptrdiff_t>(n));
    // Complete apart from the type, with bands and technologies ahead of the bad record. 0x0B is
    // type 11; 0x1F in the next reply is type 15 once the upper four bits are dropped.
    bad.push_back({0, 1, 0x1F, 1, 0x03, 2, 1, 1, 1, 5, 0x0B, 0, 0, 0, 1, 1, 0});
    bad.push_back({0, 1, 0x1F, 1, 0x03, 2, 1, 1, 1, 5, 0x1F, 0, 0, 0, 1, 1, 0});
    // A record longer than what is left.
    bad.push_back({0, 1, 0x1F, 1, 0x03, 2, 1, 1, 2, 9, 0x02, 0, 0, 0, 1});
    for (const Bytes& items : bad) {
        EXPECT_THROW(caps.Decode(InfoFrame(4, items)), AppError) << Hex(items);
        EXPECT_EQ(Snapshot(caps), before) << Hex(items);
    }
}

TEST(MobileCapabilities, OutOfRangeQueries)
{
    const ClsMobileCapabilities caps = Decoded(kWorkedCapabilities);
    for (const int type : {-1, 11})
        EXPECT_THROW(caps.SupportedSubtype(type), AppError) << type;
    EXPECT_THROW(caps.IsSubtypeSupported(11, 0), AppError);
    // Subtype 31 is refused although the stored bitmap can hold bit 31; that bit can only be seen
    // through SupportedSubtype.
    for (const int subtype : {-1, 31})
        EXPECT_THROW(caps.IsSubtypeSupported(2, subtype), AppError) << subtype;
    // Features and bands answer false instead of raising. 40 is past the width of a 32-bit int,
    // where an unchecked shift has no defined result.
    for (const int n : {-1, 8, 40}) {
        EXPECT_FALSE(caps.SoftwareFeature(n)) << n;
        EXPECT_FALSE(caps.IsBandSupported(n)) << n;
    }
}

} // namespace mobileCapabilitiesTest
