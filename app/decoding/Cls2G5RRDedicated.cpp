#include "Cls2G5RRDedicated.h"

#include "CommonTexts.h"

#include <QStringList>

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
constexpr std::array<const char*, 32> kChannelTypes = {
    kTchFSacchM, kTchFSacchF, kTchH,       kTchH,       kSdcch4,     kSdcch4,     kSdcch4,     kSdcch4,
    kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,     kSdcch8,
    kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM, kTchFSacchM,
    nullptr,     kTchFSacchM, kTchFSacchM, kTchFSacchM, nullptr,     nullptr,     kTchFSacchM, nullptr,
};

} // namespace

void Cls2G5RRDedicated::ReadDedicated(std::span<const std::uint8_t> b, Cell& cell, Channel& channel)
{
    ReadBsic(b[1], cell);
    channel.modeCode = (b[2] >> 2) & 0x1F;
    cell.bcch = Arfcn(b[2], b[3]);
    channel.typeCode = b[4] & 0x1F;
    channel.timeSlot = b[5] >> 5;
    channel.tsc = (b[5] >> 2) & 0x07;
}

QString Cls2G5RRDedicated::ChannelMode() const
{
    if (!Valid() || channel_.modeCode >= kChannelModes.size())
        return kNotReported;
    return QString::fromLatin1(kChannelModes[channel_.modeCode]);
}

QString Cls2G5RRDedicated::ChannelType() const
{
    const char* text = kChannelTypes[channel_.typeCode];
    return Valid() && text ? QString::fromLatin1(text) : kNotReported;
}

QString Cls2G5RRDedicated::TimeSlot() const { return Number(channel_.timeSlot); }
QString Cls2G5RRDedicated::TSC() const { return Number(channel_.tsc); }

QString Cls2G5RRDedicated::ExportRow(const QString& hoppingType, const QString& maio, const QString& hsn,
                                     const QString& arfcn) const
{
    QStringList fields{NCC(), BCC(), BCCH()};
    for (int i = 0; i < 10; ++i)
        fields << kNotReported;
    fields << TimeSlot() << ChannelMode() << ChannelType() << hoppingType << TSC() << maio << hsn << arfcn;
    return fields.join(QLatin1Char(';'));
}
