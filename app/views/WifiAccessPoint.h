#pragma once
// The access-point fields that the WiFi radio-link report and the WiFi scan result share and
// that follow each other in both frames: channel, maximum rate code, security code, then the
// BSSID and the SSID, each after its length byte.
#include <QString>

#include <cstdint>
#include <vector>

class ClsFrame;
class ExportRowWriter;

class WifiAccessPoint {
public:
    // Reads the fields from content item `first` on and returns the index of the item after
    // the SSID. A length that points past the frame raises the frame's index error and leaves
    // the access point as it was.
    int Decode(const ClsFrame& frame, int first);

    // Display texts, whatever the report's validity (the reports show "***" when not valid).
    QString RadioChannel() const { return QString::number(channel_); }
    QString Rate() const;
    QString Securite() const;
    // "[00:1A:2B:3C:4D:5E]", "[]" for an empty BSSID.
    QString BSSID() const;
    // The SSID's characters without leading and trailing blanks.
    QString SSID() const;
    // Writes ";" and each of RadioChannel, Rate, Securite, BSSID and the SSID (quoted when it
    // holds ";", a double quote or a line break).
    void AddExportFields(ExportRowWriter& row) const;

private:
    std::uint8_t channel_ = 0;
    std::uint8_t rateCode_ = 0;
    std::uint8_t securityCode_ = 0;
    std::vector<std::uint8_t> bssid_;
    std::vector<std::uint8_t> ssid_;
};
