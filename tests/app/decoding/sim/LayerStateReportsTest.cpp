// The layer-state and QoS reports follow the scenario's procedures: the location update and
// GPRS attach after switching on, the call with its SDCCH, TCH and handovers, and the data
// session with its PDP context and counters that only rise.
#include "ReportKinds.h"

#include "Cls2G5RRDedicated.h"
#include "Cls2G5RRWithHopping.h"
#include "ClsQosGSMDedicated.h"
#include "ClsQosGSMIdle.h"

#include <set>
#include <variant>

using namespace simtest;

namespace {

// Each test starts from one finished drive: SetUp plugs the phone in, switches on trace types 0, 1
// and 2 and lets 170 s of simulated time run. The tests then read what arrived: of() picks the
// recorded frames of one type and subtype, decoded() turns a frame into a report object, and
// truthAt() gives the scenario's state at the frame's arrival time to compare with. Many of the
// loops over reports set a flag or a count that is checked afterwards, so that a recording without
// the wanted reports cannot pass unnoticed.
class LayerStateReports : public SimPhone {
protected:
    void SetUp() override
    {
        SimPhone::SetUp();
        plug();
        // The second argument is a bitmap in which bit n asks for subtype n: 0x1F is subtypes 0 to
        // 4, 0x0F is 0 to 3 and 0x3FF is 0 to 9. A subtype read by a test below must have its bit
        // here, and must be switched on before runFor().
        switchOn(0, 0x1F);
        switchOn(1, 0x0F);
        switchOn(2, 0x3FF);
        runFor(170000);
    }

    // The arrival time of the first layer message named `name`, or -1.
    std::int64_t firstMessage(std::uint8_t subtype, const QString& name)
    {
        for (const Received* r : of(0, subtype)) {
            if (decoded<ClsLM>(*r, version.get()).MessageType() == name)
                return r->atMs;
        }
        return -1;
    }
};

// Reads an unsigned decimal text. A text such as "***" gives 0 and a failure that does not stop
// the test, so the comparisons after it still run.
std::uint32_t counter(const QString& text)
{
    bool ok = false;
    const std::uint32_t value = text.toUInt(&ok);
    EXPECT_TRUE(ok) << "not a counter: " << text.toStdString();
    return value;
}

} // namespace

TEST_F(LayerStateReports, ALocationUpdateShowsInMmRrAndTheLayerMessages)
{
    const std::int64_t request = firstMessage(2, QStringLiteral("MM : LOCATION AREA UPDATE REQUEST"));
    const std::int64_t accept = firstMessage(2, QStringLiteral("MM : LOCATION AREA UPDATE ACCEPT"));
    const std::int64_t complete = firstMessage(2, QStringLiteral("MM : TMSI REALLOCATION COMPLETE"));
    // Only the request needs its own check for -1: a missing accept would fail the first
    // comparison below, and a missing completion the second.
    ASSERT_GE(request, 0);
    EXPECT_LT(request, accept);
    EXPECT_LT(accept, complete);
    EXPECT_GE(firstMessage(3, QStringLiteral("SABM (MM : LOCATION AREA UPDATE REQUEST)")), 0);

    // The MM report: not updated, then the update under way, then updated with a new TMSI.
    std::vector<QString> states;
    // Each report overwrites one of the two, so tmsiBefore ends as the last value ahead of the
    // request and tmsiAfter as the last value of the whole run.
    QString tmsiBefore, tmsiAfter;
    for (const Received* r : of(2, 5)) {
        const ClsNASMM mm = decoded<ClsNASMM>(*r, version.get());
        // Repeated reports of one state collapse into a single entry, so the list holds the
        // changes of state in order and the first three can be compared by index.
        if (states.empty() || states.back() != mm.State())
            states.push_back(mm.State());
        (r->atMs < request ? tmsiBefore : tmsiAfter) = mm.TMSI();
        // The area code is compared only once the update is complete, when the phone and the
        // scenario's registration must agree.
        if (r->atMs > complete) {
            EXPECT_EQ(mm.LAC(), QString::number(truthAt(r->atMs).registration.lac));
        }
    }
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], QStringLiteral("IDLE NOT UPDATED"));
    EXPECT_EQ(states[1], QStringLiteral("WAIT RR CONNECTION FOR LOCATION UPDATE"));
    EXPECT_EQ(states[2], QStringLiteral("LOCATION UPDATE INITIATED"));
    // The position of this state is left open, so the whole list is searched for it.
    EXPECT_NE(std::find(states.begin(), states.end(), QStringLiteral("IDLE UPDATED")), states.end());
    EXPECT_EQ(tmsiBefore, QStringLiteral("FF FF FF FF"));
    EXPECT_NE(tmsiAfter, tmsiBefore);

    // RR: the update runs on an SDCCH of the serving cell, for signalling only.
    bool onSdcch = false;
    for (const Received* r : of(2, 3)) {
        if (r->atMs < request || r->atMs > complete)
            continue;
        const Cls2G5RR rr = decoded<Cls2G5RR>(*r, version.get());
        // The content's real type depends on the mode of the report. The cast gives null for
        // anything but a dedicated one, which inside this time window is a failure.
        const auto* dedicated = dynamic_cast<const Cls2G5RRDedicated*>(rr.TraceContent());
        ASSERT_NE(dedicated, nullptr) << rr.sMode().toStdString();
        EXPECT_EQ(dedicated->ChannelType(), QStringLiteral("SDCCH/8 + SACCH/C8 or CBCH (SDCCH/8)"));
        EXPECT_EQ(dedicated->ChannelMode(), QStringLiteral("Sig. only"));
        onSdcch = true;
    }
    // Without this flag the test would pass even if no RR report fell between the request and the
    // completion.
    EXPECT_TRUE(onSdcch);

    // Then the GPRS attach: GMM registered, LLC ciphering with GEA/1.
    std::set<QString> gmmStates;
    for (const Received* r : of(2, 6))
        gmmStates.insert(decoded<ClsNASGMM>(*r, version.get()).State());
    EXPECT_TRUE(gmmStates.count(QStringLiteral("REGISTERED INITIATED")) && gmmStates.count(QStringLiteral("REGISTERED")));
    // The last LLC report is taken, since the algorithm is expected to be in place by the end of
    // the run. back() needs at least one such report.
    EXPECT_EQ(decoded<Cls2G5LLC>(*of(2, 4).back(), version.get()).CipheringAlgo(), QStringLiteral("GEA/1"));
}

TEST_F(LayerStateReports, TheCallShowsInRrQosGsmAndAmr)
{
    std::set<QString> modes;
    bool hopping = false;
    for (const Received* r : of(2, 3)) {
        const Cls2G5RR rr = decoded<Cls2G5RR>(*r, version.get());
        const vorn::ScenarioState& s = truthAt(r->atMs);
        // The mode is noted before reports without a traffic channel are skipped, because the set
        // compared after the loop includes the idle and packet modes too.
        modes.insert(rr.sMode());
        if (!s.channel.traffic)
            continue;
        const auto* dedicated = dynamic_cast<const Cls2G5RRDedicated*>(rr.TraceContent());
        ASSERT_NE(dedicated, nullptr);
        EXPECT_EQ(dedicated->ChannelMode(), QStringLiteral("AMR FR"));
        // The training sequence is expected to equal the low three bits of the BSIC: for a BSIC of
        // 43, 43 & 7 gives 3.
        EXPECT_EQ(dedicated->TSC(), QString::number(s.serving.bsic & 7));
        // A call report without hopping gives null here and is simply passed over; the flag makes
        // sure that at least one report did carry a list.
        if (const auto* hops = dynamic_cast<const Cls2G5RRWithHopping*>(dedicated)) {
            const auto carriers = s.serving.trafficCarriers();
            EXPECT_EQ(hops->HoppingList(), (std::vector<std::int32_t>(carriers.begin(), carriers.end())));
            hopping = true;
        }
    }
    // The sets must be equal, so an unexpected mode fails the test just as a missing one does.
    EXPECT_EQ(modes, (std::set<QString>{QStringLiteral("IDLE"), QStringLiteral("DEDICATED without hopping"),
                                         QStringLiteral("PCKT mode"), QStringLiteral("DEDICATED with hopping")}));
    EXPECT_TRUE(hopping);

    // QoS GSM: the radio link counter within its maximum, the handovers of the call.
    int dedicatedReports = 0;
    for (const Received* r : of(1, 2)) {
        const ClsQoSGSM qos = decoded<ClsQoSGSM>(*r, version.get());
        const vorn::ScenarioState& s = truthAt(r->atMs);
        // A report holds either a dedicated or an idle part. The null pointer tells which, and the
        // other one must then be present.
        if (const ClsQosGSMDedicated* d = qos.Dedicated()) {
            EXPECT_LE(counter(d->RLTCounter()), counter(d->MaxRLTCounter()));
            EXPECT_EQ(d->SuccessfulHO(), QString::number(s.channel.handovers));
            EXPECT_TRUE(d->FER().endsWith(QLatin1String(" %")));
            EXPECT_NE(d->FERFull(), QStringLiteral("***"));   // a phone later than 4.06.00
            ++dedicatedReports;
        } else {
            ASSERT_NE(qos.Idle(), nullptr);
            EXPECT_LE(counter(qos.Idle()->DSCCounter()), counter(qos.Idle()->MaxDSCCounter()));
        }
    }
    EXPECT_GT(dedicatedReports, 20);

    // AMR: only on the TCH, and the configuration of the assignment comes first.
    std::vector<c2G5QoSAMR> amr;
    for (const Received* r : of(1, 3)) {
        EXPECT_TRUE(truthAt(r->atMs).channel.traffic);
        amr.push_back(decoded<c2G5QoSAMR>(*r, version.get()));
    }
    ASSERT_FALSE(amr.empty());
    // Config() is a pointer that can be null, so it is checked before the three lines that read
    // through it.
    ASSERT_NE(amr.front().Config(), nullptr);
    EXPECT_EQ(amr.front().Config()->ReconfigurationCause(), QStringLiteral("Reception of L3 Assignment Command message"));
    // 0x95 is 1001 0101 in binary, four bits set, which is one more than the three thresholds
    // expected next.
    EXPECT_EQ(amr.front().Config()->ACS(), 0x95);
    EXPECT_EQ(amr.front().Config()->NumberOfThreshold(), 3);
    std::set<QString> codecModes;
    for (const c2G5QoSAMR& report : amr) {
        EXPECT_EQ(report.count(), 4);
        for (const cAMRFrameDescriptor& d : report.descriptors())
            codecModes.insert(d.CmiDL());
    }
    EXPECT_GE(codecModes.size(), 2u);   // the codec mode follows the C/I
}

TEST_F(LayerStateReports, TheDataSessionCountersRiseAndTheContextIsListed)
{
    std::uint32_t previousBlocks = 0, previousTotal = 0, previousErrors = 0, previousFrames = 0;
    int rlcReports = 0;
    for (const Received* r : of(1, 0)) {
        Cls2G5QOSRLC qos = decoded<Cls2G5QOSRLC>(*r, version.get());
        const std::uint32_t blocks = counter(qos.DownLink().DataBlocksTransmitted());
        const std::uint32_t total = counter(qos.DownLink().TotalBlocksTransmitted());
        const std::uint32_t errors = counter(qos.DownLink().BlocksInError());
        EXPECT_GE(blocks, previousBlocks);
        EXPECT_GE(total, previousTotal);
        EXPECT_LE(blocks, total);
        // The object was decoded from one frame and has no knowledge of the report before it. The
        // earlier figures are handed over here, ahead of the BER() call below, which is also why
        // qos is not const.
        qos.DownLink().PrevDataTransmitted = previousBlocks;
        qos.DownLink().PrevTotalTransmitted = previousTotal;
        qos.DownLink().PrevError = previousErrors;
        // The first report is left out because the previous values are still the initial zeros.
        // During a transfer the count must really grow, while elsewhere it may stand still.
        if (truthAt(r->atMs).procedure == vorn::Procedure::DataTransfer && rlcReports > 0) {
            EXPECT_GT(blocks, previousBlocks);
            const std::uint32_t ber = counter(qos.DownLink().BER());
            EXPECT_LE(ber, 45u);   // what the scenario's fading allows
        }
        previousBlocks = blocks, previousTotal = total, previousErrors = errors;
        ++rlcReports;
    }
    EXPECT_GT(rlcReports, 30);
    for (const Received* r : of(1, 1)) {
        const std::uint32_t frames = counter(decoded<Cls2G5QOSLLC>(*r, version.get()).DownLink().TotalTransmitted());
        EXPECT_GE(frames, previousFrames);
        previousFrames = frames;
    }
    EXPECT_GT(previousFrames, 100u);

    // RLC: the session's timeslots and scheme; SM: the active context with its address.
    int transferring = 0;
    for (const Received* r : of(2, 2)) {
        const Cls2G5RLC rlc = decoded<Cls2G5RLC>(*r, version.get());
        const vorn::ScenarioState& s = truthAt(r->atMs);
        if (!s.data.tbf) {
            EXPECT_EQ(rlc.DownLink().TFI(), QStringLiteral("***"));
            continue;
        }
        // 0x3C is 0011 1100 in binary, so four timeslots are allocated.
        EXPECT_EQ(rlc.DownLink().TimeslotAlloc(), 0x3C);
        EXPECT_EQ(rlc.DownLink().CsToStr(2), QStringLiteral("MCS%1").arg(s.data.mcs));
        EXPECT_EQ(rlc.DownLink().TFI(), QString::number(s.data.dlTfi));
        ++transferring;
    }
    EXPECT_GT(transferring, 50);
    std::set<QString> addresses;
    for (const Received* r : of(2, 7)) {
        const ClsNASSM sm = decoded<ClsNASSM>(*r, version.get());
        // The count is tested first, so that an empty list is never indexed.
        if (sm.count() == 0 || sm.PDPContext()[0].SMState() != QLatin1String("active"))
            continue;
        const ClsPdpContext& context = sm.PDPContext()[0];
        EXPECT_EQ(context.APN(), QStringLiteral("internet.test"));
        EXPECT_EQ(context.PDPTypeNumber(), QStringLiteral("IP address"));
        EXPECT_EQ(context.RequiredQOS().MaxSDUSize(), 150u);
        addresses.insert(context.IPAddress());
    }
    EXPECT_EQ(addresses.size(), 2u);   // a new address for each session

    // The block headers continue the downlink block sequence from batch to batch.
    int batches = 0;
    int previousBsn = -1;
    for (const Received* r : of(0, 4)) {
        ClsLM2G5RLCBlockHeaders headers;
        ASSERT_EQ(headers.Decode(r->frame), 0);
        if (truthAt(r->atMs).procedure != vorn::Procedure::DataTransfer)
            continue;
        // The first header of the batch is a variant. Header types without a BSN() give -1, which
        // the check below reports as a failure.
        const int bsn = std::visit(
            [](const auto& header) {
                // The test is made at compile time, so header types lacking BSN() still compile.
                // Both returns are int, as std::visit needs one result type for all alternatives.
                if constexpr (requires { header.BSN(); })
                    return header.BSN().toInt();
                return -1;
            },
            headers.Item(1));
        EXPECT_GE(bsn, 0) << "a downlink data block first";
        // Block numbers wrap around, so a smaller one is no failure and just does not count. After
        // 120, a batch starting at 5 adds nothing, but 5 becomes the value that the next batch is
        // compared with.
        if (previousBsn >= 0 && bsn > previousBsn)
            ++batches;
        previousBsn = bsn;
    }
    EXPECT_GT(batches, 20);
}
