// Every frame the simulated phone sends over a drive decodes with the program's report
// classes, for a recent phone with every technology and for an older GPRS-only phone whose
// frames leave out the version-gated fields.
#include "ReportKinds.h"

#include "Cls2G5L1IdleServing.h"

#include <set>
#include <variant>

using namespace simtest;

namespace {

// The fixture adds no SetUp of its own, because each test runs its cases one after another with a
// differently configured phone: plug it in, switch traces on, drive, check the frames, then drop
// the client and unplug. The first test checks that every trace belongs to a known report kind and
// decodes without error, and that every kind the phone supports did come. The second compares
// fields that depend on version or technology with the scenario, or with the placeholder that
// stands for a missing value.
class ReportDecoding : public SimPhone {};

} // namespace

TEST_F(ReportDecoding, EveryFrameOfEveryKindDecodesOverTheDrive)
{
    struct Case {
        const char* name;
        QString version;
        std::uint8_t technologies;
        std::int64_t driveMs;
    };
    // Of the technology bits, 0x04 is tested below for GAN and 0x10 for WiFi. 0x17 has both and
    // 0x01 has neither.
    const Case cases[] = {
        {"recent phone", QStringLiteral("4.08.00"), 0x17, 170000},
        {"older GPRS phone", QStringLiteral("4.04.00"), 0x01, 85000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames of the previous phone must go, or they would be counted as coming from this one.
        frames.clear();
        plug(phoneConfig(c.version, c.technologies));
        for (const auto& [type, bitmap] : allTraceSubtypes())
            switchOn(type, bitmap);
        // Two scans on the way, so that their results are decoded as well.
        runFor(20000);
        send(5, 1, 0, {1, 1, 0x1F});
        runFor(10000);
        send(5, 2, 0, {1, 1, 0x02});
        // The third request concerns WiFi, so a phone without that bit is not asked.
        if (c.technologies & 0x10) {
            runFor(10000);
            send(5, 3, 0, {1, 0});
        }
        // Only the rest of the drive is run. After waits of 20, 10 and 10 s, about 130 of the 170
        // s remain; the older phone, with 30 s behind it, has about 55 of its 85 s left.
        runFor(c.driveMs - (clock.nowMs() - plugMs));

        std::map<std::pair<int, int>, int> seen;
        for (const Received& r : frames) {
            if (r.frame.Category() != 3)
                continue;
            const auto kind = std::find_if(reportKinds().begin(), reportKinds().end(), [&](const ReportKind& k) {
                return k.type == r.frame.lType() && k.subtype == r.frame.SubType();
            });
            // This stops the test before the iterator is used. The casts to int make the numbers
            // print as digits and not as characters.
            ASSERT_NE(kind, reportKinds().end()) << "a trace of type " << int(r.frame.lType()) << " subtype " << int(r.frame.SubType());
            // decode() returns the error as text, and an empty text means success.
            const std::string error = kind->decode(r.frame, version.get());
            EXPECT_EQ(error, "") << kind->name << " at " << r.atMs << " ms: " << r.frame.formatToString().toStdString();
            ++seen[{kind->type, kind->subtype}];
        }
        // The loop above shows that no unknown kind came. This one goes the other way and shows
        // that no expected kind stayed away.
        for (const ReportKind& kind : reportKinds()) {
            const std::pair<int, int> key(kind.type, kind.subtype);
            // The GAN and WiFi reports come only from a phone with those technologies.
            const bool gan = key == std::pair(2, 9), wifi = key == std::pair(7, 3) || key == std::pair(5, 3);
            if ((gan && !(c.technologies & 0x04)) || (wifi && !(c.technologies & 0x10)))
                EXPECT_EQ(seen[key], 0) << kind.name << " from a phone without it";
            else
                EXPECT_GT(seen[key], 0) << kind.name << " never came";
        }
        // Every frame the phone sent carries its checksum.
        for (const Received& r : frames)
            ASSERT_EQ(r.frame.CheckSum(), vorn::zelo::checksum(r.frame.bytes()));
        client.reset();
        server->unplug(phone->imei());
    }
}

TEST_F(ReportDecoding, AnOlderGprsPhoneLeavesOutWhatItsVersionAndTechnologiesDoNotCarry)
{
    struct Case {
        const char* name;
        QString version;
        std::uint8_t technologies;
        QString plmn;          // of the layer-1 serving cell
        bool laterThan406;
        bool edge;
    };
    const Case cases[] = {
        {"recent EDGE phone", QStringLiteral("4.08.00"), 0x03, QStringLiteral("001 01"), true, true},
        {"older GPRS phone", QStringLiteral("4.04.00"), 0x01, QStringLiteral("***"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clear();
        // This test compares with truthAt(), so the recorded states and the scenario are started
        // again from the same seed. Otherwise the second phone would be measured against the drive
        // of the first. The test above never asks for the truth and can leave this out.
        truthSteps.clear();
        truth = vorn::DriveScenario(Seed);
        plug(phoneConfig(c.version, c.technologies));
        switchOn(0, 0x10);
        switchOn(1, 0x05);
        switchOn(2, 0x26);   // MAC, RLC, MM
        switchOn(7, 0x01);
        runFor(85000);

        const Cls2G5L1 l1 = decoded<Cls2G5L1>(*of(7, 0).front(), version.get());
        EXPECT_EQ(l1.Serving()->BCCH(), QString::number(truthAt(of(7, 0).front()->atMs).serving.arfcn));
        // The cast is to a reference, so a first report that is not an idle one throws
        // std::bad_cast and ends the test.
        EXPECT_EQ(dynamic_cast<const Cls2G5L1IdleServing&>(*l1.Serving()).PLMN(), c.plmn);
        // The key block comes only from phones later than 4.04.00.
        const ClsNASMM mm = decoded<ClsNASMM>(*of(2, 5).back(), version.get());
        EXPECT_EQ(mm.CipheringKey().isEmpty(), c.version == QLatin1String("4.04.00"));
        for (const Received* r : of(1, 0)) {
            const Cls2G5QOSRLC qos = decoded<Cls2G5QOSRLC>(*r, version.get());
            const vorn::DataSession& d = truthAt(r->atMs).data;
            EXPECT_EQ(qos.DownLink().DataBlocksTransmitted(), QString::number(d.dlDataBlocks));
            // The data blocks compared above come from both phones, while the total is sent only
            // by the later version and must otherwise show the placeholder.
            EXPECT_EQ(qos.DownLink().TotalBlocksTransmitted(), c.laterThan406 ? QString::number(d.dlTotalBlocks) : QStringLiteral("***"));
        }
        for (const Received* r : of(2, 2)) {
            const vorn::DataSession& d = truthAt(r->atMs).data;
            if (d.tbf) {
                // Without EDGE the scenario's scheme is mapped two to one onto the four GPRS
                // schemes: 1 and 2 give CS1, 5 and 6 give CS3, 7 and 8 give CS4. 9 would give 5
                // and is held at 4.
                const QString scheme = c.edge ? QStringLiteral("MCS%1").arg(d.mcs) : QStringLiteral("CS%1").arg(std::min(4, (d.mcs + 1) / 2));
                EXPECT_EQ(decoded<Cls2G5RLC>(*r, version.get()).DownLink().CsToStr(3), scheme);
            }
        }
        for (const Received* r : of(2, 1)) {
            const Cls2G5MAC mac = decoded<Cls2G5MAC>(*r, version.get());
            if (truthAt(r->atMs).data.tbf) {
                EXPECT_EQ(mac.EDGEFeature().UplinkWindowSize(), c.edge ? QStringLiteral("64") : QStringLiteral("***"));
            }
        }
        std::set<QString> blockTypes;
        for (const Received* r : of(0, 4)) {
            ClsLM2G5RLCBlockHeaders headers;
            ASSERT_EQ(headers.Decode(r->frame), 0);
            for (const RlcMacBlockHeader& h : headers)
                blockTypes.insert(std::visit([](const auto& header) { return header.BlocType(); }, h));
        }
        // A set counts an entry as 0 or 1, so these two lines test for presence. Each phone must
        // show its own block type and must not show the other's.
        EXPECT_EQ(blockTypes.count(QStringLiteral("DL data")), c.edge ? 0u : 1u);
        EXPECT_EQ(blockTypes.count(QStringLiteral("UL MCS1, MCS2, MCS3, MCS4")), c.edge ? 1u : 0u);
        client.reset();
        server->unplug(phone->imei());
    }
}
