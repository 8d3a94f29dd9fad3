// Each text-box report window shows the report the simulated phone sends: one table of report
// contents and the texts they give per window.
#include "ReportWindowFixture.h"

#include <QListWidget>

using namespace reportwindowtest;

namespace {

using Rows = std::vector<std::pair<const char*, std::vector<std::string>>>;

// One report and what its window must show once it has arrived. Only the controls named in texts
// and rows are compared, so a case can check a few of them and leave the others unmentioned. The
// text in what goes into the failure message.
struct Shown {
    const char* what;
    Bytes content;
    Texts texts;
    Rows rows = {};   // grids and list boxes: every row
};

// The type and subtype serve twice: they open the window and they address each of its reports to
// it. The window stays open between its reports, so a case may rely on what an earlier one left
// there, and changing the order of the reports can change the expected texts.
struct WindowCases {
    const char* window;
    std::int32_t type;
    std::int32_t subtype;
    std::vector<Shown> reports;   // sent in order, each checked after it arrived
};

// Joins the parts in the order given. An empty part adds nothing, which lets Mac pass an absent
// block straight through without a branch of its own.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The bytes of the text without its closing zero, so the length that Element works out counts the
// characters alone. The text must be zero-terminated.
Bytes Name(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// An address element of the GA-RC report: length, type, address bytes.
Bytes Element(std::uint8_t type, const Bytes& address)
{
    // The length byte counts the type byte as well as the address: the 15 characters of
    // "ganc.op.example" give 16, the four bytes of an IPv4 address give 5. An element with no
    // address therefore has length 1, which is how the "cell not valid" case writes its two by
    // hand. The length is a single byte, so an address can have at most 254 bytes.
    return Concat({{static_cast<std::uint8_t>(address.size() + 1), type}, address});
}

// What comes before the two address elements. The "cell not valid" case swaps only the first byte
// for 0x03 and keeps the other 13. The PLMN is still expected then, while BSIC, BCCH, cell
// identity, LAC and port turn to stars.
const Bytes kGarcCell = {0x82, 0x01, 0x1D, 0x03, 0xE8, 0x1F, 0x40, 0x32, 0xF4, 0x51, 0x1B, 0x58, 0x36, 0xB1};

// MAC: every field distinct; one PDTCH channel (ARFCN 60, TSC 3, TA 5); EDGE window sizes 64
// and 256, the global block and the blocks of timeslots 7 and 0.
const Bytes kMacHead = {0xE0, 0x25, 0x6A, 0x95, 0xC8, 0xB3, 0x77, 0x12, 0x34, 0x56, 0x78};
// Goes into the report behind its own size, 6, which Mac works out. Left out, it must leave stars
// in TxtPdtchTsc and TxtTimingAdvance and no row in GRdChannel.
const Bytes kMacPdtch = {0x0C, 0x85, 0x00, 0x00, 0x00, 0x3C};
// Has no size in front, only the flag that Mac writes. The grid is expected to list timeslot 0
// before timeslot 7.
const Bytes kMacEdge = {0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x3A, 0x98, 0x10, 0x27, 0x81,
                        0x40, 0x00, 0x08, 0x01, 0x00, 0x11, 0x00, 0x10, 0x08, 0x00, 0x3F, 0xFF, 0x4E, 0x20, 0x3A, 0x98};

// Builds a MAC report with or without its two optional blocks. The head is the same either way, so
// TxtSplitPGCycle must read 200 in both cases.
Bytes Mac(const Bytes& pdtch, const Bytes& edge)
{
    // The PDTCH block is announced by its length and the EDGE block by a flag of 0 or 1. Both
    // bytes are written even when the blocks are empty: Mac({}, {}) is the 11 bytes of the head
    // and two zeros, 13 in all.
    return Concat({kMacHead, {static_cast<std::uint8_t>(pdtch.size())}, pdtch,
                   {static_cast<std::uint8_t>(edge.empty() ? 0 : 1)}, edge});
}

// The rows of GrdBEP that stay when there is no EDGE block. They count as rows in the comparison,
// so each expectation for this grid has to start with them.
const std::vector<std::string> kBepHeader = {"TS | CV BEP | CV BEP|MEAN BEP|MEAN BEP", "TS|GMSK|8PSK|GMSK|8PSK"};

// Takes the rows by value, so the shared header constant is copied and not changed.
std::vector<std::string> With(std::vector<std::string> rows, std::initializer_list<std::string> more)
{
    rows.insert(rows.end(), more);
    return rows;
}

// RR: idle with every field distinct; dedicated on ARFCN 300; hopping over 1, 5, 9.
const Bytes kRrIdle = {0x80, 0x5D, 0x23, 0x2C, 0x65, 0x32, 0x9C, 0xB6, 0xE0};
// Sent after kRrIdle to the same open window: the retransmission text "5 / 4" of the idle report
// must still be there, while TxtBCCH changes.
const Bytes kRrDedicated = {0x81, 0x5D, 0x22, 0x0A, 0x01, 0x75, 0x2C, 0x04};
// Used again for the "not valid" case with 0x03 as its first byte. The rest is the same, so the
// stars and the emptied channel list expected there come from that byte and not from a shorter
// report.
const Bytes kRrHopping = {0x83, 0x5D, 0x2C, 0x3C, 0x02, 0x5D, 0xC5, 0xE1, 0xC3, 0x10, 0x01, 0x00, 0x05, 0x00, 0x09};

// MM: ciphered, TMSI, PLMN 208-10, LAC 7000, T3212 60 min, two equivalent PLMNs, the key block.
const Bytes kMmHead = {0x01, 0x2A, 0x3B, 0xC4, 0x5D, 0x02, 0xF8, 0x01, 0x1B, 0x58, 0x0A, 0xE1};
// The case without equivalent PLMNs ends in 0xF0 where this block starts with 0xF2, has no PLMN
// bytes after it, and expects an empty list box.
const Bytes kMmList = {0xF2, 0x02, 0xF8, 0x20, 0x02, 0xF8, 0x51};
// The eight bytes between the first and the last are the ones expected in TxtCipheringKey. The
// second MM case sends no such block and expects stars.
const Bytes kMmKey = {0x01, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x05};

// GMM: P-TMSI, TLLI, PLMN 234-15, LAC 7000, RAC 17, T3314 44 s, T3302 12 min, T3312 54 min, one PLMN.
const Bytes kGmm = {0xF3, 0xD1, 0x02, 0x03, 0x04, 0x7A, 0xBB, 0xCC, 0xDD, 0x32, 0xF4, 0x51, 0x1B, 0x58,
                    0x11, 0x00, 0x2C, 0x02, 0xD0, 0x0C, 0xA8, 0x01, 0x32, 0xF4, 0x01};

// The table that the test walks through. To cover another report, add an entry at the place where
// the window's earlier state suits it. In FrmQoSGSM, for example, the mode 2 report carries other
// bytes but expects the "64" and "3/ 5" of the dedicated report before it, so it proves something
// only in that position.
const std::vector<WindowCases>& Cases()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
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
        {"FrmLS2G5RR", 2, 3,
         {{"idle", kRrIdle,
           {{"TxtBSIC", "3.5"}, {"TxtBCCH", "812 (DCS 1800)"}, {"TxtIdleTimeslot", "6"}, {"TxtIdleCombined", "YES"},
            {"TxtIdleCCCH_CONF", "7"}, {"TxtIdleBS_CC_CHAN", "2"}, {"TxtIdleBS_PA_MFRMS", "5"},
            {"TxtIdleBS_AG_BLKS_RES", "3"}, {"TxtIdleCCCH_GROUP", "2"}, {"TxtIdleMultiFramePaging", "9"},
            {"TxtIdleBlockIndexPaging", "12"}, {"TxtIdleRetransmission", "5 / 4"}}},
          {"dedicated keeps the idle pane's values", kRrDedicated,
           {{"TxtBSIC", "3.5"}, {"TxtBCCH", "522 (GSM 900)"}, {"TxtDedicatedTCH", "300"}, {"TxtDedicatedTimeslot", "3"},
            {"TxtDedicatedTSC", "5"}, {"TxtIdleRetransmission", "5 / 4"}}},
          {"hopping", kRrHopping,
           {{"TxtBCCH", "60 (GSM 900)"}, {"TxtDedicatedHTimeslot", "2"}, {"TxtDedicatedHTSC", "7"},
            {"TxtHoppingType", "Cyclic"}, {"TxtDedicatedHMAIO", "5"}, {"TxtDedicatedHHSN", "33"}},
           {{"GRdChannel", {"1", "5", "9"}}}},
          {"not valid", Concat({{0x03}, Bytes(kRrHopping.begin() + 1, kRrHopping.end())}),
           {{"TxtBSIC", "***"}, {"TxtBCCH", "*** (***)"}, {"TxtHoppingType", "***"}, {"TxtDedicatedHMAIO", "***"},
            {"TxtDedicatedHTSC", "***"}},
           {{"GRdChannel", {}}}},
          {"packet mode: no fields, stars in the header", {0x82}, {{"TxtBSIC", "***"}, {"TxtBCCH", "*** (***)"}}}}},
        {"FrmLS2G5RLC", 2, 2,
         {{"GPRS downlink, EDGE uplink",
           // Downlink 0x82: timeslots 0 (code 0, CS-1) and 6 (code 13: scheme 3 of the further
           // EDGE codes); uplink 0x01: timeslot 7, code 15 (no scheme).
           {6, 0x82, 0x00, 0x00, 0x00, 0x0D, 0x2A, 6, 0x01, 0x00, 0x00, 0x00, 0xF0, 0xBF},
           {{"LblDownLinkTN(0)", "1"}, {"LblDownLinkTN(1)", ""}, {"LblDownLinkTN(6)", "3"}, {"TxtTFIDown", "10"},
            {"LblAckDown", "ACK"}, {"LblUpLinkTN(7)", "T"}, {"LblUpLinkTN(0)", ""}, {"TxtTFIUp", "31"},
            {"LblAckUp", "UNACK"}}},
          {"MCS-6 on timeslot 0", {6, 0x80, 0x09, 0x00, 0x00, 0x00, 0x00, 6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
           {{"LblDownLinkTN(0)", "6"}, {"LblDownLinkTN(6)", ""}, {"TxtTFIDown", "***"}, {"LblUpLinkTN(7)", ""},
            {"TxtTFIUp", "***"}, {"LblAckUp", "ACK"}}}}},
        {"FrmLS2G5LLC", 2, 4,
         {{"GEA/1", {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x9F, 0x10, 0xFE, 0x0B},
           {{"TxtAlgo", "GEA/1"}, {"TxtKcNumber", "3"}, {"TxtCipheringKey", " 01 AB CD EF 00 9F 10 FE"}}},
          {"not ciphered", {0x01, 0xAB, 0xCD, 0xEF, 0x00, 0x9F, 0x10, 0xFE, 0x00},
           {{"TxtAlgo", "No ciph."}, {"TxtKcNumber", "***"}, {"TxtCipheringKey", "***"}}}}},
        {"FrmLSMM", 2, 5,
         {{"ciphered", Concat({kMmHead, kMmList, kMmKey}),
           {{"TxtState", "IDLE UPDATED"}, {"TxtTMSI", "2A 3B C4 5D"}, {"TxtPlmn", "208 - 10"}, {"TxtLac", "7000"},
            {"TxtT3212", "60 mn"}, {"TxtAlgo", "A5/1"}, {"TxtKcNumber", "5"},
            {"TxtCipheringKey", "0F 1E 2D 3C 4B 5A 69 78"}},
           {{"LstPlmnEquivalent", {"208 - 02", "208 - 15"}}}},
          {"T3212 infinite, no equivalent PLMN",
           {0x00, 0x2A, 0x3B, 0xC4, 0x5D, 0x02, 0xF8, 0x01, 0x1B, 0x58, 0x00, 0xE1, 0xF0},
           {{"TxtT3212", "Infinite"}, {"TxtCipheringKey", "***"}},
           {{"LstPlmnEquivalent", {}}}}}},
        {"FrmLSGMM", 2, 6,
         {{"registered", kGmm,
           {{"TxtState", "REGISTERED"}, {"TxtNMO", "4"}, {"TxtConnect", "YES"}, {"TxtPTMSI", "D1 02 03 04"},
            {"TxtTLLI", "7A BB CC DD"}, {"TxtPlmn", "234 - 15"}, {"TxtLac", "7000"}, {"TxtRac", "17"},
            {"TxtT3314", "44 s"}, {"TxtT3312", "54 mn"}, {"TxtT3302", "12 mn"}},
           {{"LstEquivalentPlmn", {"234 - 10"}}}}}},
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

// Opens no window in a SetUp of its own, because the test opens each one with the type and subtype
// from the table.
class LayerStateWindows : public ReportWindowFixture {};

// One test runs through all the windows on the same fixture and does not close one before it opens
// the next.
TEST_F(LayerStateWindows, EachWindowShowsTheReportsThePhoneSends)
{
    for (const WindowCases& w : Cases()) {
        QWidget* f = open(w.window, w.type, w.subtype);
        // Ends the whole test, so the windows after one that fails to open are not checked. A
        // wrong row below is only recorded and the loop goes on.
        ASSERT_NE(f, nullptr) << w.window;
        for (const Shown& s : w.reports) {
            // Each report is sent and checked before the next one goes out, as a later report may
            // overwrite the texts of this one.
            report(w.type, w.subtype, s.content);
            expectTexts(w.window, s.texts, std::string(w.window) + " " + s.what);
            // Does nothing for a case without rows. Otherwise the full list is compared, so a row
            // left over from the previous report fails as surely as a missing one; an expected {}
            // means that the control must be empty.
            for (const auto& [control, expected] : s.rows)
                EXPECT_EQ(rows(w.window, control), expected) << w.window << " " << s.what << ": " << control;
        }
    }
}

} // namespace
