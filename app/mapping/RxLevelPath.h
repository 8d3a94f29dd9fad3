#pragma once
// The RX-level path between two placed markers: every layer-1 report the trace holds between
// the two marker frames becomes a dot on the straight line between the markers' points,
// evenly spaced in trace order (n reports split the segment into n + 1 equal parts, the
// markers' own points carry no dot), coloured by the serving cell's RX level through the
// legend. Points are in the plan area's twips.
#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

class Cls2G5L1;
class MobileInfo;
class RxLevelLegend;

namespace vorn {
class VornReplay;
}

namespace RxLevelPath {

// Frame header values of the frames the mapping reads.
constexpr std::uint8_t kAid = 2;
constexpr std::uint8_t kInformation = 4, kTrace = 3;
constexpr std::uint8_t kMarkerType = 6, kMarkerSubtype = 2;
constexpr std::uint8_t kLayer1Type = 7, kLayer1Subtype = 0;

// The points of n dots between `from` and `to`.
std::vector<QPointF> DotPoints(QPointF from, QPointF to, std::int32_t n);

// The serving cell's RX level text of a report: the RX level in idle (0) and packet (2)
// mode, the RX level sub in dedicated mode (1); "***" for any other format.
QString ServingLevel(const Cls2G5L1& report);

struct Dot {
    QPointF centre;
    QString level;          // as the legend left it: levels above -40 dBm read "-40"
    std::uint32_t colour = 0;
};

// The positions of the layer-1 reports from frame `first` to frame `last` of a trace file.
std::vector<std::int32_t> Layer1Reports(const vorn::VornReplay& replay, std::int32_t first, std::int32_t last);
// Reads and decodes the report at `position` and gives its serving level ("***" for a frame
// that reads back empty or does not decode).
QString ReportLevel(const vorn::VornReplay& replay, std::int32_t position, const MobileInfo* phone);
// The dots of the segment between the marker frames `first` and `last`, drawn from `from` to `to`.
std::vector<Dot> Place(const vorn::VornReplay& replay, std::int32_t first, std::int32_t last, QPointF from, QPointF to,
                       const MobileInfo* phone, const RxLevelLegend& legend);

} // namespace RxLevelPath
