/*
 * Decodes a report made of a two-item head, a run of equally spaced descriptors and an optional
 * configuration behind them. Decode builds the parts in local variables, and the accessors and
 * export then work on the stored result. Exporting produces a line per descriptor.
 */
#include "c2G5QoSAMR.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "MdlExport.h"

void c2G5QoSAMR::Decode(const ClsFrame& frame, const MobileInfo*)
{
    const int head = frame.Item(0);
    // The head holds the descriptor count in its low seven bits and the configuration flag in its
    // top bit. With 0x83 and size 2, descriptors start at items 2, 4 and 6 and the configuration
    // at 8.
    const int n = head & 0x7F;
    const int size = frame.Item(1);
    std::vector<cAMRFrameDescriptor> descriptors(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        descriptors[static_cast<std::size_t>(k)].Decode(frame, 2 + k * size);
    std::shared_ptr<cAMRConfiguration> config;
    if (head & 0x80) {
        config = std::make_shared<cAMRConfiguration>();
        config->Decode(frame, 2 + n * size);
    }
    // Members change only after all parts are decoded, so an exception above leaves the former
    // report whole.
    descriptors_ = std::move(descriptors);
    config_ = std::move(config);
}

const cAMRFrameDescriptor& c2G5QoSAMR::Item(int index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("c2G5QoSAMR"));
    return descriptors_[static_cast<std::size_t>(index - 1)];
}

QString c2G5QoSAMR::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    for (const char* column : {"C/I", "CMI DL", "CMI UL", "Reconf cause", "CMI", "CMIP", "ACS", "Threshold #1",
                               "hysteresis #1", "Threshold #2", "hysteresis #2", "Threshold #3", "hysteresis #3"})
        MdlExport::AddExportField(QString::fromLatin1(column), line);
    return line;
}

void c2G5QoSAMR::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    // A line per descriptor, each with the time stamp and the position; the configuration
    // follows the first line's descriptor.
    bool first = true;
    // Without descriptors nothing is written, not even a configuration that is present.
    for (const cAMRFrameDescriptor& d : descriptors_) {
        if (!first)
            row.Text(u"\r\n");
        row.Start(TimeStamp());
        d.AddExportFields(row);
        if (first && config_)
            config_->AddExportFields(row);
        first = false;
    }
}
