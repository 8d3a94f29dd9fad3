// Scanning (application 2, type 5): the RF scan (subtype 1), the BCCH scan (subtype 2) and
// the WiFi scan (subtype 3).
//
// Commands, by their first content byte: 1 by band (1, 1, band bitmap), 2 by frequency set
// (2, 4n + 1, n, then n ranges of 3 + 8 bits, 1024 added to PCS 1900 channels), 0 stop (0, 0,
// with the subtype of the running scan); the WiFi scan starts with 1, 0. A start replaces a
// running scan. Once acknowledged, the phone reports the parameters in force (an information
// frame of the scan's subtype: a length, the kind, the length of what follows and the bands
// or the ranges) and the scan state (an information frame of subtype 31: a length and the
// running scan type); a request of subtype 31 is answered with that state.
//
// The results are scanning trace frames sent while the scan runs, made from the scenario's
// cells: the RF scan sweeps the chosen channels, 64 a frame every 240 ms (the network's
// carriers at their levels, a little of them on the adjacent channels, the noise floor
// elsewhere); the BCCH scan reports one channel of the network's BCCH carriers among them
// every 480 ms, with its BSIC when the carrier is heard. Both sweep their channels again and
// again, as a phone's scan does, until they are stopped. The WiFi scan reports the access
// points it hears in turn, every 500 ms, until it is stopped; a phone that does not declare
// WiFi refuses it.
#include "phone/ErrorCodes.h"
#include "phone/PhoneContext.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace vorn;

namespace {

constexpr std::uint8_t kScanningType = 5;
constexpr std::uint8_t kRf = 1;
constexpr std::uint8_t kBcch = 2;
constexpr std::uint8_t kWifi = 3;

constexpr std::int32_t kNoBandDefined = 0x20F;
constexpr std::int32_t kNoSetDefined = 0x210;
constexpr std::int32_t kWrongSetLength = 0x211;
constexpr std::int32_t kWrongSet = 0x212;
constexpr std::int32_t kScanningRejected = 0x303;
constexpr std::int32_t kScanningNotActive = 0x304;

constexpr std::uint8_t kWifiTechnology = 0x10;
constexpr std::size_t kRfChannelsPerFrame = 64;

struct ScannedChannel {
    std::uint16_t arfcn;
    bool pcs;
    auto operator<=>(const ScannedChannel&) const = default;
};

struct ScanSession {
    std::uint8_t type = 0;
    std::vector<ScannedChannel> channels;
    std::size_t next = 0;
};

// The scans in progress, one per phone. The result emitters run on the phone's own timers,
// which stop with the phone, so no session is read after its phone has gone; a start
// replaces whatever a phone's session held.
std::map<const PhoneContext*, ScanSession>& sessions()
{
    static std::map<const PhoneContext*, ScanSession> all;
    return all;
}

// The channels of a band, in the order the phone scans them.
void addBand(std::set<ScannedChannel>& into, int band)
{
    struct Range {
        int band;
        std::uint16_t first, last;
        bool pcs;
    };
    static constexpr Range kRanges[] = {
        {0, 128, 251, false}, {1, 0, 124, false}, {1, 975, 1023, false}, {2, 512, 885, false}, {3, 512, 810, true}, {4, 955, 974, false},
    };
    for (const Range& r : kRanges) {
        if (r.band == band) {
            for (unsigned c = r.first; c <= r.last; ++c)
                into.insert({static_cast<std::uint16_t>(c), r.pcs});
        }
    }
}

// The band of a channel of a frequency set (PCS 1900 channels carry 1024 more), -1 for none.
int bandOfSetChannel(unsigned channel)
{
    if (channel >= 1536 && channel <= 1834)
        return 3;
    if (channel >= 128 && channel <= 251)
        return 0;
    if (channel >= 955 && channel <= 974)
        return 4;
    if (channel <= 124 || (channel >= 975 && channel <= 1023))
        return 1;
    if (channel >= 512 && channel <= 885)
        return 2;
    return -1;
}

ScanSession* running(PhoneContext& phone, std::uint8_t type)
{
    auto it = sessions().find(&phone);
    if (it == sessions().end() || it->second.type != type
        || (phone.traceConfiguration(Aid2G5, kScanningType) >> type & 1) == 0)
        return nullptr;
    return &it->second;
}

void reportState(PhoneContext& phone, std::uint8_t type)
{
    const Bytes state{type};
    phone.inform(Aid2G5, kScanningType, ConfigurationSubtype, phonevalue::lengthPrefixed(state));
}

// Starts a scan (replacing a running one); `parameters`, when given, are reported first.
void start(PhoneContext& phone, std::uint8_t type, std::vector<ScannedChannel> channels, const Bytes* parameters = nullptr)
{
    sessions()[&phone] = ScanSession{type, std::move(channels), 0};
    phone.setTraceConfiguration(Aid2G5, kScanningType, 1u << type);
    if (parameters)
        phone.inform(Aid2G5, kScanningType, type, phonevalue::lengthPrefixed(*parameters));
    reportState(phone, type);
}

std::int32_t stop(PhoneContext& phone, std::uint8_t type, const Bytes& content)
{
    if (content != Bytes{0, 0})
        return errors::WrongLength;
    if (!running(phone, type))
        return kScanningNotActive;
    sessions().erase(&phone);
    phone.setTraceConfiguration(Aid2G5, kScanningType, 0);
    reportState(phone, 0);
    return 0;
}

// An RF or BCCH scan command.
std::int32_t scanCommand(PhoneContext& phone, std::uint8_t type, const Bytes& c)
{
    if (c.size() < 2)
        return errors::WrongLength;
    std::set<ScannedChannel> channels;
    Bytes parameters;
    switch (c[0]) {
    case 0:
        return stop(phone, type, c);
    case 1: {
        if (c.size() != 3 || c[1] != 1)
            return errors::WrongLength;
        const std::uint8_t bands = c[2] & 0x1F & phone.config().bands;
        if (bands == 0)
            return kNoBandDefined;
        for (int band = 0; band < 5; ++band) {
            if (bands >> band & 1)
                addBand(channels, band);
        }
        parameters = {1, 1, bands};
        break;
    }
    case 2: {
        const std::size_t ranges = c.size() >= 3 ? c[2] & 0x3Fu : 0;
        if (c.size() < 3 || c[1] != c.size() - 2 || c[1] != 4 * ranges + 1)
            return kWrongSetLength;
        if (ranges == 0)
            return kNoSetDefined;
        for (std::size_t r = 0; r < ranges; ++r) {
            const std::uint8_t* b = &c[3 + 4 * r];
            unsigned first = (b[0] & 7u) << 8 | b[1], last = (b[2] & 7u) << 8 | b[3];
            if (first > last)
                std::swap(first, last);
            for (unsigned channel = first; channel <= last; ++channel) {
                const int band = bandOfSetChannel(channel);
                if (band >= 0 && (phone.config().bands >> band & 1))
                    channels.insert({static_cast<std::uint16_t>(band == 3 ? channel - 1024 : channel), band == 3});
            }
        }
        if (channels.empty())
            return kWrongSet;
        parameters = c;
        break;
    }
    default:
        return errors::InvalidActionCode;
    }
    start(phone, type, std::vector<ScannedChannel>(channels.begin(), channels.end()), &parameters);
    return 0;
}

std::int32_t wifiCommand(PhoneContext& phone, const Bytes& c)
{
    if (!c.empty() && c[0] == 0)
        return stop(phone, kWifi, c);
    if (c != Bytes{1, 0})
        return errors::WrongLength;
    if ((phone.config().technologies & kWifiTechnology) == 0)
        return kScanningRejected;
    start(phone, kWifi, {});
    return 0;
}

// The scanned level of a channel in dBm: the network's carriers at their cell's level, the
// adjacent channels of the strong ones, the noise floor with a little jitter elsewhere.
double levelOf(const ScenarioState& s, const ScannedChannel& channel)
{
    double level = -112 + static_cast<double>((channel.arfcn * 2654435761u + static_cast<std::uint32_t>(s.step) * 40503u) >> 28) / 4;
    if (channel.pcs)
        return level;
    const auto heard = [&](const ScenarioCell& cell) {
        const auto carriers = cell.trafficCarriers();
        if (channel.arfcn == cell.arfcn)
            level = std::max(level, cell.levelDbm);
        else if (std::find(carriers.begin(), carriers.end(), channel.arfcn) != carriers.end())
            level = std::max(level, cell.levelDbm - 3);
        else if (channel.arfcn + 1 == cell.arfcn || channel.arfcn == cell.arfcn + 1)
            level = std::max(level, cell.levelDbm - 18);
    };
    heard(s.serving);
    for (const ScenarioCell& cell : s.neighbours)
        heard(cell);
    return level;
}

std::uint8_t levelByte(double dbm)
{
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(std::lround(dbm + 110), -128L, 127L)));
}

std::optional<Bytes> rfResult(PhoneContext& phone)
{
    ScanSession* session = running(phone, kRf);
    if (!session || session->channels.empty())
        return std::nullopt;
    if (session->next == session->channels.size())
        session->next = 0;   // the next sweep
    const ScenarioState& s = phone.scenario();
    const std::size_t count = std::min(kRfChannelsPerFrame, session->channels.size() - session->next);
    Bytes items{3, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    for (std::size_t k = 0; k < count; ++k) {
        const ScannedChannel& channel = session->channels[session->next++];
        items.push_back(static_cast<std::uint8_t>((channel.pcs ? 0x04 : 0) | (channel.arfcn >> 8 & 0x03)));
        items.push_back(static_cast<std::uint8_t>(channel.arfcn));
        items.push_back(levelByte(levelOf(s, channel)));
    }
    return items;
}

std::optional<Bytes> bcchResult(PhoneContext& phone)
{
    ScanSession* session = running(phone, kBcch);
    if (!session)
        return std::nullopt;
    const ScenarioState& s = phone.scenario();
    // Only the network's BCCH carriers are worth a BCCH search.
    const auto isCarrier = [&](const ScannedChannel& c) {
        return !c.pcs && std::find(s.baList.begin(), s.baList.end(), c.arfcn) != s.baList.end();
    };
    // The next carrier from where the sweep stands, going round to the start of the next sweep.
    const std::size_t n = session->channels.size();
    std::size_t k = 0;
    while (k < n && !isCarrier(session->channels[(session->next + k) % n]))
        ++k;
    if (k == n)
        return std::nullopt;   // no carrier among the channels: nothing to report
    const std::size_t at = (session->next + k) % n;
    session->next = at + 1;
    const ScannedChannel channel = session->channels[at];
    const ScenarioCell* cell = s.serving.arfcn == channel.arfcn ? &s.serving : nullptr;
    for (const ScenarioCell& neighbour : s.neighbours)
        cell = neighbour.arfcn == channel.arfcn ? &neighbour : cell;
    const double level = levelOf(s, channel);
    const bool found = cell && level > -104;
    return Bytes{0, static_cast<std::uint8_t>(channel.arfcn >> 8 & 0x03), static_cast<std::uint8_t>(channel.arfcn),
                 static_cast<std::uint8_t>(found ? 0x80 | cell->bsic : 0), levelByte(level)};
}

std::optional<Bytes> wifiResult(PhoneContext& phone)
{
    ScanSession* session = running(phone, kWifi);
    if (!session)
        return std::nullopt;
    const WifiState& wifi = phone.scenario().wifi;
    const AccessPoint& ap = wifi.accessPoints[session->next++ % wifi.accessPoints.size()];
    if (ap.levelDbm < -95)
        return std::nullopt;   // not heard this time
    // The signal quality in bars, 0 to 4.
    const std::uint8_t quality = static_cast<std::uint8_t>(std::clamp((ap.levelDbm + 100) / 10, 0.0, 4.0));
    Bytes items{1, ap.channel, ap.rateCode, ap.securityCode, static_cast<std::uint8_t>(ap.bssid.size())};
    items.insert(items.end(), ap.bssid.begin(), ap.bssid.end());
    items.push_back(static_cast<std::uint8_t>(ap.ssid.size()));
    items.insert(items.end(), ap.ssid.begin(), ap.ssid.end());
    items.push_back(quality);
    return items;
}

} // namespace

VORN_PHONE_TABLE(Scanning)
{
    for (const std::uint8_t type : {kRf, kBcch}) {
        tables.addHandler({Aid2G5, kScanningType, type, zelo::Command},
                          [type](PhoneContext& phone, const PhoneRequest& command) { return scanCommand(phone, type, command.content); });
    }
    tables.addHandler({Aid2G5, kScanningType, kWifi, zelo::Command},
                      [](PhoneContext& phone, const PhoneRequest& command) { return wifiCommand(phone, command.content); });
    tables.addHandler({Aid2G5, kScanningType, ConfigurationSubtype, zelo::Request}, [](PhoneContext& phone, const PhoneRequest& request) {
        std::uint8_t type = 0;
        for (const std::uint8_t t : {kRf, kBcch, kWifi})
            type = running(phone, t) ? t : type;
        phone.reply(request, phonevalue::lengthPrefixed(Bytes{type}));
        return 0;
    });
    tables.addEmitter({Aid2G5, kScanningType, kRf}, 240, rfResult);
    tables.addEmitter({Aid2G5, kScanningType, kBcch}, 480, bcchResult);
    tables.addEmitter({Aid2G5, kScanningType, kWifi}, 500, wifiResult);
}
