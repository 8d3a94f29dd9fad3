// The radio reports of the simulated phone tell the story of its drive: every report names
// the serving cell the scenario had at that moment, levels stay within the phone's range and
// move, neighbours rise and fall, the phone changes cell, and the layer-1 report follows the
// idle, dedicated and packet phases.
#include "ReportKinds.h"

#include "Cls2G5L1Cell.h"
#include "Cls2G5L1DedicatedServing.h"
#include "Cls2G5RRRecord.h"

#include <set>

using namespace simtest;

namespace {

// The fixture records a 170 s drive with the layer messages, three layer-state reports and the
// layer-1 group switched on. One test walks through all frames in order of arrival and checks each
// against the cell that served at that moment. The other looks at the spread over the whole drive:
// ranges, number of distinct levels, and how far each neighbour moves. Levels are compared in dBm,
// while the scenario supplies a code from which 110 is subtracted.
class RadioReports : public SimPhone {
protected:
    void SetUp() override
    {
        SimPhone::SetUp();
        plug();
        switchOn(0, 0x0F);
        switchOn(2, 0x20A);   // MAC, RR, GAN
        switchOn(7, 0x07);    // layer 1, C/I, BA list
        runFor(170000);
    }
};

// Reads a signed number, as levels in dBm are negative. A text that is no number gives 0 and a
// failure, and the test goes on.
int number(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    EXPECT_TRUE(ok) << "not a number: " << text.toStdString();
    return value;
}

} // namespace

TEST_F(RadioReports, EveryReportNamesTheServingCellOfItsMoment)
{
    std::map<std::string, int> checked;
    for (const Received& r : frames) {
        if (r.frame.Category() != 3)
            continue;
        const vorn::ScenarioState& s = truthAt(r.atMs);
        const QString serving = QString::number(s.serving.arfcn);
        // Type and subtype become one hexadecimal number with the type as its first digit, so type
        // 7, subtype 2 is 0x72. This works while the subtype stays below 16. The failure trace
        // prints it in decimal, here 114.
        const int kind = r.frame.lType() * 16 + r.frame.SubType();
        SCOPED_TRACE(std::to_string(r.atMs) + " ms, kind " + std::to_string(kind));
        switch (kind) {
        case 0x00: case 0x01: case 0x02: case 0x03:
            EXPECT_EQ(decoded<ClsLM>(r, version.get()).BCCH(), serving);
            ++checked["layer messages"];
            break;
        case 0x23: {
            const Cls2G5RR rr = decoded<Cls2G5RR>(r, version.get());
            EXPECT_EQ(rr.Mode(), s.rrMode);
            // In mode 2 only the mode itself is compared, and the report does not add to the RR
            // count.
            if (rr.Mode() != 2) {
                EXPECT_EQ(rr.TraceContent()->BCCH(), serving);
                EXPECT_EQ(rr.TraceContent()->BSIC(), QStringLiteral("%1.%2").arg(s.serving.bsic >> 3).arg(s.serving.bsic & 7));
                EXPECT_EQ(rr.TraceContent()->CurrentBand(), QStringLiteral("GSM 900"));
                ++checked["RR"];
            }
            break;
        }
        case 0x21: {
            const Cls2G5MAC mac = decoded<Cls2G5MAC>(r, version.get());
            // Code 0 stands for -110 dBm and code 63 for -47 dBm, the limits the second test
            // checks.
            EXPECT_EQ(mac.C_VALUE(), QString::number(s.serving.rxLevelCode() - 110));
            if (s.data.tbf) {
                // The size is asserted before the first element is read on the next line.
                ASSERT_EQ(mac.PDTCH().ARFCN().size(), 1u);
                EXPECT_EQ(mac.PDTCH().ARFCN()[0], s.serving.trafficCarriers()[0]);
                EXPECT_EQ(mac.PDTCH().TA(), QString::number(s.timingAdvance));
                ++checked["MAC"];
            }
            break;
        }
        case 0x29: {
            const c2G5LSGARC gan = decoded<c2G5LSGARC>(r, version.get());
            // The cell is compared only in reports of a registered phone; the others are let
            // through and not counted.
            if (gan.State() == QLatin1String("REGISTERED")) {
                EXPECT_EQ(gan.BCCH(), serving);
                ++checked["GAN"];
            }
            break;
        }
        case 0x70: {
            const Cls2G5L1 l1 = decoded<Cls2G5L1>(r, version.get());
            // Modes 0, 1 and 2 have a format of the same number, while mode 3 shares format 1 with
            // mode 1.
            EXPECT_EQ(l1.ReportFormat(), s.rrMode == 3 ? 1 : s.rrMode);
            EXPECT_EQ(l1.Serving()->BCCH(), serving);
            ++checked["layer 1"];
            break;
        }
        case 0x71: {
            const Cls2G5RLSNR ci = decoded<Cls2G5RLSNR>(r, version.get());
            ASSERT_EQ(ci.count(), 7);
            // Items are counted from 1, and the serving cell comes first of the seven.
            EXPECT_EQ(ci.Item(1).ARFCN(), serving);
            EXPECT_EQ(ci.Item(1).RxLev(), QString::number(s.serving.rxLevelCode() - 110));
            ++checked["C/I"];
            break;
        }
        case 0x72: {
            const ClsBAList ba = decoded<ClsBAList>(r, version.get());
            ASSERT_EQ(ba.count(), 12);
            int measured = 0;
            for (int i = 1; i <= ba.count(); ++i) {
                // The comparison adds 1 for an entry that has a level and 0 for one that shows
                // "***".
                measured += ba.Rf(i).RxLev() != QLatin1String("***");
                // The place of the serving cell in the list is not fixed, so it is found by its
                // channel number.
                if (ba.Rf(i).ARFCN() == s.serving.arfcn) {
                    EXPECT_EQ(ba.Rf(i).RxLev(), QString::number(s.serving.rxLevelCode() - 110));
                }
            }
            EXPECT_EQ(measured, 7);   // the serving cell and its six neighbours
            ++checked["BA list"];
            break;
        }
        default:
            break;
        }
    }
    for (const char* kind : {"layer messages", "RR", "MAC", "GAN", "layer 1", "C/I", "BA list"}) {
        // A kind that was never counted is created here with 0 and fails, so no branch of the
        // switch can go unused without notice.
        EXPECT_GT(checked[kind], 10) << kind;
    }
}

TEST_F(RadioReports, LevelsStayInRangeMoveAndTheServingCellChanges)
{
    // If the scenario itself had no cell change, the check for more than one serving cell further
    // down would blame the reports for it.
    ASSERT_GT(truthAt(170000).cellChanges, 0u);   // the drive has reselections to show
    std::set<int> servingLevels;
    std::set<QString> servingCells;
    std::map<QString, std::pair<int, int>> neighbourRange;   // lowest and highest level
    std::set<int> formats;
    for (const Received* r : of(7, 0)) {
        const Cls2G5L1 l1 = decoded<Cls2G5L1>(*r, version.get());
        formats.insert(l1.ReportFormat());
        servingCells.insert(l1.Serving()->BCCH());
        if (l1.ReportFormat() == 1) {
            const auto* serving = dynamic_cast<const Cls2G5L1DedicatedServing*>(l1.Serving());
            ASSERT_NE(serving, nullptr);
            const int ta = number(serving->TimingAdvance());
            EXPECT_TRUE(ta >= 0 && ta <= 63);
            const int quality = number(serving->RxQualFull());
            EXPECT_TRUE(quality >= 0 && quality <= 7);
            continue;
        }
        if (l1.ReportFormat() != 0)
            continue;
        // Each of the six neighbours takes 17 columns from column 27 on: 27, 44 and so on to 112,
        // with the level five columns further. 27 + 6 * 17 is 129, the row size asserted next, so
        // every index used below is inside the row.
        const QStringList row = l1.FormatToExport().split(QLatin1Char(';'));
        ASSERT_EQ(row.size(), 129);
        const int level = number(row[9]);   // S_CELL RxLev
        EXPECT_TRUE(level >= -110 && level <= -47) << level;
        servingLevels.insert(level);
        for (int n = 0; n < 6; ++n) {
            const QString arfcn = row[27 + 17 * n];
            const int neighbour = number(row[27 + 17 * n + 5]);
            EXPECT_TRUE(neighbour >= -110 && neighbour <= -47) << neighbour;
            // A new neighbour starts with its level as both ends, and a known one keeps its range.
            // The next line then widens it: -80, -92 and -70 give -92 to -70, a span of 22 that
            // counts as moving below.
            auto [it, fresh] = neighbourRange.try_emplace(arfcn, neighbour, neighbour);
            it->second = {std::min(it->second.first, neighbour), std::max(it->second.second, neighbour)};
        }
    }
    EXPECT_EQ(formats, (std::set<int>{0, 1, 2}));
    EXPECT_GT(servingLevels.size(), 10u);
    EXPECT_GT(servingCells.size(), 1u);
    int moving = 0;
    for (const auto& [arfcn, range] : neighbourRange)
        moving += range.second - range.first >= 15;
    EXPECT_GE(moving, 3) << "neighbours rise and fall along the route";

    std::set<QString> ciTexts;
    for (const Received* r : of(7, 1)) {
        for (const Cls2G5RLSNRArfcn& entry : decoded<Cls2G5RLSNR>(*r, version.get())) {
            const int level = number(entry.RxLev());
            EXPECT_TRUE(level >= -110 && level <= -47);
            ciTexts.insert(entry.SNR());
        }
    }
    EXPECT_GT(ciTexts.size(), 20u);
}
