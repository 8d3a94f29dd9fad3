#pragma once
// The drive test a simulated phone lives through: the one place where the radio state of the
// phone is kept, read by every trace emitter so that all reports tell the same story. The
// scenario moves on in measurement periods of 480 ms: levels drift (each cell follows a slow
// path towards and away from the phone, with fading on top), the phone reselects or is
// handed over to a neighbour that stays clearly better than its serving cell, and it goes
// through idle, dedicated (a call) and packet (a data transfer) phases in turn.
// The same seed gives the same drive, step for step.
#include <array>
#include <cstdint>
#include <string>

namespace vorn {

enum class RadioPhase { Idle, Dedicated, Packet };

struct ScenarioCell {
    std::uint16_t arfcn = 0;
    std::uint8_t bsic = 0;         // NCC in bits 5-3, BCC in bits 2-0
    std::uint16_t lac = 0;
    std::uint16_t cellId = 0;
    double levelDbm = -110;        // received level now
    double pathDbm = -110;         // the level without fading
    double pathOffsetDbm = 0;      // where the cell's slow path stands
    double pathPeriodSteps = 1;

    // What the cell broadcasts besides its BCCH, fixed for the drive.
    std::uint8_t rac = 0;               // routing area code
    std::uint8_t raColour = 0;          // 0 to 7
    std::int32_t frameOffset = 0;       // its TDMA frame number minus the phone's reference
    std::uint16_t quarterBitOffset = 0; // 0 to 4999
    std::uint8_t reselectOffsetCode = 0;// cell reselect offset, 2 dB steps

    // The received level as the phone reports it: dBm + 110, 0 to 63.
    std::uint8_t rxLevelCode() const;
    // The cell's traffic carriers (not its BCCH): the TCH of a call without hopping and the
    // packet data channel use the first; a hopping call uses all three.
    std::array<std::uint16_t, 3> trafficCarriers() const;
};

// The network side of the drive, moved in the same steps as the radio state: what the
// layer-state, QoS and layer-message reports need so that they tell the story of the radio
// reports (the MM state follows the location updates, the RR channel is the serving cell's,
// the RLC counters rise while data flows).

// What the phone is doing on the network, one message exchange per step.
enum class Procedure : std::uint8_t {
    None,
    LocationUpdate,     // on an SDCCH while idle: power-on, new location area, periodic
    GprsAttach,         // on a packet channel, after the first location update
    RoutingAreaUpdate,  // on a packet channel, after a location update into a new area
    CallSetup,          // the first steps of the dedicated phase, SDCCH then TCH
    Call,               // the conversation, on a TCH
    CallRelease,        // the last steps of the dedicated phase
    PdpActivation,      // the first steps of the packet phase
    DataTransfer,
    PdpDeactivation,    // the last steps of the packet phase
};

// RLC payload octets of one radio block for the EGPRS coding schemes MCS-1 to MCS-9.
inline constexpr std::array<int, 9> McsPayloadOctets = {22, 28, 37, 44, 56, 74, 112, 136, 148};

// The QoS octets 3 to 13 a PDP context asks for: interactive class, 64 kbit/s each way.
inline constexpr std::array<std::uint8_t, 11> RequiredQosOctets = {0x23, 0x92, 0x1F, 0x73, 0x96, 0x40, 0x40, 0x74, 0x4B, 0x40, 0x40};

// How many steps each procedure takes (the call and the transfer fill their phase).
inline constexpr int LocationUpdateSteps = 8;
inline constexpr int GprsAttachSteps = 4;
inline constexpr int RoutingAreaUpdateSteps = 3;
inline constexpr int CallSetupSteps = 11;
inline constexpr int CallReleaseSteps = 4;
inline constexpr int PdpActivationSteps = 2;
inline constexpr int PdpDeactivationSteps = 2;
// The call setup moves from the SDCCH to the TCH at this stage (assignment command before).
inline constexpr int CallSetupTchStage = 7;

struct Registration {
    // Mobility management (circuit switched).
    std::uint8_t mmState = 0;                 // MM state code: 1 idle updated, 3 update initiated ...
    std::uint32_t tmsi = 0xFFFFFFFF;          // reallocated by every location update
    std::uint16_t lac = 0;                    // the location area the phone is registered in
    std::uint32_t locationUpdates = 0;        // completed so far
    std::array<std::uint8_t, 8> kc{};         // circuit-switched ciphering key
    std::uint8_t cksn = 7;                    // its key sequence number (7: no key)
    std::int64_t periodicUpdateStep = 0;      // the step at which T3212 expires
    static constexpr std::uint8_t T3212Code = 1;   // 6 minutes
    // GPRS mobility management.
    std::uint8_t gmmState = 1;                // GMM state code: 1 deregistered, 3 registered ...
    bool gprsAttached = false;
    std::uint32_t ptmsi = 0xFFFFFFFF;
    std::uint8_t rac = 0;                     // the routing area the phone is registered in
    std::array<std::uint8_t, 8> gprsKc{};
    std::uint8_t gprsCksn = 7;
    std::int64_t readyUntilStep = 0;          // the GMM READY timer (T3314) runs until then
    std::uint32_t routingAreaUpdates = 0;

    // The local TLLI built from the P-TMSI.
    std::uint32_t tlli() const { return 0xC0000000u | (ptmsi & 0x3FFFFFFFu); }
};

// The dedicated channel of a location update or a call.
struct DedicatedChannel {
    bool traffic = false;                     // a TCH (the call), else an SDCCH
    std::uint16_t arfcn = 0;                  // the carrier without hopping
    bool hopping = false;
    std::array<std::uint16_t, 3> hoppingList{};
    std::uint8_t maio = 0;
    std::uint8_t hsn = 0;
    std::uint8_t timeslot = 0;
    std::uint8_t channelType = 0;             // 1 TCH/F, 8 SDCCH/8 (RR channel-type code)
    std::uint8_t channelMode = 0;             // 0 signalling only, 11 AMR full rate
    std::uint8_t rxQualFull = 0;              // 0 to 7
    std::uint8_t rxQualSub = 0;
    double rxLevelFullDbm = -110;
    double rxLevelSubDbm = -110;
    bool dtx = false;                         // a speech pause: only the SUB frames are sent
    std::uint8_t radioLinkTimeout = 64;       // the counter's maximum
    std::uint8_t radioLinkCounter = 64;
    std::uint16_t handovers = 0;              // in this call
    std::int64_t lastHandoverStep = -1;
    std::int64_t amrConfigStep = -1;          // when the AMR configuration was last set
    std::uint8_t amrConfigCause = 0;          // 4 assignment, 3 handover
};

// The PDP context and the packet transfer of the packet phase. The block counters run over
// the whole drive, so that they only ever rise.
struct DataSession {
    std::uint8_t smState = 0;                 // 0 inactive, 1 active pending, 2 inactive pending, 3 active
    bool contextListed = false;               // the context exists (listed by the SM report)
    std::uint32_t sessions = 0;
    std::array<std::uint8_t, 4> address{};    // the IP address of this session
    std::array<std::uint8_t, 11> negotiatedQos{};  // quality-of-service octets 3 to 13
    bool tbf = false;                         // a downlink TBF (with its uplink) runs
    std::uint8_t dlTfi = 0;
    std::uint8_t ulTfi = 0;
    std::uint8_t dlTimeslots = 0;             // bit n: timeslot n
    std::uint8_t ulTimeslots = 0;
    std::uint8_t mcs = 1;                     // EGPRS coding scheme 1 to 9 chosen by link adaptation
    double blerPercent = 0;
    std::uint32_t dlDataBlocks = 0, dlRetransmitted = 0, dlTotalBlocks = 0, dlErrors = 0;
    std::uint32_t ulDataBlocks = 0, ulRetransmitted = 0, ulTotalBlocks = 0;
    std::uint32_t dlBlocksLastStep = 0;       // total downlink blocks of the last step
    std::uint32_t ulBlocksLastStep = 0;
    std::uint32_t llcDlFrames = 0, llcUlFrames = 0;
    std::uint16_t dlBsn = 0;                  // the next block sequence numbers, modulo 2048
    std::uint16_t ulBsn = 0;
};

// The GPS receiver's fix along the route.
struct GpsFix {
    double latitude = 0;                      // degrees, north positive
    double longitude = 0;                     // degrees, east positive
    double altitudeM = 0;
    double speedKmh = 0;
    double headingDeg = 0;
    std::uint8_t fixMode = 3;                 // 1 none, 2 2D, 3 3D
    std::uint8_t satellitesInView = 0;
    std::uint8_t satellitesInUse = 0;
    std::uint8_t bestSnrDb = 0;
    std::uint16_t pdop = 0, hdop = 0, vdop = 0;   // tenths
};

// The WiFi access points along the route and the phone's association.
struct AccessPoint {
    std::array<std::uint8_t, 6> bssid{};
    std::string ssid;
    std::uint8_t channel = 1;                 // 1 to 13
    std::uint8_t rateCode = 15;               // maximum rate code (15: 54 Mbit/s)
    std::uint8_t securityCode = 5;            // 0 none ... 5 WPA2 PSK
    double levelDbm = -95;
    double pathOffsetDbm = -70;
    double pathPeriodSteps = 100;
};

struct WifiState {
    std::array<AccessPoint, 4> accessPoints;
    int associated = -1;                      // index of the access point, or -1
    std::uint8_t state = 4;                   // WiFi link state code: 4 no network, 10 associated
    std::array<std::uint8_t, 6> mac{};        // the phone's own address
    double noiseDbm = -95;
};

// The DVB-H transmitter the receiver is tuned to along the route: its fixed transmission
// parameters (codes as the coverage report carries them) and what the receiver measures.
// The level swings slowly as the route passes the transmitter; below -95 dBm the receiver
// loses lock: the level is not valid and the FEC error rate reads its maximum.
struct DvbhCoverage {
    std::uint32_t frequencyKhz = 634000;   // UHF channel 41
    double levelDbm = -70;
    double noiseDbm = -100;
    bool locked = true;
    std::uint8_t guardInterval = 2;        // 1/8
    std::uint8_t fftMode = 2;              // 4K
    std::uint8_t constellation = 1;        // 16-QAM
    std::uint8_t hierarchy = 0;            // non hierarchical
    std::uint8_t alpha = 1;                // uniform modulation
    std::uint8_t codeRateHp = 1;           // 1/2
    std::uint8_t codeRateLp = 1;
    std::uint32_t fecBer = 0;              // after Reed-Solomon, units of 10^-8
    static constexpr std::uint32_t FecBerMax = 0x1FFFFF;
};

struct ScenarioState {
    std::int64_t timeMs = 0;                  // since the scenario started
    RadioPhase phase = RadioPhase::Idle;
    ScenarioCell serving;
    std::array<ScenarioCell, 6> neighbours;
    std::uint8_t serviceState = 2;            // 0 no service, 1 emergency, 2 normal
    std::uint32_t cellChanges = 0;            // reselections and handovers so far

    // The network side (see above).
    std::int64_t step = 0;                    // measurement steps since the start
    std::int64_t phaseStep = 0;               // steps since the phase began
    std::int64_t phaseSteps = 0;              // the length of the phase
    Procedure procedure = Procedure::None;
    int procedureStage = 0;                   // steps since the procedure began
    std::uint8_t rrMode = 0;                  // 0 idle, 1 dedicated, 2 packet, 3 dedicated with hopping
    std::uint8_t timingAdvance = 0;           // towards the serving cell, 0 to 63
    std::uint8_t powerLevel = 5;              // power control level the serving cell orders (GSM 900)
    Registration registration;
    DedicatedChannel channel;                 // valid while rrMode is 1 or 3
    DataSession data;
    std::uint8_t dscMax = 45;                 // downlink signalling failure counter (idle)
    std::uint8_t dsc = 45;
    double interferenceDbm = -100;            // co-channel interference on the network's carriers
    std::array<std::uint16_t, 12> baList{};   // the network's BCCH carriers, ascending
    GpsFix gps;
    WifiState wifi;
    DvbhCoverage dvbh;

    // The C/I of a cell's carrier in dB.
    double carrierToInterferenceDb(const ScenarioCell& cell) const { return cell.levelDbm - interferenceDbm; }
};

class DriveScenario {
public:
    static constexpr std::int64_t StepMs = 480;
    // A neighbour must beat the serving cell by this much, for this many steps in a row.
    static constexpr double ChangeMarginDb = 4;
    static constexpr int ChangeSteps = 3;

    explicit DriveScenario(std::uint64_t seed);

    // The state at `timeMs` after the start (whole steps; time never goes back).
    const ScenarioState& at(std::int64_t timeMs);
    const ScenarioState& state() const { return state_; }

private:
    void step();
    void moveCell(ScenarioCell& cell);
    double uniform();   // 0 to 1
    double gaussian();  // mean 0, deviation 1 (approximately)

    // The network side, with a random stream of its own so that a seed's radio route stays
    // the same whatever the network side draws.
    void startNetwork(std::uint64_t seed);
    void stepNetwork();
    void moveProcedure();
    void startProcedure(Procedure procedure);
    void finishProcedure();
    void moveChannel();
    void moveData();
    void moveIdleCounters();
    void moveGps();
    void moveWifi();
    // The DVB-H coverage, with a random stream of its own so that the other streams stay
    // what they were.
    void startDvbh(std::uint64_t seed);
    void moveDvbh();
    void newKey(std::array<std::uint8_t, 8>& key);
    double networkUniform();
    double networkGaussian();

    std::uint64_t random_;
    std::int64_t steps_ = 0;
    int betterSteps_ = 0;
    ScenarioState state_;
    std::uint64_t networkRandom_ = 0;
    std::uint64_t dvbhRandom_ = 0;
    std::uint32_t seenCellChanges_ = 0;
};

} // namespace vorn
