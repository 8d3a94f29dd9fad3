// Takes the picture of the mapping window that the documentation shows: a walk of five
// markers along the corridor and into a room of a floor plan drawn here, with the layer-1
// RX levels between them coloured by the legend, saved as a PNG. Run by
// scripts/screenshot.sh under a display.
#include "MappingWalk.h"

#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FrmMapping.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"

#include "tracefile/TraceFileWriter.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QSize>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>

namespace {

// The walk: five markers, and between each two the reports of a stretch whose level drifts
// from `from` to `to` dBm with a little ripple.
QString writeWalk(const QString& path)
{
    struct Stretch {
        int reports;
        int from, to;
    };
    const Stretch stretches[] = {{14, -48, -62}, {12, -62, -78}, {16, -78, -99}, {10, -99, -86}};
    vorn::TraceFileWriter writer;
    vorn::tracefile::Header header;
    header.startTime = 1700000000;
    header.imei = QStringLiteral("004401000000017");
    writer.create(path, header);
    int ms = 0;
    std::uint32_t seconds = 1700000010;
    writer.append(ms, mappingtest::MarkerFrame(0, 1, seconds));
    for (int s = 0; s < 4; ++s) {
        const Stretch& st = stretches[s];
        for (int j = 0; j < st.reports; ++j) {
            const double level = st.from + (st.to - st.from) * (j + 0.5) / st.reports + 2.5 * std::sin(j * 1.7);
            writer.append(ms += 480, mappingtest::Layer1Frame(0, static_cast<int>(std::lround(level)) + 110));
        }
        writer.append(ms += 480, mappingtest::MarkerFrame(s == 1 ? 1 : 0, static_cast<std::uint8_t>(s + 2), seconds += 40));
    }
    writer.finish(1700000300);
    return path;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<picture.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    QTemporaryDir dir;
    const QString trace = writeWalk(dir.filePath(QStringLiteral("walk.zf2")));
    const QString plan = dir.filePath(QStringLiteral("plan.png"));
    if (!mappingtest::FloorPlan().save(plan))
        return picture.Fail(QStringLiteral("the plan cannot be written"));
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1000, 720));
    auto* form = qobject_cast<FrmMapping*>(mdi->ShowForm(QStringLiteral("FrmMapping")));
    if (!form)
        return picture.Fail(QStringLiteral("the mapping window did not open"));
    if (auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        frame->setGeometry(0, 0, 880, 540);
    auto* list = form->findChild<QTreeWidget*>(QStringLiteral("LstMarker"));
    form->OpenQzfFile(trace);
    WaitUntil([&] { return list->topLevelItemCount() == 5; }, 5000);
    form->OpenMapp(plan);
    if (list->topLevelItemCount() != 5)
        return picture.Fail(QStringLiteral("the walk's markers were not listed"));
    // Along the corridor from the left, into the right-hand room and back to its door.
    const QPointF points[] = {{600, 2265}, {2400, 2265}, {4200, 2265}, {5250, 3600}, {5250, 2265 + 900}};
    const QPointF corner = form->planTopLeft();
    for (int i = 0; i < 5; ++i) {
        form->PicMapping_DragOver(i, corner + points[i]);
        form->PicMapping_DragDrop(i, corner + points[i]);
    }
    form->DeselectMarker();
    DoEvents();
    return picture.SaveForm(QStringLiteral("FrmMapping"), picture.Argument(0)) ? 0 : 1;
}
