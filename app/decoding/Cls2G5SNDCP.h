#pragma once
// The SNDCP layer-state report (trace type 2, subtype 8): whether the phone's SNDCP layer
// uses header compression and data compression.
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <cstdint>

class Cls2G5SNDCP : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("LS_SNDCP"); }
    QString TraceName() const override { return QStringLiteral("SubType28"); }
    // "***" while the valid bit is clear, else "YES" or "NO".
    QString HeaderCompression() const;
    QString DataCompression() const;

    // Content byte 0: bit 7 valid, bit 1 header compression, bit 0 data compression. A frame
    // without content raises the frame's index error and leaves the report as it was.
    void Decode(const ClsFrame& FrameToDecode, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    QLatin1StringView FlagText(std::uint8_t mask) const;

    std::uint8_t flags_ = 0;
};
