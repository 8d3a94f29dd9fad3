#pragma once
// The texts of the layer-1 report that the layer-1 windows draw and read out, whatever the
// report's format: a member a format does not have reads "***", as one the phone did not
// report.
#include "Cls2G5L1.h"

#include <QString>

#include <array>
#include <optional>

namespace L1Values {

const QString& Stars();
// A value text as a number: the report classes write whole numbers in decimal, so the text
// is read as such, not in the user's number format; empty for "***" (nothing to draw).
std::optional<float> Value(const QString& text);
// The serving level: RxLevelSub in dedicated mode, Rxlevel otherwise.
QString ServingLevel(const Cls2G5L1& report);
// Neighbour i's Rxlevel in any format.
QString NeighbourLevel(const Cls2G5L1& report, int i);
// A member of an idle-mode cell record (serving or neighbour); "***" for any other record.
QString IdleMember(const Cls2G5L1Cell* cell, QString (Cls2G5L1IdleCell::*member)() const);

// The serving values of the level/quality graph mode: a dedicated report gives its BCCH
// level, RxLevelSub and RxQualSub; another report its Rxlevel as BCCH level and no others.
struct DedicatedValues {
    QString rxLevBCCH = Stars();
    QString rxLevSub = Stars();
    QString rxQual = Stars();
};
DedicatedValues Dedicated(const Cls2G5L1& report);

// What the level graph draws of one report, each value read from its text once: empty where
// the report has none.
struct GraphValues {
    static constexpr std::size_t CellCount = Cls2G5L1::kNeighbourCount + 1;
    std::array<std::optional<float>, CellCount> level{};   // ServingLevel, then NeighbourLevel(i)
    std::array<std::optional<float>, CellCount> c2{};      // C2 of the idle serving cell, then neighbour i
    std::optional<float> rxLevBCCH, rxLevSub, rxQual;      // Dedicated
};
GraphValues GraphValuesOf(const Cls2G5L1& report);

} // namespace L1Values
