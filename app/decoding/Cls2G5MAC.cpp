/*
 * Decodes a MAC layer report into raw fields, a PDTCH description and an optional EDGE part, then
 * words them for getters and for one export row. Three validity bits in the first byte gate groups
 * of fields, and the gates are applied when text is made, not while decoding. The output power is
 * derived on demand from the power level and the band of the first PDTCH channel. Getters and row
 * share the same text helpers, and the header and the row have to keep the same column order.
 */
#include "Cls2G5MAC.h"

#include "AppError.h"
#include "FctStd.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "CommonTexts.h"

namespace {

// Output power in dBm by PCL 0 to 31; -1 where the band has no power for the level.
using PowerTable = std::array<std::int8_t, 32>;
// Indexed directly by the five-bit level: 5 gives 33 dBm, 19 gives 5, and from 20 on there is no
// power.
constexpr PowerTable kGsmPower = {39, 39, 39, 37, 35, 33, 31, 29, 27, 25, 23, 21, 19, 17, 15, 13,
                                  11, 9,  7,  5,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The highest powers sit at the end: level 0 gives 30 dBm, but 29 gives 36. The zeros are real
// values and are shown as 0, unlike -1.
constexpr PowerTable kDcsPower = {30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4,  2,  0,
                                  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 36, 34, 32};
// Differs from the table above in the last three levels: 29 gives 0, 30 gives 33 and 31 gives 32.
constexpr PowerTable kPcsPower = {30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2,  0,
                                  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 33, 32};

QString Gated(bool valid, std::int32_t value)
{
    return valid ? QString::number(value) : kNotReported;
}

// The text of a flag, "***" while its validity bit is clear.
const char* FlagText(bool valid, bool bit, const char* setText, const char* clearText)
{
    // Validity is tested first, so a set flag bit has no effect while its group is invalid.
    return valid ? (bit ? setText : clearText) : "***";
}

const char* PCMeasChannelText(bool valid, bool pdtch)
{
    return FlagText(valid, pdtch, "PDTCH", "BCCH");
}

const char* AccessBurstTypeText(bool valid, bool elevenBits)
{
    return FlagText(valid, elevenBits, "11 bits", "8 bits");
}

const char* CtrlAckTypeText(bool valid, bool rlcMac)
{
    return FlagText(valid, rlcMac, "RLC/MAC Ctrl Blck", "4 Acc bursts");
}

} // namespace

void Cls2G5MAC::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // Everything is decoded into locals and stored at the end, so an error raised by a read on the
    // way leaves the previous report whole.
    Fields f;
    const auto b = FrameItems::Range(frame, 0, 12);
    f.validA = (b[0] & 0x80) != 0;
    f.validB = (b[0] & 0x40) != 0;
    f.validC = (b[0] & 0x20) != 0;
    // The byte holds the allocation type in its top three bits and the power level in the rest:
    // 0x25 gives type 1 and level 5.
    f.allocationType = b[1] >> 5;
    f.pcl = b[1] & 0x1F;
    f.pcMeasPdtch = (b[2] & 0x40) != 0;
    f.cValue = b[2] & 0x3F;
    f.nco = b[3] >> 6;
    f.signVar = b[3] & 0x3F;
    f.splitPgCycle = b[4];
    f.rxQual = b[5] >> 5;
    f.accessBurst11 = (b[5] & 0x10) != 0;
    f.ctrlAckRlcMac = (b[5] & 0x08) != 0;
    f.priorityAccessThreshold = b[5] & 0x07;
    // Byte 6 carries no member.
    for (std::size_t j = 0; j < 4; ++j) {
        // Each byte carries two timeslots, the even one in the high half: 0x5A in byte 8 gives
        // level 5 for timeslot 2 and 10 for timeslot 3.
        f.iLevel[2 * j] = b[7 + j] >> 4;
        f.iLevel[2 * j + 1] = b[7 + j] & 0x0F;
    }

    // The PDTCH length only locates the EDGE presence byte; the description reads its own
    // fixed positions from byte 12.
    const std::int32_t p = b[11];
    // Starts fresh, so a report without a PDTCH part does not keep the one of an earlier frame.
    Cls2g5PDTCH pdtch;
    if (p > 0)
        pdtch.Decode(frame, 12);
    ClsLS2G5MACedge edge;
    // The presence byte is read even when the length is 0, at item 12. With a length of 5 it is
    // item 17, and the EDGE part starts at item 18.
    if (frame.Item(12 + p) != 0)
        edge.Decode(frame, 13 + p);

    // From here on nothing more is read from the frame; the three parts are replaced together.
    f_ = f;
    pdtch_ = std::move(pdtch);
    edge_ = edge;
}

const char* Cls2G5MAC::AllocationTypeName() const
{
    // The empty first entry lines the names up with codes 1 to 4; the range test below keeps codes
    // 5 to 7 from indexing past the end.
    static const char* const kTypes[] = {nullptr, "Dynamic", "Single multi", "Fixed", "No alloc."};
    return f_.allocationType >= 1 && f_.allocationType <= 4 ? kTypes[f_.allocationType] : nullptr;
}

QString Cls2G5MAC::AllocationType() const
{
    const char* name = AllocationTypeName();
    // Codes 0 and 5 to 7 have no name and appear as their number.
    return name ? QString::fromLatin1(name) : QString::number(f_.allocationType);
}

std::int32_t Cls2G5MAC::OutputPowerDbm() const
{
    // The empty test has to come before front(), which needs at least one channel.
    if (!f_.validC || pdtch_.ARFCN().empty())
        return -1;
    // The level was masked to five bits in Decode, so it stays inside each 32-entry table.
    switch (FctStd::BandOfARFCN(pdtch_.ARFCN().front())) {
    case 0:
    case 1: return kGsmPower[f_.pcl];
    case 2: return kDcsPower[f_.pcl];
    case 3: return kPcsPower[f_.pcl];
    default: return -1;
    }
}

QString Cls2G5MAC::OutputPower() const
{
    const std::int32_t dbm = OutputPowerDbm();
    // Minus one stands for no power, while 0 dBm is a proper result, hence the test for not
    // negative.
    return Gated(dbm >= 0, dbm);
}

QString Cls2G5MAC::PCMeasChannel() const
{
    return QString::fromLatin1(PCMeasChannelText(f_.validA, f_.pcMeasPdtch));
}
// Shown without a gate. The six-bit code 0 gives -110 and 63 gives -47.
QString Cls2G5MAC::C_VALUE() const { return QString::number(f_.cValue - 110); }
QString Cls2G5MAC::NCO() const { return Gated(f_.validA, f_.nco); }
QString Cls2G5MAC::SIGN_VAR() const { return Gated(f_.validB, f_.signVar); }
QString Cls2G5MAC::RxQUAL() const { return Gated(f_.validB, f_.rxQual); }
QString Cls2G5MAC::AccessBurstType() const
{
    return QString::fromLatin1(AccessBurstTypeText(f_.validA, f_.accessBurst11));
}
QString Cls2G5MAC::CtrlAckType() const
{
    return QString::fromLatin1(CtrlAckTypeText(f_.validA, f_.ctrlAckRlcMac));
}
QString Cls2G5MAC::priorityAccessThreshold() const { return Gated(f_.validA, f_.priorityAccessThreshold); }

std::uint8_t Cls2G5MAC::I_LEVEL(std::int32_t timeslot) const
{
    // The argument is signed, so both ends are checked before the cast; a negative value would
    // otherwise turn into a huge index.
    if (timeslot < 0 || timeslot > 7)
        throw AppError::indexOutOfRange(QStringLiteral("Cls2G5MAC"));
    return f_.iLevel[static_cast<std::size_t>(timeslot)];
}

QString Cls2G5MAC::TraceColumnHeader(const MobileInfo*) const
{
    static const char* const kColumns[] = {
        "Allocation Type", "Output Power", "PC Meas Chnl", "C_VALUE", "SIGN_VAR",
        "GPRS_RXQUAL",     "SPLIT_PG_CYCLE", "NCO",        "Acces burst type", "Ctrl Ack  type",
    };
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    for (const char* column : kColumns)
        MdlExport::AddExportField(QString::fromLatin1(column), line);
    // The nested headers come last, PDTCH before EDGE, in the order WriteExportRow appends their
    // fields.
    MdlExport::AddExportField(Cls2g5PDTCH::TraceColumnHeader(), line);
    MdlExport::AddExportField(ClsLS2G5MACedge::TraceColumnHeader(), line);
    return line;
}

void Cls2G5MAC::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    // Follows the same rule as AllocationType(): a name where there is one, otherwise the number.
    if (const char* name = AllocationTypeName())
        row.Field(QLatin1StringView(name));
    else
        row.Number(f_.allocationType);
    // Computed once, because the value serves both as the gate and as the number written.
    const std::int32_t dbm = OutputPowerDbm();
    row.Gated(dbm >= 0, dbm);
    row.Field(QLatin1StringView(PCMeasChannelText(f_.validA, f_.pcMeasPdtch)));
    row.Number(f_.cValue - 110);
    row.Gated(f_.validB, f_.signVar);
    row.Gated(f_.validB, f_.rxQual);
    row.Number(f_.splitPgCycle);
    row.Gated(f_.validA, f_.nco);
    row.Field(QLatin1StringView(AccessBurstTypeText(f_.validA, f_.accessBurst11)));
    row.Field(QLatin1StringView(CtrlAckTypeText(f_.validA, f_.ctrlAckRlcMac)));
    // Called whether or not the frame held these parts, so a default-constructed part still takes
    // its turn in the row. The interference levels and the priority access threshold have getters
    // but are not exported.
    pdtch_.AddExportFields(row);
    edge_.AddExportFields(row);
}
