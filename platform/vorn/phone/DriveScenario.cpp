#include "phone/DriveScenario.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vorn {
namespace {

// The phases of one round of the drive, in measurement steps (80 s in all).
struct PhaseSpan {
    RadioPhase phase;
    std::int64_t steps;
};
constexpr PhaseSpan kPhases[] = {
    {RadioPhase::Idle, 62}, {RadioPhase::Dedicated, 42}, {RadioPhase::Idle, 21}, {RadioPhase::Packet, 42}};

constexpr std::uint16_t kArfcns[] = {17, 23, 31, 45, 52, 60, 68, 77, 85, 94, 103, 112};

// Where a step stands in its phase: the steps since the phase began and the phase's length.
struct PhasePosition {
    std::int64_t step;
    std::int64_t length;
};

PhasePosition phasePositionAt(std::int64_t step)
{
    std::int64_t round = 0;
    for (const PhaseSpan& span : kPhases)
        round += span.steps;
    std::int64_t at = step % round;
    for (const PhaseSpan& span : kPhases) {
        if (at < span.steps)
            return {at, span.steps};
        at -= span.steps;
    }
    return {0, 1};
}

double uniformFrom(std::uint64_t& state)
{
    // splitmix64: small, fast and the same on every platform.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

double gaussianFrom(std::uint64_t& state)
{
    // The sum of four uniforms, centred and scaled: close enough to a normal draw.
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += uniformFrom(state);
    return (sum - 2) * std::sqrt(3.0);
}

RadioPhase phaseAt(std::int64_t step)
{
    std::int64_t round = 0;
    for (const PhaseSpan& span : kPhases)
        round += span.steps;
    std::int64_t at = step % round;
    for (const PhaseSpan& span : kPhases) {
        if (at < span.steps)
            return span.phase;
        at -= span.steps;
    }
    return RadioPhase::Idle;
}

} // namespace

std::uint8_t ScenarioCell::rxLevelCode() const
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(levelDbm + 110), 0L, 63L));
}

std::array<std::uint16_t, 3> ScenarioCell::trafficCarriers() const
{
    // Offsets that keep every carrier of the network's cells apart from every BCCH.
    return {static_cast<std::uint16_t>(arfcn + 2), static_cast<std::uint16_t>(arfcn + 5), static_cast<std::uint16_t>(arfcn + 11)};
}

DriveScenario::DriveScenario(std::uint64_t seed) : random_(seed)
{
    const std::size_t first = static_cast<std::size_t>(uniform() * std::size(kArfcns));
    const std::uint16_t lac = static_cast<std::uint16_t>(0x1000 + uniform() * 0x1000);
    const auto makeCell = [&](std::size_t index, double base) {
        ScenarioCell cell;
        cell.arfcn = kArfcns[(first + index) % std::size(kArfcns)];
        cell.bsic = static_cast<std::uint8_t>(uniform() * 64);
        cell.lac = lac;
        cell.cellId = static_cast<std::uint16_t>(1 + uniform() * 0xFFFE);
        cell.pathOffsetDbm = base;
        cell.pathPeriodSteps = 60 + uniform() * 140;
        cell.pathDbm = base;
        cell.levelDbm = base;
        return cell;
    };
    state_.serving = makeCell(0, -65);
    for (std::size_t i = 0; i < state_.neighbours.size(); ++i)
        state_.neighbours[i] = makeCell(i + 1, -75 - 5.0 * static_cast<double>(i));
    startNetwork(seed);
    startDvbh(seed);
}

const ScenarioState& DriveScenario::at(std::int64_t timeMs)
{
    while ((steps_ + 1) * StepMs <= timeMs)
        step();
    return state_;
}

void DriveScenario::step()
{
    ++steps_;
    state_.timeMs = steps_ * StepMs;
    state_.phase = phaseAt(steps_);
    moveCell(state_.serving);
    for (ScenarioCell& cell : state_.neighbours)
        moveCell(cell);

    // Reselection (idle, packet) or handover (dedicated): the same rule keeps it simple.
    auto best = std::max_element(state_.neighbours.begin(), state_.neighbours.end(),
                                 [](const ScenarioCell& a, const ScenarioCell& b) { return a.levelDbm < b.levelDbm; });
    betterSteps_ = best->levelDbm > state_.serving.levelDbm + ChangeMarginDb ? betterSteps_ + 1 : 0;
    if (betterSteps_ >= ChangeSteps) {
        std::swap(state_.serving, *best);
        ++state_.cellChanges;
        betterSteps_ = 0;
    }
    state_.serviceState = state_.serving.levelDbm < -108 ? 0 : 2;
    stepNetwork();
    moveDvbh();
}

void DriveScenario::moveCell(ScenarioCell& cell)
{
    // A slow swing of +-15 dB around the cell's own level, as the route passes it...
    const double angle = 2 * std::numbers::pi * static_cast<double>(steps_) / cell.pathPeriodSteps;
    cell.pathDbm = cell.pathOffsetDbm + 15 * std::sin(angle + cell.cellId);
    // ... with fading that pulls back towards the path.
    cell.levelDbm += 0.3 * (cell.pathDbm - cell.levelDbm) + 2 * gaussian();
    cell.levelDbm = std::clamp(cell.levelDbm, -115.0, -40.0);
}

double DriveScenario::uniform()
{
    return uniformFrom(random_);
}

double DriveScenario::gaussian()
{
    return gaussianFrom(random_);
}

// ---- The network side -----------------------------------------------------------------

namespace {

// Steps of the periodic location update timer T3212 (code x 6 minutes).
constexpr std::int64_t kT3212Steps = Registration::T3212Code * 6 * 60 * 1000 / DriveScenario::StepMs;
// The GMM READY timer T3314 (44 s) in steps.
constexpr std::int64_t kReadySteps = 44 * 1000 / DriveScenario::StepMs;
// Steps after switching on before the phone registers (it reads the cell first).
constexpr std::int64_t kSettlingSteps = 4;
// A hopping call every other round of the drive.
constexpr std::int64_t kRoundSteps = [] {
    std::int64_t steps = 0;
    for (const PhaseSpan& span : kPhases)
        steps += span.steps;
    return steps;
}();

struct AccessPointPlan {
    const char* ssid;
    std::uint8_t channel;
    std::uint8_t rateCode;
    std::uint8_t securityCode;
    double offsetDbm;
};
constexpr AccessPointPlan kAccessPoints[] = {
    {"drive-test-ap", 1, 15, 5, -62}, {"depot-wlan", 6, 14, 3, -70}, {"guest", 11, 6, 0, -78}, {"corner cafe", 6, 15, 5, -84},
};

bool phaseBound(Procedure p)
{
    return p >= Procedure::CallSetup;
}

int procedureSteps(Procedure p)
{
    switch (p) {
    case Procedure::LocationUpdate: return LocationUpdateSteps;
    case Procedure::GprsAttach: return GprsAttachSteps;
    case Procedure::RoutingAreaUpdate: return RoutingAreaUpdateSteps;
    default: return 0;
    }
}

// The maximum bit rate code of the QoS element for `kbps`.
std::uint8_t bitRateCode(int kbps)
{
    if (kbps < 64)
        return static_cast<std::uint8_t>(std::max(kbps, 1));
    if (kbps < 576)
        return static_cast<std::uint8_t>(64 + (kbps - 64) / 8);
    return 0xFE;
}

} // namespace

void DriveScenario::startNetwork(std::uint64_t seed)
{
    networkRandom_ = seed ^ 0x5DEECE66DULL;
    std::copy(std::begin(kArfcns), std::end(kArfcns), state_.baList.begin());
    std::sort(state_.baList.begin(), state_.baList.end());

    // The two weakest neighbours lie in a second location area, so that reselecting one of
    // them makes the phone update its location.
    const auto describe = [this](ScenarioCell& cell, bool otherArea) {
        if (otherArea)
            cell.lac = static_cast<std::uint16_t>(cell.lac + 1);
        cell.rac = static_cast<std::uint8_t>(1 + cell.lac % 200);
        cell.raColour = static_cast<std::uint8_t>(networkUniform() * 8);
        cell.frameOffset = static_cast<std::int32_t>(networkUniform() * 2000000) - 1000000;
        cell.quarterBitOffset = static_cast<std::uint16_t>(networkUniform() * 5000);
        cell.reselectOffsetCode = static_cast<std::uint8_t>(networkUniform() * 4);
    };
    describe(state_.serving, false);
    for (std::size_t i = 0; i < state_.neighbours.size(); ++i)
        describe(state_.neighbours[i], i >= 4);
    seenCellChanges_ = state_.cellChanges;

    Registration& r = state_.registration;
    r.mmState = 2;   // idle, not updated: the phone has just been switched on
    r.lac = 0xFFFE;

    DataSession& d = state_.data;
    d.address = {10, static_cast<std::uint8_t>(networkUniform() * 256), 0, 0};

    GpsFix& g = state_.gps;
    g.latitude = 44 + networkUniform() * 4;
    g.longitude = 2 + networkUniform() * 5;
    g.altitudeM = 150 + networkUniform() * 300;
    g.headingDeg = networkUniform() * 360;
    g.speedKmh = 45;
    g.satellitesInView = 10;

    WifiState& w = state_.wifi;
    w.mac = {0x02, 0x00, 0x5E};
    for (std::size_t i = 3; i < w.mac.size(); ++i)
        w.mac[i] = static_cast<std::uint8_t>(networkUniform() * 256);
    for (std::size_t i = 0; i < w.accessPoints.size(); ++i) {
        AccessPoint& ap = w.accessPoints[i];
        const AccessPointPlan& plan = kAccessPoints[i];
        ap.bssid = {0x02, 0x1A, 0x11};
        for (std::size_t b = 3; b < ap.bssid.size(); ++b)
            ap.bssid[b] = static_cast<std::uint8_t>(networkUniform() * 256);
        ap.ssid = plan.ssid;
        ap.channel = plan.channel;
        ap.rateCode = plan.rateCode;
        ap.securityCode = plan.securityCode;
        ap.pathOffsetDbm = plan.offsetDbm;
        ap.pathPeriodSteps = 80 + networkUniform() * 120;
        ap.levelDbm = plan.offsetDbm;
    }
    // A fix and an access point from the start.
    moveGps();
    moveWifi();
}

void DriveScenario::stepNetwork()
{
    ScenarioState& s = state_;
    s.step = steps_;
    const PhasePosition position = phasePositionAt(steps_);
    s.phaseStep = position.step;
    s.phaseSteps = position.length;
    const bool cellChanged = s.cellChanges != seenCellChanges_;
    seenCellChanges_ = s.cellChanges;
    if (cellChanged) {
        s.dsc = s.dscMax;   // a new cell: the signalling failure count starts again
        if (s.phase == RadioPhase::Dedicated && s.channel.traffic) {
            ++s.channel.handovers;
            s.channel.lastHandoverStep = steps_;
            s.channel.amrConfigStep = steps_;
            s.channel.amrConfigCause = 3;
            s.channel.timeslot = static_cast<std::uint8_t>(1 + networkUniform() * 7);
        }
        if (s.data.tbf) {   // a new cell: new flows
            s.data.dlTfi = static_cast<std::uint8_t>(networkUniform() * 32);
            s.data.ulTfi = static_cast<std::uint8_t>(networkUniform() * 32);
        }
    }
    // Co-channel interference: the farther cells that reuse the serving carriers grow as the
    // phone nears the cell edge, that is as the neighbours grow.
    double strongest = -110;
    for (const ScenarioCell& cell : s.neighbours)
        strongest = std::max(strongest, cell.levelDbm);
    s.interferenceDbm += 0.3 * (std::max(strongest - 12, -106.0) - s.interferenceDbm) + networkGaussian();
    s.interferenceDbm = std::clamp(s.interferenceDbm, -110.0, -60.0);
    // The farther the cell, the weaker its path and the larger the timing advance; the
    // stronger its level, the less power the phone needs.
    s.timingAdvance = static_cast<std::uint8_t>(std::clamp(std::lround((-50 - s.serving.pathDbm) / 1.5), 0L, 63L));
    s.powerLevel = static_cast<std::uint8_t>(std::clamp(std::lround(5 + (s.serving.levelDbm + 100) / 3), 5L, 19L));

    moveProcedure();
    moveChannel();
    moveData();
    moveIdleCounters();
    moveGps();
    moveWifi();
}

void DriveScenario::moveProcedure()
{
    ScenarioState& s = state_;
    Registration& r = s.registration;

    // A registration procedure moves on by one stage a step (it always ends in its phase).
    if (!phaseBound(s.procedure) && s.procedure != Procedure::None && ++s.procedureStage >= procedureSteps(s.procedure))
        finishProcedure();

    // The call and the data session follow their phase.
    if (s.phase == RadioPhase::Dedicated) {
        if (s.phaseStep < CallSetupSteps)
            s.procedure = Procedure::CallSetup, s.procedureStage = static_cast<int>(s.phaseStep);
        else if (s.phaseStep >= s.phaseSteps - CallReleaseSteps)
            s.procedure = Procedure::CallRelease, s.procedureStage = static_cast<int>(s.phaseStep - (s.phaseSteps - CallReleaseSteps));
        else
            s.procedure = Procedure::Call, s.procedureStage = static_cast<int>(s.phaseStep - CallSetupSteps);
    } else if (s.phase == RadioPhase::Packet) {
        if (s.phaseStep < PdpActivationSteps)
            s.procedure = Procedure::PdpActivation, s.procedureStage = static_cast<int>(s.phaseStep);
        else if (s.phaseStep >= s.phaseSteps - PdpDeactivationSteps)
            s.procedure = Procedure::PdpDeactivation, s.procedureStage = static_cast<int>(s.phaseStep - (s.phaseSteps - PdpDeactivationSteps));
        else
            s.procedure = Procedure::DataTransfer, s.procedureStage = static_cast<int>(s.phaseStep - PdpActivationSteps);
    } else if (phaseBound(s.procedure)) {
        s.procedure = Procedure::None;   // the call or the session has ended with its phase
        s.procedureStage = 0;
    }

    // Idle: register when needed, with time enough left in the phase to finish.
    if (s.phase == RadioPhase::Idle && s.procedure == Procedure::None && s.serviceState != 0 && steps_ >= kSettlingSteps) {
        const std::int64_t left = s.phaseSteps - s.phaseStep;
        const bool updateDue = r.locationUpdates == 0 || r.lac != s.serving.lac || steps_ >= r.periodicUpdateStep;
        if (updateDue && left >= LocationUpdateSteps)
            startProcedure(Procedure::LocationUpdate);
        else if (!updateDue && !r.gprsAttached && left >= GprsAttachSteps)
            startProcedure(Procedure::GprsAttach);
        else if (!updateDue && r.gprsAttached && r.rac != s.serving.rac && left >= RoutingAreaUpdateSteps)
            startProcedure(Procedure::RoutingAreaUpdate);
    }

    // What each stage does to the registration and the session. Outside its own procedures
    // MM is idle: updated, or not while the phone is not registered in this location area.
    const int stage = s.procedureStage;
    const std::uint8_t mmIdle = r.locationUpdates > 0 && r.lac == s.serving.lac ? 1 : 2;
    switch (s.procedure) {
    case Procedure::None:
        r.mmState = mmIdle;
        break;
    case Procedure::LocationUpdate:
        r.mmState = stage < 2 ? 13 : stage < 5 ? 3 : 9;
        if (stage == 4) {   // ciphering started: the new key is in use
            newKey(r.kc);
            r.cksn = static_cast<std::uint8_t>((r.cksn + 1) % 7);
        }
        if (stage == 5) {   // location updating accept, with a new TMSI
            r.lac = s.serving.lac;
            r.tmsi = static_cast<std::uint32_t>(networkUniform() * 4294967295.0);
        }
        break;
    case Procedure::GprsAttach:
    case Procedure::RoutingAreaUpdate:
        r.mmState = mmIdle;
        r.gmmState = s.procedure == Procedure::GprsAttach ? 2 : 5;
        r.readyUntilStep = steps_ + kReadySteps;
        if (stage == 1) {   // attach or routing area update accept
            r.rac = s.serving.rac;
            r.ptmsi = static_cast<std::uint32_t>(networkUniform() * 4294967295.0);
            newKey(r.gprsKc);
            r.gprsCksn = static_cast<std::uint8_t>((r.gprsCksn + 1) % 7);
        }
        break;
    case Procedure::CallSetup:
        r.mmState = stage < 2 ? 14 : stage < 4 ? 5 : 6;
        if (stage == 4) {
            newKey(r.kc);
            r.cksn = static_cast<std::uint8_t>((r.cksn + 1) % 7);
        }
        break;
    case Procedure::Call:
        r.mmState = 6;
        break;
    case Procedure::CallRelease:
        r.mmState = stage < CallReleaseSteps - 1 ? 6 : 9;
        break;
    case Procedure::PdpActivation:
    case Procedure::DataTransfer:
    case Procedure::PdpDeactivation:
        r.mmState = mmIdle;
        r.readyUntilStep = steps_ + kReadySteps;
        break;
    }
}

void DriveScenario::startProcedure(Procedure procedure)
{
    state_.procedure = procedure;
    state_.procedureStage = 0;
}

void DriveScenario::finishProcedure()
{
    Registration& r = state_.registration;
    switch (state_.procedure) {
    case Procedure::LocationUpdate:
        ++r.locationUpdates;
        r.periodicUpdateStep = steps_ + kT3212Steps;
        break;
    case Procedure::GprsAttach:
        r.gprsAttached = true;
        r.gmmState = 3;
        break;
    case Procedure::RoutingAreaUpdate:
        ++r.routingAreaUpdates;
        r.gmmState = 3;
        break;
    default:
        break;
    }
    state_.procedure = Procedure::None;
    state_.procedureStage = 0;
}

void DriveScenario::moveChannel()
{
    ScenarioState& s = state_;
    DedicatedChannel& c = s.channel;
    const int stage = s.procedureStage;
    bool dedicated = false;
    bool traffic = false;
    s.rrMode = 0;
    switch (s.procedure) {
    case Procedure::LocationUpdate:
        dedicated = stage >= 1;   // after the immediate assignment
        break;
    case Procedure::CallSetup:
        dedicated = stage >= 1;
        traffic = stage >= CallSetupTchStage;
        break;
    case Procedure::Call:
    case Procedure::CallRelease:
        dedicated = traffic = true;
        break;
    case Procedure::GprsAttach:
    case Procedure::RoutingAreaUpdate:
    case Procedure::PdpActivation:
    case Procedure::DataTransfer:
    case Procedure::PdpDeactivation:
        s.rrMode = 2;
        break;
    case Procedure::None:
        break;
    }
    if (!dedicated) {
        c.traffic = false;
        return;
    }

    const ScenarioCell& cell = s.serving;
    if (s.procedure == Procedure::CallSetup && stage == 1) {   // a new call: counters start again
        c.handovers = 0;
        c.lastHandoverStep = -1;
        c.radioLinkCounter = c.radioLinkTimeout;
    }
    if (traffic && !c.traffic) {   // assignment to the TCH: a new AMR configuration
        c.timeslot = static_cast<std::uint8_t>(1 + networkUniform() * 7);
        c.amrConfigStep = steps_;
        c.amrConfigCause = 4;
    }
    c.traffic = traffic;
    c.hoppingList = cell.trafficCarriers();
    if (traffic) {
        c.hopping = (steps_ / kRoundSteps) % 2 == 1;
        c.arfcn = c.hoppingList[0];
        c.maio = static_cast<std::uint8_t>(cell.cellId % c.hoppingList.size());
        c.hsn = static_cast<std::uint8_t>(cell.cellId % 64);
        c.channelType = 1;     // TCH/F + FACCH/F and SACCH/F
        c.channelMode = 11;    // AMR full rate
    } else {
        c.hopping = false;
        c.arfcn = cell.arfcn;  // the SDCCH/8 lies on the BCCH carrier
        c.timeslot = 1;
        c.channelType = static_cast<std::uint8_t>(8 + cell.cellId % 8);
        c.channelMode = 0;
    }
    s.rrMode = c.hopping ? 3 : 1;

    // Measurements of this SACCH period.
    const double ci = s.carrierToInterferenceDb(cell) + networkGaussian();
    constexpr double kQualityLimits[] = {20, 15, 12, 9, 7, 5, 3};
    int quality = 0;
    while (quality < 7 && ci < kQualityLimits[quality])
        ++quality;
    c.rxQualFull = static_cast<std::uint8_t>(quality);
    c.rxQualSub = static_cast<std::uint8_t>(std::clamp(quality + static_cast<int>(std::lround(networkGaussian() * 0.5)), 0, 7));
    c.dtx = traffic && s.procedure == Procedure::Call && networkUniform() < 0.4;
    c.rxLevelSubDbm = cell.levelDbm - 1 + 0.5 * networkGaussian();
    c.rxLevelFullDbm = c.rxLevelSubDbm - (c.dtx ? 3 : 0.5);
    if (c.rxQualSub >= 6)
        c.radioLinkCounter = static_cast<std::uint8_t>(std::max(0, c.radioLinkCounter - 1));
    else
        c.radioLinkCounter = static_cast<std::uint8_t>(std::min<int>(c.radioLinkTimeout, c.radioLinkCounter + 2));
}

void DriveScenario::moveData()
{
    ScenarioState& s = state_;
    DataSession& d = s.data;
    const int stage = s.procedureStage;
    d.dlBlocksLastStep = 0;
    d.ulBlocksLastStep = 0;
    switch (s.procedure) {
    case Procedure::PdpActivation:
        if (stage == 0) {
            ++d.sessions;
            d.contextListed = true;
            d.smState = 1;
            d.tbf = true;
            d.dlTfi = static_cast<std::uint8_t>(networkUniform() * 32);
            d.ulTfi = static_cast<std::uint8_t>(networkUniform() * 32);
            d.dlTimeslots = 0x3C;   // four downlink timeslots, 2 to 5
            d.ulTimeslots = 0x08;   // one uplink timeslot, 3
            d.address[2] = static_cast<std::uint8_t>(d.sessions >> 8);
            d.address[3] = static_cast<std::uint8_t>(1 + d.sessions % 254);
        } else {
            d.smState = 3;
            // The network grants what the radio can carry now, up to what was asked.
            d.negotiatedQos = RequiredQosOctets;
            const int dlKbps = 4 * McsPayloadOctets[d.mcs - 1u] * 8 / 20;
            d.negotiatedQos[6] = std::min(RequiredQosOctets[6], bitRateCode(dlKbps));
            d.negotiatedQos[10] = std::min(RequiredQosOctets[10], bitRateCode(dlKbps / 2));
        }
        break;
    case Procedure::DataTransfer:
        d.smState = 3;
        break;
    case Procedure::PdpDeactivation:
        d.smState = stage == 0 ? 2 : 0;
        break;
    default:
        d.tbf = false;
        d.contextListed = false;
        d.smState = 0;
        break;
    }

    // Link adaptation follows the serving level; fading makes blocks fail.
    const ScenarioCell& cell = s.serving;
    d.mcs = static_cast<std::uint8_t>(std::clamp(std::lround((cell.levelDbm + 112) / 5), 1L, 9L));
    d.blerPercent = std::clamp(8 + 2 * (cell.pathDbm - cell.levelDbm) + 2 * networkGaussian(), 1.0, 40.0);
    if (s.procedure != Procedure::DataTransfer)
        return;

    // One radio block per timeslot every 20 ms, 24 in a step.
    const auto timeslots = [](std::uint8_t bits) { return static_cast<std::uint32_t>(std::popcount(bits)); };
    const std::uint32_t dlTotal = 24 * timeslots(d.dlTimeslots) - static_cast<std::uint32_t>(networkUniform() * 6);
    // The blocks in error are sent again (counted when they fail).
    const std::uint32_t dlErrors = static_cast<std::uint32_t>(std::lround(dlTotal * d.blerPercent / 100));
    const std::uint32_t dlRetransmitted = dlErrors;
    d.dlTotalBlocks += dlTotal;
    d.dlErrors += dlErrors;
    d.dlRetransmitted += dlRetransmitted;
    d.dlDataBlocks += dlTotal - dlRetransmitted;
    d.dlBlocksLastStep = dlTotal;
    d.dlBsn = static_cast<std::uint16_t>((d.dlBsn + dlTotal - dlRetransmitted) % 2048);

    // The uplink carries the acknowledgements and some data of its own.
    const std::uint32_t ulTotal = 4 + static_cast<std::uint32_t>(networkUniform() * 8);
    const std::uint32_t ulRetransmitted = networkUniform() * 100 < d.blerPercent ? 1 : 0;
    d.ulTotalBlocks += ulTotal;
    d.ulRetransmitted += ulRetransmitted;
    d.ulDataBlocks += ulTotal - ulRetransmitted;
    d.ulBlocksLastStep = ulTotal;
    d.ulBsn = static_cast<std::uint16_t>((d.ulBsn + ulTotal - ulRetransmitted) % 2048);

    // LLC frames of about 1500 octets.
    const std::uint32_t payload = static_cast<std::uint32_t>(McsPayloadOctets[d.mcs - 1u]);
    d.llcDlFrames += std::max(1u, (dlTotal - dlRetransmitted) * payload / 1500);
    d.llcUlFrames += 1;
}

void DriveScenario::moveIdleCounters()
{
    ScenarioState& s = state_;
    if (s.rrMode != 0)
        return;
    // A paging block read per step: decoded while the level holds, lost otherwise.
    if (s.serving.levelDbm + 3 * networkGaussian() > -104)
        s.dsc = static_cast<std::uint8_t>(std::min<int>(s.dscMax, s.dsc + 1));
    else
        s.dsc = static_cast<std::uint8_t>(std::max(0, s.dsc - 4));
}

void DriveScenario::moveGps()
{
    GpsFix& g = state_.gps;
    g.speedKmh = std::clamp(g.speedKmh + 2 * networkGaussian(), 15.0, 95.0);
    g.headingDeg = std::fmod(g.headingDeg + 4 * networkGaussian() + 360, 360);
    const double metres = g.speedKmh / 3.6 * StepMs / 1000.0;
    const double heading = g.headingDeg * std::numbers::pi / 180;
    g.latitude += metres * std::cos(heading) / 111320.0;
    g.longitude += metres * std::sin(heading) / (111320.0 * std::cos(g.latitude * std::numbers::pi / 180));
    g.altitudeM = std::clamp(g.altitudeM + 0.3 * networkGaussian(), -20.0, 2500.0);
    if (networkUniform() < 0.05)
        g.satellitesInView = static_cast<std::uint8_t>(std::clamp(g.satellitesInView + (networkUniform() < 0.5 ? -1 : 1), 6, 12));
    // Buildings and trees hide a few of them now and then.
    const int hidden = static_cast<int>(std::fabs(networkGaussian()) * 2.5);
    g.satellitesInUse = static_cast<std::uint8_t>(std::max(2, g.satellitesInView - 2 - hidden));
    g.fixMode = g.satellitesInUse >= 4 ? 3 : 2;
    g.bestSnrDb = static_cast<std::uint8_t>(std::clamp(std::lround(44 + 2 * networkGaussian()), 30L, 50L));
    g.hdop = static_cast<std::uint16_t>(8 + (12 - g.satellitesInUse) * 3);
    g.pdop = static_cast<std::uint16_t>(g.hdop * 14 / 10);
    g.vdop = static_cast<std::uint16_t>(g.hdop * 11 / 10);
}

void DriveScenario::moveWifi()
{
    WifiState& w = state_.wifi;
    int best = -1;
    for (std::size_t i = 0; i < w.accessPoints.size(); ++i) {
        AccessPoint& ap = w.accessPoints[i];
        const double angle = 2 * std::numbers::pi * static_cast<double>(steps_) / ap.pathPeriodSteps;
        const double path = ap.pathOffsetDbm + 15 * std::sin(angle + static_cast<double>(i));
        ap.levelDbm = std::clamp(ap.levelDbm + 0.3 * (path - ap.levelDbm) + 2 * networkGaussian(), -100.0, -30.0);
        if (best < 0 || ap.levelDbm > w.accessPoints[static_cast<std::size_t>(best)].levelDbm)
            best = static_cast<int>(i);
    }
    w.noiseDbm = -95 + networkGaussian() * 0.5;
    // Stay with the access point until another beats it clearly or it fades away.
    const bool keep = w.associated >= 0 && w.accessPoints[static_cast<std::size_t>(w.associated)].levelDbm > -85
        && w.accessPoints[static_cast<std::size_t>(best)].levelDbm < w.accessPoints[static_cast<std::size_t>(w.associated)].levelDbm + 6;
    if (keep) {
        w.state = 10;   // authenticated and associated
    } else if (w.accessPoints[static_cast<std::size_t>(best)].levelDbm > -80) {
        w.associated = best;
        w.state = 9;    // associating, for one step
    } else {
        w.associated = -1;
        w.state = 4;    // no network
    }
}

void DriveScenario::startDvbh(std::uint64_t seed)
{
    dvbhRandom_ = seed ^ 0xD7B4D7B4ULL;
    DvbhCoverage& d = state_.dvbh;
    d.frequencyKhz = 306000 + 8000 * static_cast<std::uint32_t>(21 + uniformFrom(dvbhRandom_) * 49);   // channels 21-69
    d.guardInterval = static_cast<std::uint8_t>(uniformFrom(dvbhRandom_) * 4);
    d.fftMode = static_cast<std::uint8_t>(uniformFrom(dvbhRandom_) * 3);
    d.constellation = static_cast<std::uint8_t>(uniformFrom(dvbhRandom_) * 2);   // QPSK or 16-QAM
    d.codeRateHp = uniformFrom(dvbhRandom_) < 0.5 ? 1 : 2;                       // 1/2 or 2/3
    d.codeRateLp = d.codeRateHp;
    moveDvbh();
}

void DriveScenario::moveDvbh()
{
    DvbhCoverage& d = state_.dvbh;
    const double path = -72 + 20 * std::sin(2 * std::numbers::pi * static_cast<double>(steps_) / 150);
    d.levelDbm = std::clamp(path + 2 * gaussianFrom(dvbhRandom_), -110.0, -30.0);
    d.noiseDbm = -100 + 0.5 * gaussianFrom(dvbhRandom_);
    d.locked = d.levelDbm > -95;
    // The error rate after Reed-Solomon rises steeply as C/N nears the threshold of 16-QAM.
    const double cn = d.levelDbm - d.noiseDbm;
    d.fecBer = !d.locked ? DvbhCoverage::FecBerMax
                         : static_cast<std::uint32_t>(std::clamp(1e5 * std::pow(10.0, (20 - cn) / 2.0), 0.0,
                                                                 static_cast<double>(DvbhCoverage::FecBerMax - 1)));
}

void DriveScenario::newKey(std::array<std::uint8_t, 8>& key)
{
    for (std::uint8_t& octet : key)
        octet = static_cast<std::uint8_t>(networkUniform() * 256);
}

double DriveScenario::networkUniform()
{
    return uniformFrom(networkRandom_);
}

double DriveScenario::networkGaussian()
{
    return gaussianFrom(networkRandom_);
}

} // namespace vorn
