#include "cRLWifi.h"

#include "FrameItems.h"
#include "MdlExport.h"
#include "MdlSvcWiFi.h"

namespace {

const QString kNotValid = QStringLiteral("***");

} // namespace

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
    return valid_ ? QString::number(noiseFloor_ - 128) : kNotValid;
}

QString cRLWifi::RSSI() const
{
    return valid_ ? QString::number(rssi_ - 128) : kNotValid;
}

QString cRLWifi::BSSID() const
{
    return valid_ ? accessPoint_.BSSID() : kNotValid;
}

QString cRLWifi::MACAddress() const
{
    return valid_ ? MdlSvcWiFi::BSSIDText(MdlSvcWiFi::HexBytesText(macAddress_)) : kNotValid;
}

QString cRLWifi::SSID() const
{
    return valid_ ? accessPoint_.SSID() : kNotValid;
}

QString cRLWifi::RadioChannel() const
{
    return valid_ ? accessPoint_.RadioChannel() : kNotValid;
}

QString cRLWifi::State() const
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
    return state_ < std::size(kStates) ? QString::fromLatin1(kStates[state_]) : kNotValid;
}

QString cRLWifi::Rate() const
{
    return valid_ ? accessPoint_.Rate() : kNotValid;
}

QString cRLWifi::Securite() const
{
    return valid_ ? accessPoint_.Securite() : kNotValid;
}

void cRLWifi::Decode(const ClsFrame& frame, const MobileInfo*)
{
    const std::span<const std::uint8_t> head = FrameItems::Range(frame, 0, 2);
    if (head[1] == 0) {
        state_ = head[0] & 0x0F;
        valid_ = false;
        return;
    }
    // Everything is read before the report changes, so a frame cut short leaves it whole.
    WifiAccessPoint accessPoint;
    const int next = accessPoint.Decode(frame, 2);
    const std::span<const std::uint8_t> levels = FrameItems::Range(frame, next, 3);
    const std::span<const std::uint8_t> mac = FrameItems::Range(frame, next + 3, levels[2]);
    state_ = head[0] & 0x0F;
    valid_ = true;
    accessPoint_ = std::move(accessPoint);
    rssi_ = levels[0] & 0x7F;
    noiseFloor_ = levels[1] & 0x7F;
    macAddress_.assign(mac.begin(), mac.end());
}

QString cRLWifi::TraceColumnHeader(const MobileInfo*) const
{
    return QStringLiteral("Timestamp;longitude;latitude;State;Radio channel;MAX TX rate;Security policy;BSSID;SSID;"
                          "RSSI;Noise Floor;MAC address");
}

QString cRLWifi::FormatToExport(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(TimeStamp(), line);
    for (const QString& field : {State(), RadioChannel(), Rate(), Securite(), BSSID(), MdlExport::QuoteField(SSID()),
                                 RSSI(), NoiseFloor(), MACAddress()})
        MdlExport::AddExportField(field, line);
    return line;
}
