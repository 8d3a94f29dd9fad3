/*
 * Keeps one direction's block in nearly raw form and unpacks it only when a value is asked for.
 * Decode stores the octets, Code picks a timeslot's 4-bit code out of them, and the scheme table
 * turns that code into text, type and number. The QString getters and the export row draw on the
 * same character texts, so both show the same words.
 */
#include "ClsRLCinfo.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "FrameItems.h"
#include "MdlExport.h"

#include <algorithm>

namespace {

struct Scheme {
    const char* text;
    std::int32_t type;
    std::int32_t value;
};

// Indexed by the 4-bit coding scheme code.
constexpr Scheme kSchemes[16] = {
    {"CS1", 0, 1},  {"CS2", 0, 2},  {"CS3", 0, 3},  {"CS4", 0, 4},  {"MCS1", 1, 1}, {"MCS2", 1, 2},
    {"MCS3", 1, 3}, {"MCS4", 1, 4}, {"MCS5", 1, 5}, {"MCS6", 1, 6}, {"MCS7", 1, 7}, {"MCS8", 1, 8},
    {"MCS9", 1, 9}, {"MCS3", 2, 3}, {"MCS6", 2, 6}, {"T", 0, 0},
};

constexpr std::uint8_t kTfiValid = 0x20;

} // namespace

std::uint8_t ClsRLCinfo::Code(std::int32_t TSnumber) const
{
    if (TSnumber < 0 || TSnumber > 7)
        throw AppError::indexOutOfRange(QStringLiteral("ClsRLCinfo"));
    // Timeslots 4 and 5 share codes_[2]: 4 takes the low nibble, 5 the high one.
    const std::uint8_t pair = codes_[static_cast<std::size_t>(TSnumber / 2)];
    return (TSnumber % 2 == 0) ? (pair & 0x0F) : (pair >> 4);
}

std::int32_t ClsRLCinfo::CSType(std::int32_t TSnumber) const
{
    // The allocation is not consulted, so an unallocated timeslot still gives the type of its
    // stored code.
    return kSchemes[Code(TSnumber)].type;
}

std::int32_t ClsRLCinfo::CSvalue(std::int32_t TSnumber) const
{
    return kSchemes[Code(TSnumber)].value;
}

const char* ClsRLCinfo::SchemeText(std::int32_t TSnumber) const
{
    // Runs before the shift below, so a timeslot outside 0 to 7 throws and never becomes a shift
    // count.
    const std::uint8_t code = Code(TSnumber);
    return (allocation_ >> TSnumber & 1) ? kSchemes[code].text : "***";
}

QString ClsRLCinfo::CsToStr(std::int32_t TSnumber) const
{
    return QString::fromLatin1(SchemeText(TSnumber));
}

QString ClsRLCinfo::TFI() const
{
    return (tfi_ & kTfiValid) ? QString::number(tfi_ & 0x1F) : QStringLiteral("***");
}

QString ClsRLCinfo::AckMode() const
{
    return QString::fromLatin1(AckModeText());
}

void ClsRLCinfo::Decode(const ClsFrame& FrameToDecode, int lOffset)
{
    const auto block = FrameItems::Range(FrameToDecode, lOffset, 6);
    allocation_ = block[0];
    std::copy_n(block.begin() + 1, codes_.size(), codes_.begin());
    // Octet 0xA3 gives TFI 3 with its valid bit set; its bit 7 is set, which means UNACK.
    tfi_ = block[5] & 0x3F;
    acknowledged_ = (block[5] & 0x80) == 0;
}

QString ClsRLCinfo::TraceColumnHeader(const QString& sPrefix)
{
    QString header = sPrefix + QStringLiteral("TFI;") + sPrefix + QStringLiteral("Ack Mode");
    // The column order must stay that of AddExportFields, or values land under the wrong heading.
    for (int n = 0; n < 8; ++n)
        header += QLatin1Char(';') + sPrefix + QStringLiteral("CS_TS") + QString::number(n);
    return header;
}

QString ClsRLCinfo::FormatToExport() const
{
    return MdlExport::JoinedFields(*this);
}

void ClsRLCinfo::AddExportFields(ExportRowWriter& row) const
{
    row.Gated((tfi_ & kTfiValid) != 0, tfi_ & 0x1F);
    row.Field(QLatin1StringView(AckModeText()));
    for (int n = 0; n < 8; ++n)
        row.Field(QLatin1StringView(SchemeText(n)));
}
