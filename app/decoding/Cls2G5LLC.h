#pragma once
// The LLC layer-state report (trace type 2, subtype 4): the GPRS ciphering key Kc, the
// ciphering algorithm and the key sequence number, as the phone reports them. The key is
// shown and exported like any other field, and written nowhere else.
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <QVariant>

#include <array>
#include <cstdint>

class Cls2G5LLC : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("LS_LLC"); }
    QString TraceName() const override { return QStringLiteral("SubType24"); }
    // The 8 key octets, each a blank and two upper-case hexadecimal digits (24 characters,
    // beginning with a blank); "***" when the algorithm is 0.
    QString CipheringKey() const;
    // "No ciph." for algorithm 0, "GEA/1" for 1, empty for any other value.
    QString CipheringAlgo() const;
    // The key sequence number 0 to 7; "***" (text) when the algorithm is 0.
    QVariant KCSequenceNumber() const;

    // Content bytes 0-7 are Kc, byte 8 holds the algorithm (bits 5-3) and the key sequence
    // number (bits 2-0). A frame of fewer than 9 content bytes raises the frame's index error
    // and leaves the report as it was.
    void Decode(const ClsFrame& FrameToDecode, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    QLatin1StringView AlgoText() const;

    std::array<std::uint8_t, 8> kc_{};
    std::uint8_t algorithm_ = 0;
    std::uint8_t keySequence_ = 0;
};
