#pragma once
// A recorded walk for the mapping window and the floor plan it is mapped on, both made here:
// marker frames with layer-1 reports between them, and a plan of rooms along a corridor.
#include "Layer1TestFrames.h"

#include "frame/ZeloFrame.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace mappingtest {

using Bytes = std::vector<std::uint8_t>;

// A marker information frame: time stamp, two bytes before the items, then type, ID and time.
inline Bytes MarkerFrame(std::uint8_t type, std::uint8_t id, std::uint32_t seconds)
{
    return vorn::zelo::build(2, 6, 2, 4,
                             Bytes{0, 0, 0, 1, 0x00, 0x00, type, id, static_cast<std::uint8_t>(seconds >> 24),
                                   static_cast<std::uint8_t>(seconds >> 16), static_cast<std::uint8_t>(seconds >> 8),
                                   static_cast<std::uint8_t>(seconds)});
}

// A layer-1 report whose serving cell reads `rxLev` (RX level rxLev - 110 dBm): idle (format
// 0), dedicated (1, the level sub) or packet (2); a level of -1 marks the cell not valid.
inline Bytes Layer1Frame(int format, int rxLev)
{
    Bytes content;
    if (format == 0) {
        Bytes serving = l1_test::kIdleServing;
        serving[3] = static_cast<std::uint8_t>(std::max(rxLev, 0));
        if (rxLev < 0)
            serving[0] &= 0x7F;
        content = l1_test::CellsContent(0x00, serving, l1_test::IdleNeighbour);
    } else if (format == 1) {
        Bytes serving = l1_test::kDedicatedServing;
        serving[3] = static_cast<std::uint8_t>(rxLev);
        content = l1_test::CellsContent(0x01, serving, l1_test::DedicatedNeighbour);
    } else {
        content = l1_test::PacketContent();
    }
    Bytes body{0, 0, 0, 2};
    body.insert(body.end(), content.begin(), content.end());
    return vorn::zelo::build(2, 7, 0, 3, body);
}

// The walk: marker 1 (numeric), three idle reports, marker 2 (vocal), a dedicated report and
// one whose cell is not valid, marker 3, and a report after it that lies on no segment.
struct WalkFrame {
    Bytes frame;
    const char* level;   // the level text of a report, null for a marker
};
inline std::vector<WalkFrame> Walk()
{
    return {{MarkerFrame(0, 1, 1700000010), nullptr},
            {Layer1Frame(0, 60), "-50"},
            {Layer1Frame(0, 42), "-68"},
            {Layer1Frame(0, 15), "-95"},
            {MarkerFrame(1, 2, 1700000070), nullptr},
            {Layer1Frame(1, 46), "-64"},
            {Layer1Frame(0, -1), "***"},
            {MarkerFrame(0, 3, 1700000130), nullptr},
            {Layer1Frame(0, 30), "-80"}};
}

// A floor plan of 400 x 300 pixels: walls, a corridor and six rooms with their doors.
inline QImage FloorPlan()
{
    QImage plan(400, 300, QImage::Format_RGB32);
    const QColor paper(0xFA, 0xF7, 0xEF);
    plan.fill(paper);
    QPainter p(&plan);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 4));
    p.drawRect(4, 4, 392, 292);
    p.drawLine(4, 120, 396, 120);
    p.drawLine(4, 180, 396, 180);
    for (int x : {130, 260}) {
        p.drawLine(x, 4, x, 120);
        p.drawLine(x, 180, x, 296);
    }
    p.setPen(QPen(paper, 6));
    for (int x : {60, 190, 320}) {
        p.drawLine(x, 120, x + 30, 120);
        p.drawLine(x, 180, x + 30, 180);
    }
    return plan;
}

} // namespace mappingtest
