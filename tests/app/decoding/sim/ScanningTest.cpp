// The simulated phone's scans: an RF scan sweeps the chosen bands again and again until it is
// stopped, a BCCH scan reports the network's carriers with the BSIC of the cells it hears, a
// WiFi scan reports the access points until it is stopped; every command is checked, and a
// stop ends a scan.
#include "ReportKinds.h"

#include <algorithm>
#include <map>
#include <set>

using namespace simtest;

namespace {

class Scanning : public SimPhone {
protected:
    // Sends a scanning command or request and returns the result code of its answer.
    std::int32_t command(std::uint8_t subtype, const Bytes& content, std::uint8_t category = 0)
    {
        const std::size_t before = frames.size();
        send(5, subtype, category, content);
        runFor(25);
        for (std::size_t i = before; i < frames.size(); ++i) {
            const ClsFrame& f = frames[i].frame;
            if (f.lType() == 5 && f.SubType() == subtype && f.Category() == (category == 0 ? 6 : 2))
                return f.ErrorCode();
        }
        ADD_FAILURE() << "no answer";
        return -1;
    }

    // The scan types the phone reported as running, in order (information frames of subtype 31).
    std::vector<int> states() const
    {
        std::vector<int> out;
        for (const Received* r : of(5, 31, 4)) {
            EXPECT_EQ(r->frame.Item(0), 1);
            out.push_back(r->frame.Item(1));
        }
        return out;
    }
};

long rxLev(double dbm)
{
    return std::lround(dbm + 110) - 110;
}

} // namespace

TEST_F(Scanning, AnRfScanSweepsItsBandAgainAndAgainUntilStopped)
{
    plug();
    runFor(5000);
    ASSERT_EQ(command(1, {1, 1, 0x02}), 0);   // GSM 900
    const auto parameters = of(5, 1, 4);
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0]->frame.Item(0), 3);
    EXPECT_EQ(parameters[0]->frame.Item(1), 1);   // by band
    EXPECT_EQ(parameters[0]->frame.Item(3), 0x02);
    runFor(10000);

    std::map<int, int> levels;   // channel, dBm of the first sweep
    std::map<int, int> sweeps;   // channel, times reported
    for (const Received* r : of(5, 1)) {
        const vorn::ScenarioState& s = truthAt(r->atMs);
        for (const Cls2G5SCNRFScannedARFCN& channel : decoded<Cls2G5SCNRFResult>(*r, version.get())) {
            EXPECT_EQ(channel.Band(), 1);
            levels.emplace(channel.ARFCN(), channel.RxLev());
            ++sweeps[channel.ARFCN()];
            if (channel.ARFCN() == s.serving.arfcn) {
                EXPECT_EQ(channel.RxLev(), rxLev(s.serving.levelDbm));
            }
        }
    }
    EXPECT_EQ(levels.size(), 125u + 49u);   // 0 to 124 and 975 to 1023
    // 174 channels, 64 a frame every 240 ms: a sweep every 720 ms, each channel once a sweep.
    const auto [fewest, most] = std::minmax_element(sweeps.begin(), sweeps.end(),
                                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_GE(fewest->second, 10);
    EXPECT_LE(most->second - fewest->second, 1);
    EXPECT_EQ(states(), (std::vector<int>{1})) << "the scan runs on";
    // The network's carriers stand out of the noise floor.
    int strong = 0;
    for (const auto& [arfcn, dbm] : levels)
        strong += dbm > -100;
    EXPECT_GE(strong, 5);
    EXPECT_LE(strong, 7 * 6);

    EXPECT_EQ(command(1, {0, 0}), 0);
    const std::size_t results = of(5, 1).size();
    runFor(2000);
    EXPECT_EQ(of(5, 1).size(), results) << "no result after the stop";
    EXPECT_EQ(states(), (std::vector<int>{1, 0}));
    EXPECT_EQ(command(31, {}, 1), 0);
    EXPECT_EQ(frames.back().frame.Item(1), 0);   // no scan runs any more
}

TEST_F(Scanning, ABcchScanBySetReportsTheCarriersWithTheirBsic)
{
    plug();
    runFor(5000);
    // Channels 1 to 124 of GSM 900 and PCS 1900 channel 512 (sent with 1024 added).
    ASSERT_EQ(command(2, {2, 9, 2, 0x00, 0x01, 0x00, 0x7C, 0x06, 0x00, 0x06, 0x00}), 0);
    EXPECT_EQ(of(5, 2, 4).at(0)->frame.Item(3), 2);   // the ranges reported back
    runFor(10000);
    std::vector<int> channels;
    int found = 0;
    for (const Received* r : of(5, 2)) {
        const Cls2G5ScannedBCCH bcch = decoded<Cls2G5ScannedBCCH>(*r, version.get());
        const vorn::ScenarioState& s = truthAt(r->atMs);
        channels.push_back(bcch.ARFCN());
        const vorn::ScenarioCell* cell = s.serving.arfcn == bcch.ARFCN() ? &s.serving : nullptr;
        for (const vorn::ScenarioCell& n : s.neighbours)
            cell = n.arfcn == bcch.ARFCN() ? &n : cell;
        if (!bcch.isBCCH()) {
            EXPECT_EQ(bcch.BSIC(), QStringLiteral("***"));
            continue;
        }
        ASSERT_NE(cell, nullptr) << "a BCCH where the network has none: " << bcch.ARFCN();
        EXPECT_EQ(bcch.BSIC(), QStringLiteral("%1.%2").arg(cell->bsic >> 3).arg(cell->bsic & 7));
        EXPECT_EQ(bcch.RxLev(), rxLev(cell->levelDbm));
        ++found;
    }
    // Sweep after sweep over the carriers of the set, in order.
    const std::vector<int> sweep{17, 23, 31, 45, 52, 60, 68, 77, 85, 94, 103, 112};
    ASSERT_GT(channels.size(), sweep.size());
    for (std::size_t i = 0; i < channels.size(); ++i)
        EXPECT_EQ(channels[i], sweep[i % sweep.size()]) << "report " << i;
    EXPECT_GE(found, 4);
    EXPECT_EQ(states(), (std::vector<int>{2}));
}

TEST_F(Scanning, CommandsAreCheckedAndAStopEndsTheScan)
{
    struct Case {
        const char* name;
        std::uint8_t subtype;
        Bytes content;
        std::int32_t code;
    };
    const Case cases[] = {
        {"short", 1, {1}, 0x106},
        {"band command of the wrong length", 1, {1, 2, 0x02, 0}, 0x106},
        {"no band the phone has", 1, {1, 1, 0x20}, 0x20F},
        {"set length that does not match", 2, {2, 5, 1, 0, 1, 0}, 0x211},
        {"empty set", 2, {2, 1, 0}, 0x210},
        {"set of no channel", 2, {2, 5, 1, 0x01, 0x2C, 0x01, 0x36}, 0x212},   // 300 to 310
        {"unknown kind", 1, {3, 0}, 0x203},
        {"stop with nothing running", 1, {0, 0}, 0x304},
        {"WiFi scan on a phone without WiFi", 3, {1, 0}, 0x303},
    };
    plug(phoneConfig(QStringLiteral("4.08.00"), 0x03));   // no WiFi
    for (const Case& c : cases)
        EXPECT_EQ(command(c.subtype, c.content), c.code) << c.name;
    EXPECT_TRUE(of(5, 1).empty() && states().empty()) << "a refused command starts nothing";

    ASSERT_EQ(command(1, {1, 1, 0x1F}), 0);   // every band: a long sweep
    runFor(1000);
    EXPECT_EQ(command(2, {0, 0}), 0x304) << "a stop names the running scan";
    EXPECT_EQ(command(1, {0, 0}), 0);
    const std::size_t results = of(5, 1).size();
    EXPECT_GT(results, 0u);
    runFor(5000);
    EXPECT_EQ(of(5, 1).size(), results);
    EXPECT_EQ(states(), (std::vector<int>{1, 0}));
}

TEST_F(Scanning, AWifiScanReportsTheAccessPointsUntilStopped)
{
    plug();
    ASSERT_EQ(command(3, {1, 0}), 0);
    runFor(20000);
    std::set<QString> heard;
    for (const Received* r : of(5, 3)) {
        const c2G5SCNWifi result = decoded<c2G5SCNWifi>(*r, version.get());
        heard.insert(result.SSID());
        const int quality = result.SignalQuality().toInt();
        EXPECT_TRUE(quality >= 0 && quality <= 4);
    }
    EXPECT_GE(heard.size(), 3u);
    for (const QString& ssid : heard)
        EXPECT_TRUE(ssid == "drive-test-ap" || ssid == "depot-wlan" || ssid == "guest" || ssid == "corner cafe") << ssid.toStdString();
    EXPECT_EQ(command(3, {0, 0}), 0);
    const std::size_t results = of(5, 3).size();
    runFor(5000);
    EXPECT_EQ(of(5, 3).size(), results);
    EXPECT_EQ(states(), (std::vector<int>{3, 0}));
}
