#pragma once
// The WiFi radio-link report (radio-link trace, type 7, subtype 3): the link state, the access
// point the phone is on (channel, rate, security, BSSID, SSID), the levels and the phone's MAC
// address.
#include "MdlExport.h"
#include "ReportMemberSet.h"
#include "WifiAccessPoint.h"

#include <QString>

#include <cstdint>
#include <vector>

class cRLWifi : public ExportableReport, public ExportRowSource {
public:
    // "RL_WIFI"
    QString ExportFileName() const override;
    // "SubType73"
    QString TraceName() const override;
    // Levels in dBm (the 7-bit value minus 128); "***" when not valid.
    QString NoiseFloor() const;
    QString RSSI() const;
    // "[00:1A:2B:3C:4D:5E]" ("[]" when empty); "***" when not valid.
    QString BSSID() const;
    QString MACAddress() const;
    // Without leading and trailing blanks; "***" when not valid.
    QString SSID() const;
    QString RadioChannel() const;
    // The state's text whatever the validity: "OFF" ... "Auth deauthentificating", "***" for 13-15.
    QString State() const;
    // The rate and security texts of the access point; "***" when not valid.
    QString Rate() const;
    QString Securite() const;
    // Item 0 holds the state; item 1 the validity (0: nothing further is read). A length that
    // points past the frame raises the frame's index error and leaves the report as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // Timestamp;longitude;latitude;State;Radio channel;MAX TX rate;Security policy;BSSID;SSID;RSSI;Noise Floor;MAC address
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // The SSID is quoted when it holds ";", a double quote or a line break.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo = nullptr) const override;

private:
    QLatin1StringView StateText() const;

    std::uint8_t state_ = 0;
    bool valid_ = false;
    WifiAccessPoint accessPoint_;
    std::uint8_t rssi_ = 0;
    std::uint8_t noiseFloor_ = 0;
    std::vector<std::uint8_t> macAddress_;
};
