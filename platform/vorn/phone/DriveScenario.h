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

    // The received level as the phone reports it: dBm + 110, 0 to 63.
    std::uint8_t rxLevelCode() const;
};

struct ScenarioState {
    std::int64_t timeMs = 0;                  // since the scenario started
    RadioPhase phase = RadioPhase::Idle;
    ScenarioCell serving;
    std::array<ScenarioCell, 6> neighbours;
    std::uint8_t serviceState = 2;            // 0 no service, 1 emergency, 2 normal
    std::uint32_t cellChanges = 0;            // reselections and handovers so far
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

    std::uint64_t random_;
    std::int64_t steps_ = 0;
    int betterSteps_ = 0;
    ScenarioState state_;
};

} // namespace vorn
