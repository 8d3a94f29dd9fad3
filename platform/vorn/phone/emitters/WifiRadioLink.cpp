// WiFi radio-link report (application 2, type 7, subtype 3), every 960 ms, on a phone that
// declares WiFi: the link to the scenario's strongest access point while associated (channel,
// rate, security, BSSID, SSID, RSSI, noise floor, the phone's MAC address); only the state
// while there is no network.
#include "ReportBytes.h"

using namespace vorn;

namespace {

unsigned wifiLevel(double dbm)
{
    return static_cast<unsigned>(std::clamp(std::lround(dbm + 128), 0L, 127L));
}

} // namespace

VORN_PHONE_TABLE(WifiRadioLink)
{
    tables.addEmitter({Aid2G5, 7, 3}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        if (!report::hasTechnology(phone, report::TechnologyWifi))
            return std::nullopt;
        const WifiState& wifi = phone.scenario().wifi;
        report::Writer w;
        w.u8(wifi.state);
        if (wifi.associated < 0) {
            w.u8(0);
            return w.take();
        }
        const AccessPoint& ap = wifi.accessPoints[static_cast<std::size_t>(wifi.associated)];
        w.u8(1).u8(ap.channel).u8(ap.rateCode).u8(ap.securityCode);
        w.block([&](report::Writer& b) { b.bytes(ap.bssid); });
        w.block([&](report::Writer& b) { b.text(ap.ssid); });
        w.u8(wifiLevel(ap.levelDbm)).u8(wifiLevel(wifi.noiseDbm));
        w.block([&](report::Writer& b) { b.bytes(wifi.mac); });
        return w.take();
    }, report::TechnologyWifi);
}
