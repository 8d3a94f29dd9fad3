#include "L1Values.h"

namespace L1Values {

const QString& Stars()
{
    static const QString stars = QStringLiteral("***");
    return stars;
}

bool IsValue(const QString& text)
{
    return !text.isEmpty() && text != Stars();
}

QString ServingLevel(const Cls2G5L1& report)
{
    if (const auto* dedicated = report.ServingAs<Cls2G5L1DedicatedServing>())
        return dedicated->RxLevelSub();
    if (const auto* idle = report.ServingAs<Cls2G5L1IdleServing>())
        return idle->Rxlevel();
    if (const auto* packet = report.ServingAs<Cls2G5L1PckServing>())
        return packet->Rxlevel();
    return Stars();
}

QString NeighbourLevel(const Cls2G5L1& report, int i)
{
    const Cls2G5L1Cell* cell = report.Neighbour(i);
    if (const auto* idle = dynamic_cast<const Cls2G5L1IdleNeighbour*>(cell))
        return idle->Rxlevel();
    if (const auto* dedicated = dynamic_cast<const Cls2G5L1DedicatedNeighbour*>(cell))
        return dedicated->Rxlevel();
    if (const auto* packet = dynamic_cast<const Cls2G5L1PckNeighbour*>(cell))
        return packet->Rxlevel();
    return Stars();
}

QString IdleMember(const Cls2G5L1Cell* cell, QString (Cls2G5L1IdleCell::*member)() const)
{
    const auto* idle = dynamic_cast<const Cls2G5L1IdleCell*>(cell);
    return idle ? (idle->*member)() : Stars();
}

DedicatedValues Dedicated(const Cls2G5L1& report)
{
    DedicatedValues values;
    if (const auto* dedicated = report.ServingAs<Cls2G5L1DedicatedServing>()) {
        values.rxLevBCCH = dedicated->BCCHRxLevel();
        values.rxLevSub = dedicated->RxLevelSub();
        values.rxQual = dedicated->RxQualSub();
    } else if (report.Serving()) {
        values.rxLevBCCH = ServingLevel(report);
    }
    return values;
}

} // namespace L1Values
