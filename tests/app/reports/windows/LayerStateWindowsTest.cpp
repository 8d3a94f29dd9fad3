// Each text-box report window shows the report the simulated phone sends: one table of report
// contents and the texts they give per window.
#include "ReportWindowFixture.h"

#include <QListWidget>

using namespace reportwindowtest;

namespace {

using Rows = std::vector<std::pair<const char*, std::vector<std::string>>>;

struct Shown {
    const char* what;
    Bytes content;
    Texts texts;
    Rows rows = {};   // grids and list boxes: every row
};

struct WindowCases {
    const char* window;
    std::int32_t type;
    std::int32_t subtype;
    std::vector<Shown> reports;   // sent in order, each checked after it arrived
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Name(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// An address element of the GA-RC report: length, type, address bytes.
Bytes Element(std::uint8_t type, const Bytes& address)
{
    return Concat({{static_cast<std::uint8_t>(address.size() + 1), type}, address});
}

const Bytes kGarcCell = {0x82, 0x01, 0x1D, 0x03, 0xE8, 0x1F, 0x40, 0x32, 0xF4, 0x51, 0x1B, 0x58, 0x36, 0xB1};

// MAC: every field distinct; one PDTCH channel (ARFCN 60, TSC 3, TA 5); EDGE window sizes 64
// and 256, the global block and the blocks of timeslots 7 and 0.
const Bytes kMacHead = {0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xB3, 0x77, 0x12, 0x34, 0x56, 0x78};
const Bytes kMacPdtch = {0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C};
const Bytes kMacEdge = {0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x3A, 0x98, 0x10, 0x27, 0x81,
                        0x40, 0x00, 0x08, 0x01, 0x00, 0x11, 0x00, 0x10, 0x08, 0x00, 0x3F, 0xFF, 0x4E, 0x20, 0x3A, 0x98};

Bytes Mac(const Bytes& pdtch, const Bytes& edge)
{
    return Concat({kMacHead, {static_cast<std::uint8_t>(pdtch.size())}, pdtch,
                   {static_cast<std::uint8_t>(edge.empty() ? 0 : 1)}, edge});
}

const std::vector<std::string> kBepHeader = {"TS | CV BEP | CV BEP|MEAN BEP|MEAN BEP", "TS|GMSK|8PSK|GMSK|8PSK"};

std::vector<std::string> With(std::vector<std::string> rows, std::initializer_list<std::string> more)
{
    rows.insert(rows.end(), more);
    return rows;
}

const std::vector<WindowCases>& Cases()
{
    static const std::vector<WindowCases> cases = {
        {"FrmQoSGSM", 1, 2,
         {{"idle", {0x00, 0x00, 0x00, 0x2D, 0x00, 0x1E},
           {{"LblMaxCounter", "DSC Max . . ."}, {"LblCurrentCounter", "DSC current"}, {"TxtMaxCounter", "45"},
            {"TxtCurrentCounter", "30"}, {"TxtFER", "***"}, {"TxtDTX", "***"}, {"TxtHO", "***"}}},
          {"dedicated", {0x01, 0x00, 0x87, 0x40, 0x3C, 0x00, 0x05, 0x00, 0x03, 0x8C},
           {{"LblMaxCounter", "RLT MAX . . ."}, {"LblCurrentCounter", "RLT Current"}, {"TxtMaxCounter", "64"},
            {"TxtCurrentCounter", "60"}, {"TxtFER", "7 %"}, {"TxtDTX", "True"}, {"TxtHO", "3/ 5"}}},
          {"mode 2 changes nothing", {0x02, 0x00, 0x85, 0x10, 0x0A, 0x00, 0x01, 0x00, 0x01, 0x8C},
           {{"LblMaxCounter", "RLT MAX . . ."}, {"TxtMaxCounter", "64"}, {"TxtHO", "3/ 5"}}},
          {"idle after dedicated", {0x00, 0x00, 0x00, 0x2D, 0x00, 0x1E},
           {{"LblMaxCounter", "DSC Max . . ."}, {"TxtFER", "***"}, {"TxtDTX", "***"}, {"TxtHO", "***"}}}}},
        {"FrmLS2G5MAC", 2, 1,
         {{"PDTCH and EDGE", Mac(kMacPdtch, kMacEdge),
           {{"TxtNCO", "2"}, {"TxtPCMeasChan", "PDTCH"}, {"TxtSplitPGCycle", "200"}, {"TxtAccessBurstType", "11 bits"},
            {"TxtCtrlAckType", "4 Acc bursts"}, {"TxtPriorityAccessTHR", "3"}, {"TxtAllocationType", "Dynamic"},
            {"TxtC_VALUE", "-68"}, {"TxtRXQual", "5"}, {"TxtMSoutputPower", "33"}, {"TxtSignVAR", "21"},
            {"TxtTimingAdvance", "5"}, {"TxtPdtchHopping", "0"}, {"TxtPdtchHsn", "***"}, {"TxtPdtchMaio", "***"},
            {"TxtPdtchTsc", "3"}, {"TxtWinSizeDl", "256"}, {"TxtWinSizeUL", "64"}, {"TxtCvBepGMSK", "7"},
            {"TxtCvBep8PSK", "4"}, {"TxtMeanBepGMSK", "1"}, {"TxtMeanBEP8PSK", "16"}},
           {{"GRdChannel", {"60"}}, {"GrdBEP", With(kBepHeader, {"0|7|0|0|2", "7|0|6|30|31"})}}},
          {"no PDTCH, no EDGE", Mac({}, {}),
           {{"TxtPdtchTsc", "***"}, {"TxtTimingAdvance", "***"}, {"TxtWinSizeDl", "***"}, {"TxtWinSizeUL", "***"},
            {"TxtCvBepGMSK", "***"}, {"TxtCvBep8PSK", "***"}, {"TxtMeanBepGMSK", "***"}, {"TxtMeanBEP8PSK", "***"},
            {"TxtSplitPGCycle", "200"}},
           {{"GRdChannel", {}}, {"GrdBEP", kBepHeader}}}}},
        {"FrmSNDCP", 2, 8,
         {{"header only", {0x82}, {{"TxtHeader", "YES"}, {"TxtData", "NO"}}},
          {"data only", {0x81}, {{"TxtHeader", "NO"}, {"TxtData", "YES"}}},
          {"not valid", {0x02}, {{"TxtHeader", "***"}, {"TxtData", "***"}}}}},
        {"FrmLS2G5GARC", 2, 9,
         {{"registered", Concat({kGarcCell, Element(0x10, Name("ganc.op.example")), Element(0x00, {192, 168, 1, 20})}),
           {{"TxtState", "REGISTERED"}, {"TxtBSIC", "3.5"}, {"TxtBCCH", "1000"}, {"TxtCellID", "8000"},
            {"TxtPlmn", "234 - 15"}, {"TxtLac", "7000"}, {"TxtTCPPort", "14001"}, {"TxtGANCAdd", "ganc.op.example"},
            {"TxtSecureGatewayAdd", "192.168.1.20"}}},
          {"cell not valid", Concat({{0x03}, Bytes(kGarcCell.begin() + 1, kGarcCell.end()), {1, 0x10}, {1, 0x00}}),
           {{"TxtState", "DEREGISTERED"}, {"TxtBSIC", "***"}, {"TxtBCCH", "***"}, {"TxtCellID", "***"},
            {"TxtPlmn", "234 - 15"}, {"TxtLac", "***"}, {"TxtTCPPort", "***"}, {"TxtGANCAdd", "***"},
            {"TxtSecureGatewayAdd", "***"}}}}},
    };
    return cases;
}

class LayerStateWindows : public ReportWindowFixture {};

TEST_F(LayerStateWindows, EachWindowShowsTheReportsThePhoneSends)
{
    for (const WindowCases& w : Cases()) {
        QWidget* f = open(w.window, w.type, w.subtype);
        ASSERT_NE(f, nullptr) << w.window;
        for (const Shown& s : w.reports) {
            report(w.type, w.subtype, s.content);
            expectTexts(w.window, s.texts, std::string(w.window) + " " + s.what);
            for (const auto& [control, expected] : s.rows)
                EXPECT_EQ(rows(w.window, control), expected) << w.window << " " << s.what << ": " << control;
        }
    }
}

} // namespace
