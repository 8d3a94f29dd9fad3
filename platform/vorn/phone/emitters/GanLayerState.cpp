// GAN layer-state report (application 2, type 2, subtype 9), every 1920 ms, on a phone that
// declares GAN: registered with the GAN controller while its WiFi link is up, reporting the
// scenario's serving cell and the controller's and secure gateway's addresses; scanning
// while the WiFi link is down.
#include "ReportBytes.h"

using namespace vorn;

namespace {

constexpr unsigned kStateScan = 1;
constexpr unsigned kStateRegistered = 2;
constexpr unsigned kTcpPort = 14001;
constexpr std::uint8_t kIpv4 = 0x21;
constexpr std::uint8_t kName = 0x10;
constexpr std::uint8_t kControllerAddress[] = {10, 20, 0, 1};
constexpr std::string_view kSecureGateway = "segw.gan.test";

} // namespace

VORN_PHONE_TABLE(GanLayerState)
{
    tables.addEmitter({Aid2G5, 2, 9}, 1920, [](PhoneContext& phone) -> std::optional<Bytes> {
        if (!report::hasTechnology(phone, report::TechnologyGan))
            return std::nullopt;
        const ScenarioState& s = phone.scenario();
        report::Writer w;
        if (s.wifi.state != 10) {
            w.u8(kStateScan).u8(0);
            return w.take();
        }
        const ScenarioCell& cell = s.serving;
        w.u8(0x80 | kStateRegistered).u8(1);
        w.u8(cell.bsic);
        w.u16(cell.arfcn).u16(cell.cellId);
        w.bytes(report::PlmnOctets);
        w.u16(cell.lac).u16(kTcpPort);
        w.block([](report::Writer& a) { a.u8(kIpv4).bytes(kControllerAddress); });
        w.block([](report::Writer& a) { a.u8(kName).text(kSecureGateway); });
        return w.take();
    }, report::TechnologyGan);
}
