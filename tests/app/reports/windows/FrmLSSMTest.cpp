// The PDP context window against the simulated phone: one tab per context of the newest
// report, the page of the selected tab with its three QoS profiles side by side.
#include "ReportWindowFixture.h"

#include "MDI.h"

#include <QTabBar>

using namespace reportwindowtest;

namespace {

// The 11 octets of a QoS profile whose codes are all distinct where they can be.
const Bytes kProfile = {0x1A, 0x53, 0x1F, 0x4B, 0x96, 0x40, 0x50, 0x72, 0x41, 0x20, 0x30};

struct Context {
    std::uint8_t nsapi;
    std::uint8_t state;
    Bytes address;
    const char* apn;
    bool negotiated = true;
};

// A context record: NSAPI and state, PDP type 1 with radio priority 2, the address, the
// required and minimal profiles, the negotiated one when present, then the APN.
Bytes Record(const Context& c)
{
    Bytes r = {static_cast<std::uint8_t>(c.nsapi << 3 | c.state), 0x22, static_cast<std::uint8_t>(c.address.size())};
    r.insert(r.end(), c.address.begin(), c.address.end());
    for (int p = 0; p < 3; ++p) {
        if (p == 2 && !c.negotiated) {
            r.push_back(0);
            continue;
        }
        r.push_back(static_cast<std::uint8_t>(kProfile.size()));
        r.insert(r.end(), kProfile.begin(), kProfile.end());
    }
    r.push_back(static_cast<std::uint8_t>(std::strlen(c.apn)));
    r.insert(r.end(), c.apn, c.apn + std::strlen(c.apn));
    return r;
}

Bytes SM(std::initializer_list<Context> contexts)
{
    Bytes content = {static_cast<std::uint8_t>(contexts.size())};
    for (const Context& c : contexts) {
        const Bytes r = Record(c);
        content.push_back(static_cast<std::uint8_t>(r.size()));
        content.insert(content.end(), r.begin(), r.end());
    }
    return content;
}

const Context kFirst = {5, 3, {10, 0, 0, 1}, "internet"};
const Context kSecond = {6, 0, {}, "mms", false};
const Context kThird = {7, 5, {192, 168, 1, 2}, "wap"};

// The profile rows of kProfile in all three columns.
const std::vector<std::string> kProfileRows = {
    "QOS|Required|Minimal|Negotiated",
    "Delay class|3|3|3",
    "Reliability class|2|2|2",
    "Precedence class|3|3|3",
    "traffic class|2|2|2",
    "Mean throughput|31|31|31",
    "Peak throughtput|5|5|5",
    "Delivery order|1|1|1",
    "Delivery of erroneous SDU|3|3|3",
    "Maximum SDU size|150|150|150",
    "SDU error radio|2|2|2",
    "UL Maximum bit rate|64|64|64",
    "UL Guaranteed bit rate|32|32|32",
    "DL Maximum bit rate|80|80|80",
    "DL Guaranteed bit rate|48|48|48",
    "Residual BER|7|7|7",
    "Transfer delay|16|16|16",
    "Traffic handling priority|1|1|1",
};

class PdpContextWindow : public ReportWindowFixture {
protected:
    void SetUp() override
    {
        ReportWindowFixture::SetUp();
        ASSERT_NE(open("FrmLSSM", 2, 7), nullptr);
    }
    QTabBar* tabs() { return form("FrmLSSM")->findChild<QTabBar*>(QStringLiteral("Tbs")); }
    std::vector<std::string> captions()
    {
        std::vector<std::string> out;
        for (int i = 0; i < tabs()->count(); ++i)
            out.push_back(tabs()->tabText(i).toStdString());
        return out;
    }
    std::vector<std::string> profiles() { return rows("FrmLSSM", "GrdQOS"); }
};

TEST_F(PdpContextWindow, EachTabShowsItsContextOfTheLastReport)
{
    EXPECT_EQ(captions(), std::vector<std::string>{"PDP 1"});
    report(2, 7, SM({kFirst, kSecond}));
    EXPECT_EQ(captions(), (std::vector<std::string>{"PDP 1", "PDP 2"}));
    expectTexts("FrmLSSM",
                {{"TxtState", "active"}, {"TxtIPAddress", " 10. 0. 0. 1"}, {"TxtAPN", "internet"}, {"TxtNSAPI", "5"},
                 {"TxtRadioPriority", "2"}, {"TxtPdpTypeNumber", "IP address"}},
                "context 1");
    EXPECT_EQ(profiles(), kProfileRows);

    tabs()->setCurrentIndex(1);
    expectTexts("FrmLSSM", {{"TxtState", "inactive"}, {"TxtIPAddress", ""}, {"TxtAPN", "mms"}, {"TxtNSAPI", "6"}},
                "context 2 by its tab");
    // No negotiated profile: zeros, and an empty traffic class.
    const std::vector<std::string> got = profiles();
    ASSERT_EQ(got.size(), kProfileRows.size());
    EXPECT_EQ(got[1], "Delay class|3|3|0");
    EXPECT_EQ(got[4], "traffic class|2|2|");

    // The selection stays on the second tab as reports arrive.
    report(2, 7, SM({kFirst, kThird, kSecond}));
    EXPECT_EQ(tabs()->currentIndex(), 1);
    expectTexts("FrmLSSM", {{"TxtState", ""}, {"TxtIPAddress", " 192. 168. 1. 2"}, {"TxtAPN", "wap"}}, "unknown state code");
}

TEST_F(PdpContextWindow, AShorterReportRemovesTheTabsAfterItsContexts)
{
    report(2, 7, SM({kFirst, kSecond, kThird}));
    tabs()->setCurrentIndex(2);
    report(2, 7, SM({kSecond}));
    EXPECT_EQ(captions(), std::vector<std::string>{"PDP 1"});
    expectTexts("FrmLSSM", {{"TxtAPN", "mms"}}, "the new context 1");

    // A report without contexts keeps the first tab with an empty page.
    report(2, 7, SM({}));
    EXPECT_EQ(captions(), std::vector<std::string>{"PDP 1"});
    expectTexts("FrmLSSM", {{"TxtAPN", ""}, {"TxtState", ""}}, "no context");
    EXPECT_EQ(profiles(), std::vector<std::string>{kProfileRows[0]});
}

TEST_F(PdpContextWindow, WhileFrozenReportsChangeNothingButTabsStillShowTheKeptContexts)
{
    report(2, 7, SM({kFirst, kSecond}));
    window->Freeze();
    report(2, 7, SM({kThird}));
    EXPECT_EQ(captions(), (std::vector<std::string>{"PDP 1", "PDP 2"}));
    tabs()->setCurrentIndex(1);
    expectTexts("FrmLSSM", {{"TxtAPN", "mms"}}, "kept context 2");
}

} // namespace
