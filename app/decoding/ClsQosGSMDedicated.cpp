/*
 * Reads the dedicated-mode counters from the frame and formats them for display and export, with
 * one trailing octet that depends on the phone's protocol version.
 */
#include "ClsQosGSMDedicated.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "MobileInfo.h"

#include <algorithm>
#include <charconv>

namespace {
constexpr QLatin1StringView kPercentSign(" %");
}

void ClsQosGSMDedicated::Decode(const ClsFrame& frame, const MobileInfo* mobileInfo)
{
    // Without phone information the shorter layout is assumed, and the full-set rate is shown as
    // stars.
    const bool full = mobileInfo && mobileInfo->LaterProtocolVersion(QStringLiteral("4.06.00"));
    const auto b = FrameItems::Range(frame, 2, full ? 8 : 7);
    // The first octet packs a flag above a seven-bit rate: 0x85 means DTX on and an erasure rate
    // of 5.
    dtx_ = b[0] & 0x80;
    fer_ = b[0] & 0x7F;
    maxRlt_ = b[1];
    rlt_ = b[2];
    attemptedHo_ = BigEndian::U16(b, 3);
    successfulHo_ = BigEndian::U16(b, 5);
    // Updated on each decode, so a full-set rate left from an earlier report is not shown for a
    // frame without one.
    ferFullValid_ = full;
    if (full)
        ferFull_ = b[7] & 0x7F;
}

QLatin1StringView ClsQosGSMDedicated::DtxText() const
{
    return dtx_ ? QLatin1StringView("True") : QLatin1StringView("False");
}

QString ClsQosGSMDedicated::Percent(std::uint8_t value)
{
    return QString::number(value) + kPercentSign;
}

void ClsQosGSMDedicated::AddPercent(std::uint8_t value, ExportRowWriter& row)
{
    char text[8];
    // An 8-bit value needs at most three digits, so the conversion fits, and with the
    // two-character suffix uses at most five of the eight places.
    char* end = std::to_chars(text, text + 3, value).ptr;
    end = std::copy(kPercentSign.begin(), kPercentSign.end(), end);
    row.Field(QLatin1StringView(text, end - text));
}

QString ClsQosGSMDedicated::FERFull() const
{
    return ferFullValid_ ? Percent(ferFull_) : QStringLiteral("***");
}

void ClsQosGSMDedicated::AddExportFields(ExportRowWriter& row) const
{
    row.Stars(2);
    for (const unsigned counter : {unsigned{rlt_}, unsigned{maxRlt_}, unsigned{attemptedHo_}, unsigned{successfulHo_}})
        row.Number(counter);
    AddPercent(fer_, row);
    row.Field(DtxText());
    if (ferFullValid_)
        AddPercent(ferFull_, row);
    else
        row.Stars(1);
}
