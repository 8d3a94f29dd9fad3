/*
 * Reads the two idle counters, which arrive maximum first but are exported with the current value
 * first.
 */
#include "ClsQosGSMIdle.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "MdlExport.h"

void ClsQosGSMIdle::Decode(const ClsFrame& frame)
{
    const auto b = FrameItems::Range(frame, 2, 4);
    maxDsc_ = BigEndian::U16(b, 0);
    dsc_ = BigEndian::U16(b, 2);
}

void ClsQosGSMIdle::AddExportFields(ExportRowWriter& row) const
{
    row.Number(dsc_);
    row.Number(maxDsc_);
}
