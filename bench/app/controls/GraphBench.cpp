// Points plotted on a strip chart at its widest (a surface of 1000 columns, all of them in
// view), shown on the offscreen platform: each point scrolls the picture 3 pixels, draws
// its line segment and lets the window repaint, as a report window does for every report.
#include "OleColor.h"
#include "PropertyBag.h"
#include "Twips.h"
#include "UctlGraph.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QApplication& application()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "controls_bench";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the static objects at exit is too late.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_GraphAddPoints(benchmark::State& state)
{
    application();
    constexpr int kPoints = 100'000;
    UctlGraph graph;
    // The frame as wide as the surface: every column of the history is in view.
    const int frameTwips = Twips::toTwipsX(1000 + UctlGraph::ScrollBarWidth + 4);
    Twips::setGeometry(&graph, 0, 0, frameTwips + UctlGraph::FrameLeft + 90, 4500);
    graph.ReadProperties(PropertyBag{{"MaxWidth", 1000}, {"MinScaleY", -110}, {"MaxScaleY", -40},
                                     {"StartYGraduationFrom", -110}, {"TrackerVisible", true}});
    graph.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        float last = -75;
        for (int i = 0; i < kPoints; ++i) {
            const float v = -75 + 30 * std::sin(i / 25.0f);
            graph.ScrollX(3);
            graph.Draw(996, last, 999, v, OleColor::Rgb(0, 0, 192));
            last = v;
            QCoreApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.counters["surface_columns"] = graph.MaxWidth();
    state.counters["visible_from"] = -graph.SurfaceLeft();
}
BENCHMARK(BM_GraphAddPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
