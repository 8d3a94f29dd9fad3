/*
 * Splits an SM report into length-prefixed PDP context records and builds both the header and the
 * row from the resulting list, so a report holding two contexts gets two groups of columns.
 */
#include "ClsNASSM.h"

#include "FrameItems.h"
#include "MdlExport.h"

void ClsNASSM::Decode(const ClsFrame& SMFrame, const MobileInfo*)
{
    const int count = SMFrame.Item(0) & 0x0F;
    std::vector<ClsPdpContext> read(static_cast<std::size_t>(count));
    int offset = 1;
    for (ClsPdpContext& context : read) {
        const int length = SMFrame.Item(offset++);
        // The record must lie inside the frame, or the frame's own index error is raised.
        (void)FrameItems::Range(SMFrame, offset, length);
        context.Decode(SMFrame, offset);
        // Steps by the stated length, not by what the context consumed, so surplus octets at the
        // end of a record are skipped and the next length byte is still found.
        offset += length;
    }
    contexts_.swap(read);
}

QString ClsNASSM::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    for (int i = 1; i <= count(); ++i)
        MdlExport::AddExportField(ClsPdpContext::TraceColumnHeader(QStringLiteral("[PDP%1]").arg(i)), line);
    return line;
}

QString ClsNASSM::FormatToExport(const MobileInfo* mobileInfo) const
{
    return MdlExport::RowText(*this, mobileInfo);
}

void ClsNASSM::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    for (const ClsPdpContext& context : contexts_)
        context.AddExportFields(row);
}
