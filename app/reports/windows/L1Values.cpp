/*
 * Turns a layer-1 report of idle, dedicated or packet format into texts and then into graph
 * numbers. The format is found by trying casts to the record types, and when none matches the text
 * is Stars. GraphValuesOf passes the results of the text functions through Value, so a missing
 * member becomes an empty optional.
 */
#include "L1Values.h"

namespace L1Values {

const QString& Stars()
{
    static const QString stars = QStringLiteral("***");
    return stars;
}

std::optional<float> Value(const QString& text)
{
    bool ok = false;
    // "-75" becomes -75.0; "***" does not parse and gives nothing, which keeps it apart from a
    // real 0.
    const int value = text.toInt(&ok);
    return ok ? std::optional<float>(static_cast<float>(value)) : std::nullopt;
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
    // dynamic_cast on a null pointer yields null, so a null neighbour falls through the three
    // tests to Stars.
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
        // Only the BCCH level is filled here; the other two stay at Stars, as do all three when
        // there is no serving record.
        values.rxLevBCCH = ServingLevel(report);
    }
    return values;
}

GraphValues GraphValuesOf(const Cls2G5L1& report)
{
    GraphValues values;
    values.level[0] = Value(ServingLevel(report));
    values.c2[0] = Value(IdleMember(report.Serving(), &Cls2G5L1IdleCell::C2));
    // Index 0 belongs to the serving cell, so neighbour i, counted from 1, goes to index i.
    for (int i = 1; i <= Cls2G5L1::kNeighbourCount; ++i) {
        values.level[static_cast<std::size_t>(i)] = Value(NeighbourLevel(report, i));
        values.c2[static_cast<std::size_t>(i)] = Value(IdleMember(report.Neighbour(i), &Cls2G5L1IdleCell::C2));
    }
    const DedicatedValues dedicated = Dedicated(report);
    values.rxLevBCCH = Value(dedicated.rxLevBCCH);
    values.rxLevSub = Value(dedicated.rxLevSub);
    values.rxQual = Value(dedicated.rxQual);
    return values;
}

} // namespace L1Values
