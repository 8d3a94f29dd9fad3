/*
 * Chooses the idle or dedicated record from the mode in the first octet, then lets that record
 * decode the rest of the frame and write its own part of the export row.
 */
#include "ClsQoSGSM.h"

#include "ClsFrame.h"
#include "MdlExport.h"

void ClsQoSGSM::Decode(const ClsFrame& frame, const MobileInfo* mobileInfo)
{
    const int mode = frame.Item(0) & 0x0F;
    if (mode == 0) {
        auto idle = std::make_unique<ClsQosGSMIdle>();
        idle->Decode(frame);
        record_ = std::move(idle);
    } else {
        auto dedicated = std::make_unique<ClsQosGSMDedicated>();
        dedicated->Decode(frame, mobileInfo);
        record_ = std::move(dedicated);
    }
    // Set only after the record is in place. The typed getters cast the record by this value, so
    // mode and record must change together; if decoding throws, both keep their earlier, matching
    // values.
    mode_ = mode;
}

QLatin1StringView ClsQoSGSM::ModeText() const
{
    switch (mode_) {
    case 0: return QLatin1StringView("IDLE");
    case 1: return QLatin1StringView("DEDICATED");
    // Any other non-zero mode still holds a dedicated record, but has no name to show.
    default: return {};
    }
}

QString ClsQoSGSM::sMode() const
{
    return ModeText();
}

QString ClsQoSGSM::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    for (const char* column : {"Mode", "DSC counter", "MAX DSC counter", "RLT Counter", "Max RLT Counter",
                               "Attempted HO", "Successful HO", "FER sub", "DTX", "FER full"})
        MdlExport::AddExportField(QString::fromLatin1(column), line);
    return line;
}

void ClsQoSGSM::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    row.Field(ModeText());
    if (record_)
        record_->AddExportFields(row);
}
