/*
 * Turns a stretch of a recorded trace into coloured dots on a straight line. Place collects the
 * report positions, spreads as many points over the segment, then reads and decodes each report
 * for its level text and lets the legend colour it. Points and reports are paired by index, so
 * both lists must keep the same length and order. A report that cannot be read or decoded still
 * takes up its place on the line, with "***" as its text.
 */
#include "RxLevelPath.h"

#include "AppError.h"
#include "Cls2G5L1.h"
#include "ClsFrame.h"
#include "RxLevelLegend.h"

#include "VornError.h"
#include "VornReplay.h"

namespace RxLevelPath {

std::vector<QPointF> DotPoints(QPointF from, QPointF to, std::int32_t n)
{
    std::vector<QPointF> points;
    if (n <= 0)
        return points;
    points.reserve(static_cast<std::size_t>(n));
    const double x1 = from.x(), y1 = from.y(), x2 = to.x(), y2 = to.y();
    // A vertical segment has no slope to compute, so it is stepped in y instead; two coinciding
    // ends also go that way and put every dot on the same point.
    if (x2 != x1) {
        const double dx = (x2 - x1) / (n + 1);
        const double slope = (y2 - y1) / (x2 - x1);
        // Counting from 1 to n leaves both ends free: from x 0 to x 40 with n = 3, dx is 10 and
        // the dots fall at 10, 20 and 30.
        for (std::int32_t j = 1; j <= n; ++j) {
            const double x = x1 + j * dx;
            points.emplace_back(x, y2 + slope * (x - x2));
        }
    } else {
        const double dy = (y2 - y1) / (n + 1);
        for (std::int32_t j = 1; j <= n; ++j)
            points.emplace_back(x1, y1 + j * dy);
    }
    return points;
}

QString ServingLevel(const Cls2G5L1& report)
{
    switch (report.ReportFormat()) {
    case 0:
        if (const auto* serving = report.ServingAs<Cls2G5L1IdleServing>())
            return serving->Rxlevel();
        break;
    case 1:
        if (const auto* serving = report.ServingAs<Cls2G5L1DedicatedServing>())
            return serving->RxLevelSub();
        break;
    case 2:
        if (const auto* serving = report.ServingAs<Cls2G5L1PckServing>())
            return serving->Rxlevel();
        break;
    default:
        break;
    }
    return QStringLiteral("***");
}

std::vector<std::int32_t> Layer1Reports(const vorn::VornReplay& replay, std::int32_t first, std::int32_t last)
{
    std::vector<std::int32_t> positions;
    replay.FindFrames(kAid, kTrace, kLayer1Type, kLayer1Subtype, first, last, positions);
    return positions;
}

QString ReportLevel(const vorn::VornReplay& replay, std::int32_t position, const MobileInfo* phone)
{
    vorn::Bytes bytes;
    if (replay.ReadFrame(position, bytes) <= 0)
        return QStringLiteral("***");
    ClsFrame frame;
    frame.setDataArray(std::move(bytes));
    Cls2G5L1 report;
    try {
        report.Decode(frame, phone);
    } catch (const AppError&) {
        return QStringLiteral("***");
    }
    return ServingLevel(report);
}

std::vector<Dot> Place(const vorn::VornReplay& replay, std::int32_t first, std::int32_t last, QPointF from, QPointF to,
                       const MobileInfo* phone, const RxLevelLegend& legend)
{
    const std::vector<std::int32_t> reports = Layer1Reports(replay, first, last);
    const std::vector<QPointF> points = DotPoints(from, to, static_cast<std::int32_t>(reports.size()));
    std::vector<Dot> dots;
    dots.reserve(reports.size());
    for (std::size_t j = 0; j < reports.size(); ++j) {
        Dot dot{points[j], ReportLevel(replay, reports[j], phone), 0};
        // RxColor may rewrite the text it is given, so the dot's own level is passed and the
        // stored text matches the colour. "***" reads as 0, which is above -20, and so gets the
        // out-of-range colour.
        dot.colour = legend.RxColor(dot.level);
        dots.push_back(std::move(dot));
    }
    return dots;
}

} // namespace RxLevelPath
