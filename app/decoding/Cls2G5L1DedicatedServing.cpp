/*
 * Decodes the dedicated-mode serving block, whose validity bits each gate their own group of
 * values, and writes its row fields. The PLMN follows the fixed bytes and is read only when the
 * caller says the phone reports it.
 */
#include "Cls2G5L1DedicatedServing.h"

#include "BigEndian.h"
#include "FrameItems.h"

namespace {

constexpr int kBlockStart = 2;
constexpr int kFixedBytes = 13;

} // namespace

QString Cls2G5L1DedicatedServing::PLMN() const
{
    // Without the decoded flag, a frame that carries no PLMN would show whatever plmn_ already
    // held.
    if (!(plmnDecoded_ && valid_))
        return Stars();
    return plmn_.MCC() + QLatin1Char(' ') + plmn_.MNC();
}

void Cls2G5L1DedicatedServing::Decode(const ClsFrame& frame, const MobileInfo* mobileInfo)
{
    Decode(frame, PlmnReported(mobileInfo));
}

void Cls2G5L1DedicatedServing::Decode(const ClsFrame& frame, bool plmnReported)
{
    const auto b = FrameItems::Range(frame, kBlockStart, kFixedBytes);
    valid_ = (b[0] & 0x80) != 0;
    timingAdvance_ = b[0] & 0x3F;
    timingValid_ = (b[1] & 0x80) != 0;
    measurementsValid_ = (b[1] & 0x40) != 0;
    txPower_ = b[1] & 0x1F;
    rxLevFull_ = b[2] & 0x7F;
    rxLevSub_ = b[3] & 0x7F;
    // One byte holds both qualities: 0x35 gives full 3 and sub 5.
    rxQualFull_ = (b[4] >> 4) & 0x07;
    rxQualSub_ = b[4] & 0x07;
    bcchLevelValid_ = (b[5] & 0x80) != 0;
    bcchLevel_ = b[5] & 0x7F;
    arfcn_ = static_cast<std::uint16_t>((b[6] & 0x03) << 8 | b[7]);
    // Byte 8 carries the BSIC as byte 0 of other records does, without a cell-valid bit.
    bsicValid_ = (b[8] & 0x40) != 0;
    ncc_ = (b[8] >> 3) & 0x07;
    bcc_ = b[8] & 0x07;
    cellId_ = BigEndian::U16(b, 9);
    lac_ = BigEndian::U16(b, 11);
    plmnDecoded_ = plmnReported;
    if (plmnReported) {
        int offset = kBlockStart + kFixedBytes;
        plmn_.Decode(frame, offset);
    }
}

void Cls2G5L1DedicatedServing::AddExportFields(ExportRowWriter& row) const
{
    // Goes through the overridden NccNumber and BccNumber, so NCC and BCC can appear while BCCH
    // reads "***".
    WriteCarrierFields(row);
    for (const GatedNumber number : {CellIdNumber(), LacNumber(), BcchRxLevelNumber(), RxLevelFullNumber(),
                                     RxLevelSubNumber(), RxQualFullNumber(), RxQualSubNumber(), TimingAdvanceNumber(),
                                     TxPowerNumber()})
        Write(number, row);
    row.Stars(11);
}
