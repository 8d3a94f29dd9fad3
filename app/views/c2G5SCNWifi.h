#pragma once
// One WiFi scan result (scanning trace, type 5, subtype 3): an access point the phone hears,
// with its channel, rate, security, BSSID, SSID and signal quality.
#include "MdlExport.h"
#include "ReportMemberSet.h"
#include "WifiAccessPoint.h"

#include <QString>

#include <cstdint>

class c2G5SCNWifi : public ExportableReport, public ExportRowSource {
public:
    // The frame's time stamp (a TDMA frame number), set by Decode for a valid result only.
    double FrameNumber() const { return frameNumber_; }
    void setFrameNumber(double value) { frameNumber_ = value; }
    // True once Decode read a valid result (validity item not 0).
    bool Valid() const { return valid_; }
    // "SCN_WIFI"
    QString ExportFileName() const override;
    // "SubType53"
    QString TraceName() const override;
    // The quality, at most 4, as decimal text; "0" when not valid.
    QString SignalQuality() const;
    // "***" when not valid; otherwise the access point's texts (see WifiAccessPoint).
    QString BSSID() const;
    QString SSID() const;
    QString RadioChannel() const;
    QString Rate() const;
    QString Securite() const;
    // Item 0 is the validity (0: nothing further is read). A length that points past the frame
    // raises the frame's index error and leaves the result as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // Timestamp;longitude;latitude;Radio channel;MAX TX rate;Security policy;BSSID;SSID;Signal Quality
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // The SSID is quoted when it holds ";", a double quote or a line break.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo = nullptr) const override;

private:
    double frameNumber_ = 0;
    WifiAccessPoint accessPoint_;
    // Signed; lowered to 4 when decoded, so that the view and the export show the same value.
    std::int32_t signalQuality_ = 0;
    bool valid_ = false;
};
