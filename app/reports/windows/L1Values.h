#pragma once
// The texts of the layer-1 report that the layer-1 windows draw and read out, whatever the
// report's format: a member a format does not have reads "***", as one the phone did not
// report.
#include "Cls2G5L1.h"

#include <QString>

namespace L1Values {

const QString& Stars();
// A drawable value: a number, not "***".
bool IsValue(const QString& text);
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

} // namespace L1Values
