/*
 * Unpacks a two-octet descriptor into three small numbers for display and export.
 */
#include "cAMRFrameDescriptor.h"

#include "FrameItems.h"
#include "MdlExport.h"
#include "QosTexts.h"

void cAMRFrameDescriptor::Decode(const ClsFrame& frame, int offset)
{
    const auto b = FrameItems::Range(frame, offset, 2);
    ci_ = b[0] & 0x3F;
    // The second octet holds both codec modes: 0x35 gives downlink 3 and uplink 5.
    cmiDl_ = (b[1] >> 4) & 0x07;
    cmiUl_ = b[1] & 0x07;
}

QString cAMRFrameDescriptor::SNR() const
{
    return QosTexts::HalfSteps(ci_);
}

void cAMRFrameDescriptor::AddExportFields(ExportRowWriter& row) const
{
    QosTexts::AddHalfSteps(true, ci_, row);
    row.Number(cmiDl_);
    row.Number(cmiUl_);
}
