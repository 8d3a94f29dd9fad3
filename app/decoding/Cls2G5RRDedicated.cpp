/*
 * Extracts the cell and channel fields common to both dedicated layouts, turns the codes into
 * texts and lays out the shared export row. ReadDedicated fills structures supplied by its caller,
 * and the stored channel changes only in Commit, so a decode can fail before that without touching
 * it. Derived classes add the hopping columns through two virtual hooks.
 */
#include "Cls2G5RRDedicated.h"

#include <array>

namespace {

// Channel-mode codes 0 to 11; codes 12 to 31 have no text.
constexpr std::array<const char*, 12> kChannelModes = {
    "Sig. only",        "FR",               "HR",          "data 9.6 kb/s",
    "data 4.8 kb/s FR", "data 4.8 kb/s HR", "data 2.4 kb/s FR", "data 2.4 kb/s HR",
    "EFR",              "data 14.4 kb/s FR", "AMR HR",     "AMR FR",
};

// Channel-type codes 0 to 31 as the phone reports the channel-type field of the GSM channel
// description; null for the codes without a text.
constexpr const char* kTchFSacchM = "TCH/F + FACCH/F and SACCH/M";
constexpr const char* kTchFSacchF = "TCH/F + FACCH/F and SACCH/F";
constexpr const char* kTchH = "TCH/H + ACCHs";
constexpr const char* kSdcch4 = "SDCCH/4 + SACCH/C4 or CBCH (SDCCH/4)";
constexpr const char* kSdcch8 = "SDCCH/8 + SACCH/C8 or CBCH (SDCCH/8)";
// Codes 24, 28, 29 and 31 are the null entries, which ChannelTypeText shows as "***".
constexpr std::array<const char*, 32> kChannelTypes = {
    kTchFSacchM, kTchFSacchF, kTchH,       kTchH,       kSdcch4,     kSdcch4,     kSdcch4,     kSdcch4,
    kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,
    kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM,
    nullptr,     kTchFSacchM, kTchFSacchM, kTchFSacchM, nullptr,     nullptr,     kTchFSacchM, nullptr,
};

} // namespace

// The span must hold at least six bytes, as its size is not checked here.
void Cls2G5RRDedicated::ReadDedicated(std::span<const std::uint8_t> b, Cell& cell, Channel& channel)
{
    ReadBsic(b[1], cell);
    // Bits 6 to 2 hold the mode: 0x22 gives code 8, "EFR". The same byte also goes into the BCCH
    // number.
    channel.modeCode = (b[2] >> 2) & 0x1F;
    cell.bcch = Arfcn(b[2], b[3]);
    channel.typeCode = b[4] & 0x1F;
    channel.timeSlot = b[5] >> 5;
    // A byte 5 of 0x74 gives timeslot 3 and TSC 5.
    channel.tsc = (b[5] >> 2) & 0x07;
}

QLatin1StringView Cls2G5RRDedicated::ChannelModeText() const
{
    // A five-bit code can reach 31 while the table ends at 11, so the bound is tested before the
    // lookup.
    if (!Valid() || channel_.modeCode >= kChannelModes.size())
        return QLatin1StringView("***");
    return QLatin1StringView(kChannelModes[channel_.modeCode]);
}

QLatin1StringView Cls2G5RRDedicated::ChannelTypeText() const
{
    // The five-bit mask keeps the code within the 32 entries, so the lookup can come before the
    // validity test.
    const char* text = kChannelTypes[channel_.typeCode];
    return Valid() && text ? QLatin1StringView(text) : QLatin1StringView("***");
}

QString Cls2G5RRDedicated::ChannelMode() const { return ChannelModeText(); }
QString Cls2G5RRDedicated::ChannelType() const { return ChannelTypeText(); }
QString Cls2G5RRDedicated::TimeSlot() const { return Number(channel_.timeSlot); }
QString Cls2G5RRDedicated::TSC() const { return Number(channel_.tsc); }

void Cls2G5RRDedicated::AddExportFields(ExportRowWriter& row) const
{
    AddCellFields(row);
    // Fills "CCCH combined" to "CCCH_CONF", so that the channel fields land under their own
    // headings.
    row.Stars(10);
    row.Gated(Valid(), channel_.timeSlot);
    row.Field(ChannelModeText());
    row.Field(ChannelTypeText());
    // This column lies between the channel type and the TSC, hence a hook separate from
    // AddHoppingFields.
    AddHoppingType(row);
    row.Gated(Valid(), channel_.tsc);
    AddHoppingFields(row);
}
