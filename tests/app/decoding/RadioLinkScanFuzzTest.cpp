// Random and truncated frames for the C/I, BA list and scan-result decoders: a frame either
// decodes whole or raises an AppError and leaves the report as it was; nothing else may happen
// (the sanitizer build checks that no read leaves the frame).
#include "Cls2G5RLSNR.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "ClsBAList.h"

#include "AppError.h"
#include "RadioLinkScanFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

namespace radioLinkScanFuzzTest {

using radio_test::Fields;
using radio_test::TraceFrame;

namespace {

using Content = std::vector<std::uint8_t>;

// The content items a valid frame needs, from the layout of each report, or nothing when the
// report must refuse the frame whatever its length.
using NeededItems = std::function<std::optional<std::size_t>(const Content&)>;

std::size_t At(const Content& c, std::size_t i)
{
    return i < c.size() ? c[i] : 0;
}

std::optional<std::size_t> CoverINeeds(const Content& c)
{
    if (c.size() < 3)
        return 3;
    const std::size_t n = At(c, 1) & 0x3F;
    return n == 0 ? 3 : std::max<std::size_t>(3, 1 + At(c, 0) + (n - 1) * At(c, 2) + 4);
}

std::optional<std::size_t> BAListNeeds(const Content& c)
{
    if (c.size() < 2)
        return 2;
    const std::size_t n = At(c, 1);
    return n == 0 ? 2 : std::max<std::size_t>(2, 2 + (n - 1) * At(c, 0) + 3);
}

std::optional<std::size_t> RFNeeds(const Content& c)
{
    if (c.size() < 3)
        return 3;
    const std::size_t n = At(c, 1) << 8 | At(c, 2);
    if (n == 0)
        return 3;
    if (At(c, 0) < 3)
        return std::nullopt;
    return 3 + n * At(c, 0);
}

std::optional<std::size_t> BCCHNeeds(const Content&)
{
    return 5;
}

// What a report holds, for comparing before and after a refused frame.
QStringList Exported(const Cls2G5RLSNR& r) { return {r.FormatToExport()}; }
QStringList Exported(const ClsBAList& r) { return {r.FormatToExport()}; }
QStringList Exported(const Cls2G5ScannedBCCH& r) { return {r.FormatToExport(), r.TraceName(), r.ExportFileName()}; }
QStringList Exported(const Cls2G5SCNRFResult& r)
{
    // The channels themselves: the six rows follow from them and cost far more to build.
    QStringList texts;
    for (const Cls2G5SCNRFScannedARFCN& channel : r)
        texts << QStringLiteral("%1/%2/%3").arg(channel.ARFCN()).arg(channel.Band()).arg(channel.RxLev());
    return texts;
}

// Rows that must hold whatever the frame held.
void CheckDecoded(const Cls2G5RLSNR& r, const Content& c)
{
    EXPECT_EQ(r.count(), static_cast<int>(At(c, 1) & 0x3F));
    EXPECT_EQ(Fields(r.FormatToExport()).size(), 3 + 3 * r.count());
}
void CheckDecoded(const ClsBAList& r, const Content& c)
{
    EXPECT_EQ(r.count(), static_cast<int>(At(c, 1)));
    EXPECT_EQ(Fields(r.FormatToExport()).size(), 3 + 2 * r.count());
}
void CheckDecoded(const Cls2G5ScannedBCCH& r, const Content&)
{
    EXPECT_LE(r.ARFCN(), 1023);
    EXPECT_EQ(Fields(r.FormatToExport()).size(), 6);
}
void CheckDecoded(const Cls2G5SCNRFResult& r, const Content& c)
{
    EXPECT_EQ(r.count(), static_cast<int>(At(c, 1) << 8 | At(c, 2)));
    static const std::vector<qsizetype> headerColumns = [&r] {
        std::vector<qsizetype> columns;
        for (int part = 0; part < 6; ++part)
            columns.push_back(Fields(r.TraceColumnHeader(part)).size());
        return columns;
    }();
    for (int part = 0; part < 6; ++part)
        EXPECT_EQ(r.FormatToExport(part).count(QLatin1Char(';')) + 1, headerColumns[static_cast<std::size_t>(part)]) << part;
}

// Decodes `content` into `report` (holding an earlier result) and checks the outcome.
template <class Report>
void DecodeAndCheck(Report& report, std::uint8_t type, std::uint8_t subtype, const Content& content,
                    const NeededItems& needs)
{
    const QStringList before = Exported(report);
    const std::optional<std::size_t> needed = needs(content);
    const bool valid = needed && content.size() >= *needed;
    try {
        report.Decode(TraceFrame(type, subtype, content));
        ASSERT_TRUE(valid) << content.size() << " items decoded, " << (needed ? *needed : 0) << " needed";
        CheckDecoded(report, content);
    } catch (const AppError&) {
        ASSERT_FALSE(valid) << content.size() << " items refused";
        ASSERT_EQ(Exported(report), before);
    }
}

Content RandomContent(std::mt19937& rng, std::size_t maxLength)
{
    Content content(std::uniform_int_distribution<std::size_t>(0, maxLength)(rng));
    for (std::uint8_t& b : content)
        b = static_cast<std::uint8_t>(rng());
    return content;
}

template <class Report>
void Fuzz(std::uint8_t type, std::uint8_t subtype, const Content& valid, const NeededItems& needs,
          const std::function<void(std::mt19937&, Content&)>& shape)
{
    ASSERT_EQ(needs(valid), valid.size());
    Report report;
    report.Decode(TraceFrame(type, subtype, valid));
    report.setTimeStamp(QStringLiteral("1"));

    // Every truncation of a valid frame.
    for (std::size_t length = 0; length <= valid.size(); ++length)
        DecodeAndCheck(report, type, subtype, Content(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)), needs);

    // Random contents, with the layout bytes pulled towards sizes that nearly fit.
    std::mt19937 rng(20240611u + subtype);
    for (int i = 0; i < 5000; ++i) {
        Content content = RandomContent(rng, 600);
        if (i % 2)
            shape(rng, content);
        DecodeAndCheck(report, type, subtype, content, needs);
    }

    // Whole frames of random bytes: any category, any length field, too short for a header.
    for (int i = 0; i < 5000; ++i) {
        const Content bytes = RandomContent(rng, 40);
        ClsFrame frame;
        frame.setDataArray(bytes);
        Report fresh;
        try {
            fresh.Decode(frame);
        } catch (const AppError&) {
        }
    }
}

int Small(std::mt19937& rng, int max)
{
    return std::uniform_int_distribution<int>(0, max)(rng);
}

} // namespace

TEST(RadioLinkScanFuzz, CoverIReport)
{
    Fuzz<Cls2G5RLSNR>(7, 1, {0x02, 0x02, 0x04, 0x02, 0x0F, 0x28, 0x7B, 0x00, 0x55, 0xF6, 0x00}, CoverINeeds,
                      [](std::mt19937& rng, Content& c) {
                          if (c.size() >= 3) {
                              c[0] = static_cast<std::uint8_t>(Small(rng, 6));
                              c[2] = static_cast<std::uint8_t>(Small(rng, 12));
                          }
                      });
}

TEST(RadioLinkScanFuzz, BAList)
{
    Fuzz<ClsBAList>(7, 2, {0x03, 0x02, 0x03, 0xFF, 0xAF, 0x00, 0x3C, 0x2F}, BAListNeeds,
                    [](std::mt19937& rng, Content& c) {
                        if (c.size() >= 2)
                            c[0] = static_cast<std::uint8_t>(Small(rng, 8));
                    });
}

TEST(RadioLinkScanFuzz, RFScanResult)
{
    Fuzz<Cls2G5SCNRFResult>(5, 1, {0x03, 0x00, 0x02, 0x06, 0x2C, 0x20, 0x00, 0x0A, 0xF6}, RFNeeds,
                            [](std::mt19937& rng, Content& c) {
                                if (c.size() >= 3) {
                                    c[0] = static_cast<std::uint8_t>(Small(rng, 6));
                                    c[1] = 0;
                                    c[2] = static_cast<std::uint8_t>(Small(rng, 200));
                                }
                            });
}

TEST(RadioLinkScanFuzz, BCCHScanResult)
{
    Fuzz<Cls2G5ScannedBCCH>(5, 2, {0x00, 0x06, 0x2C, 0xAB, 0x20}, BCCHNeeds, [](std::mt19937&, Content&) {});
}

} // namespace radioLinkScanFuzzTest
