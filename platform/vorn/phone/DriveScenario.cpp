#include "phone/DriveScenario.h"

#include <algorithm>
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
    // splitmix64: small, fast and the same on every platform.
    std::uint64_t z = (random_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

double DriveScenario::gaussian()
{
    // The sum of four uniforms, centred and scaled: close enough to a normal draw.
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += uniform();
    return (sum - 2) * std::sqrt(3.0);
}

} // namespace vorn
