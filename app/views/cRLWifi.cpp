/*
 * Decodes one WiFi radio-link frame and hands its values out as display text and as an export row.
 * Decode sets valid_, which the getters for everything but the state test first, giving
 * kNotReported when the frame carried no values. The two levels are stored as raw 7-bit numbers,
 * and 128 is taken off where they are shown or exported.
 */
#include "cRLWifi.h"

#include "FrameItems.h"
#include "MdlExport.h"
#include "MdlSvcWiFi.h"
#include "CommonTexts.h"

QString cRLWifi::ExportFileName() const
{
    return QStringLiteral("RL_WIFI");
}

QString cRLWifi::TraceName() const
{
    return QStringLiteral("SubType73");
}

QString cRLWifi::NoiseFloor() const
{
    // The subtraction is done in int, so the unsigned byte can give a negative level: a stored 33
    // becomes -95.
    return valid_ ? QString::number(noiseFloor_ - 128) : kNotReported;
}

QString cRLWifi::RSSI() const
{
    return valid_ ? QString::number(rssi_ - 128) : kNotReported;
}

QString cRLWifi::BSSID() const
{
    return valid_ ? accessPoint_.BSSID() : kNotReported;
}

QString cRLWifi::MACAddress() const
{
    return valid_ ? MdlSvcWiFi::BSSIDText(macAddress_) : kNotReported;
}

QString cRLWifi::SSID() const
{
    return valid_ ? accessPoint_.SSID() : kNotReported;
}

QString cRLWifi::RadioChannel() const
{
    return valid_ ? accessPoint_.RadioChannel() : kNotReported;
}

QString cRLWifi::State() const
{
    return StateText();
}

QLatin1StringView cRLWifi::StateText() const
{
    static const char* const kStates[] = {"OFF",
                                          "Switch ON",
                                          "ON",
                                          "Switch OFF",
                                          "no network",
                                          "Scanning",
                                          "Scan complete",
                                          "Idle",
                                          "Authentificating",
                                          "Associating",
                                          "Auth Asso",
                                          "Auth disassociating",
                                          "Auth deauthentificating"};
    // The state comes from four bits while the table has 13 entries, so the size test keeps the
    // index inside it.
    return QLatin1StringView(state_ < std::size(kStates) ? kStates[state_] : "***");
}

QString cRLWifi::Rate() const
{
    return valid_ ? accessPoint_.Rate() : kNotReported;
}

QString cRLWifi::Securite() const
{
    return valid_ ? accessPoint_.Securite() : kNotReported;
}

void cRLWifi::Decode(const ClsFrame& frame, const MobileInfo*)
{
    const std::span<const std::uint8_t> head = FrameItems::Range(frame, 0, 2);
    if (head[1] == 0) {
        // The older values stay in their fields, but valid_ hides them from the getters and the
        // export.
        state_ = head[0] & 0x0F;
        valid_ = false;
        return;
    }
    // Everything is read before the report changes, so a frame cut short leaves it whole.
    WifiAccessPoint accessPoint;
    const int next = accessPoint.Decode(frame, 2);
    // The third of these bytes is the length of the MAC address that follows, so they must be read
    // first.
    const std::span<const std::uint8_t> levels = FrameItems::Range(frame, next, 3);
    const std::span<const std::uint8_t> mac = FrameItems::Range(frame, next + 3, levels[2]);
    state_ = head[0] & 0x0F;
    valid_ = true;
    accessPoint_ = std::move(accessPoint);
    // Bit 7 is dropped: 0xB0 is kept as 48 and shown as -80.
    rssi_ = levels[0] & 0x7F;
    noiseFloor_ = levels[1] & 0x7F;
    macAddress_.assign(mac.begin(), mac.end());
}

QString cRLWifi::TraceColumnHeader(const MobileInfo*) const
{
    return QStringLiteral("Timestamp;longitude;latitude;State;Radio channel;MAX TX rate;Security policy;BSSID;SSID;"
                          "RSSI;Noise Floor;MAC address");
}

QString cRLWifi::FormatToExport(const MobileInfo* mobileInfo) const
{
    return MdlExport::RowText(*this, mobileInfo);
}

void cRLWifi::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    row.Field(StateText());
    if (!valid_) {
        // Eight columns follow State in the header, from Radio channel to MAC address.
        row.Stars(8);
        return;
    }
    accessPoint_.AddExportFields(row);
    row.Number(rssi_ - 128);
    row.Number(noiseFloor_ - 128);
    MdlSvcWiFi::AddBSSIDField(macAddress_, row);
}
