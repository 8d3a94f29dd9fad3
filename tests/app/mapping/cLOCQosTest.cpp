/*
 * Checks how cLOCQos decodes the ten bytes of a type 9, subtype 2 quality report into display
 * texts. Texts joins the seven getters into one string, so a single comparison covers the whole
 * object. The tests cover valid and invalid fields, the locale's decimal mark and reports that end
 * early.
 */
#include "cLOCQos.h"

#include "LocationTestSupport.h"
#include "NasTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using location_test::LocaleGuard;
using nas_test::Bytes;
using nas_test::TraceFrame;

namespace {

QString Texts(const cLOCQos& q)
{
    return QStringList{q.sFixMode(), q.BestSNR(), q.SatInUse(), q.SatInView(), q.PDOP(), q.HDOP(), q.VDOP()}.join(
        QStringLiteral(" | "));
}

} // namespace

TEST(cLOCQos, DecodesTheQualityReport)
{
    const LocaleGuard locale;
    struct Case {
        Bytes content;
        const char* texts;
    };
    // Bits 1-0 of byte 0 choose the fix mode. In the other fields the top bit means valid: 0xAA is
    // 42, 0x8C is 12. A DOP is 15 bits in tenths, high byte first: 0x800C is 12, shown as 1.2, and
    // 0x8014 is 20, shown as 2.
    const Case cases[] = {
        {{0x03, 0xAA, 0x88, 0x8C, 0x80, 0x0C, 0x80, 0x14, 0x80, 0x00}, "3D | 42 | 8 | 12 | 1.2 | 2 | 0"},
        {{0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "2D | 127 | 15 | 15 | 3276.7 | 3276.7 | 3276.7"},
        // Bits 7-2 of byte 0 and 6-4 of the satellite counts are not read.
        {{0x05, 0x80, 0xF3, 0xF0, 0x80, 0x01, 0x81, 0x00, 0x83, 0xE7}, "not available | 0 | 3 | 0 | 0.1 | 25.6 | 99.9"},
        // Valid bits clear: the values are not shown.
        {{0xFC, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF}, "Unknown | *** | *** | *** | *** | *** | ***"},
    };
    for (const Case& c : cases) {
        cLOCQos q;
        q.Decode(TraceFrame(9, 2, c.content));
        EXPECT_EQ(Texts(q), c.texts);
    }
    EXPECT_EQ(Texts(cLOCQos()), "Unknown | *** | *** | *** | *** | *** | ***");
}

TEST(cLOCQos, DopsUseTheUsersDecimalMark)
{
    const LocaleGuard french(QLocale(QLocale::French, QLocale::France));
    cLOCQos q;
    // 0xFFFF gives four digits before the decimal mark, enough for a group separator to show.
    q.Decode(TraceFrame(9, 2, {0x03, 0xAA, 0x88, 0x8C, 0x80, 0x0C, 0xFF, 0xFF, 0x80, 0x00}));
    EXPECT_EQ(q.PDOP(), "1,2");
    EXPECT_EQ(q.HDOP(), "3276,7"); // no digit grouping
}

TEST(cLOCQos, ShortReportRaisesTheIndexErrorAndKeepsTheObject)
{
    const LocaleGuard locale;
    const Bytes valid = {0x03, 0xAA, 0x88, 0x8C, 0x80, 0x0C, 0x80, 0x14, 0x80, 0x00};
    for (std::size_t length = 0; length < valid.size(); ++length) {
        cLOCQos q;
        // Each value differs from the one in `valid`, so a field overwritten before the error is
        // raised would show up in the comparison below.
        q.Decode(TraceFrame(9, 2, {0x02, 0x81, 0x81, 0x81, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01}));
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { q.Decode(TraceFrame(9, 2, cut)); },
                                   "quality of " + std::to_string(length) + " bytes");
        EXPECT_EQ(Texts(q), "2D | 1 | 1 | 1 | 0.1 | 0.1 | 0.1");
    }
    nas_test::FuzzFrames(9, 2, valid, 14, [](const ClsFrame& frame) {
        cLOCQos q;
        q.Decode(frame);
    });
}
