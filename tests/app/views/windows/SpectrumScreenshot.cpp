// Takes the pictures of the spectrum window that the documentation shows: the program's main
// window connected to a simulated phone, first at the end of an RF sweep of all five bands
// with max hold, the cursor on the strongest GSM 900 carrier and the range of channels 80 to
// 100 selected, then the zoom view on that range while the phone rescans it. Each picture is saved as a PNG under the
// file name given. Run by scripts/screenshot.sh under a display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "FormRegistry.h"
#include "FrmSpectrum.h"
#include "MdlRegistry.h"
#include "SpectrumSurface.h"
#include "Twips.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <cstdio>
#include <functional>

namespace {

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lets events run until `done` holds (at most `ms`).
bool until(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

FrmSpectrum* spectrum()
{
    return qobject_cast<FrmSpectrum*>(FormRegistry::global().find(QStringLiteral("FrmSpectrum")));
}

SpectrumSurface* pane(int b)
{
    for (auto* p : spectrum()->findChildren<SpectrumSurface*>(QStringLiteral("PicSpectre")))
        if (p->property("Index").toInt() == b)
            return p;
    return nullptr;
}

void mouse(QWidget* w, QEvent::Type type, int bar, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF p(Twips::toPixelsX(30 * bar + 15) + 0.2, 5);
    QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A press on bar `from` of pane b dragged to bar `to`.
void select(int b, int from, int to)
{
    mouse(pane(b), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = from + 1; i <= to; ++i)
        mouse(pane(b), QEvent::MouseMove, i, Qt::NoButton, Qt::LeftButton);
    mouse(pane(b), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

bool save(const QString& file)
{
    FrmSpectrum* form = spectrum();
    if (!form) {
        std::fprintf(stderr, "spectrum_screenshot: the spectrum window did not open\n");
        return false;
    }
    QWidget* frame = form->parentWidget() ? form->parentWidget() : form;
    return frame->grab().save(file);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: spectrum_screenshot <window.png> <zoom.png>\n");
        return 2;
    }
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = FctStd::Main(connector);
    mdi->resize(1280, 800);
    settle(1500);   // the phone list of the file menu
    mdi->IMEI_Click(0);
    WaitUntil([&] { return connector.ConnectedZelo() != nullptr; }, 5000);
    ClsMobile* phone = connector.ConnectedZelo();
    if (!phone) {
        std::fprintf(stderr, "spectrum_screenshot: the simulated phone did not connect\n");
        return 1;
    }
    settle(2000);   // the capability exchange
    c2G5SCN* scan = phone->AId2G5()->Scanning();

    // An RF sweep of every band with max hold.
    scan->Start(c2G5SCN::RFScan, 0x1F);
    if (!until([] { return spectrum() != nullptr; }, 3000))
        return 1;
    spectrum()->Button(QStringLiteral("MaxHold"))->trigger();
    settle(2500);
    select(1, 129, 149);   // GSM 900 channels 80 to 100
    // The cursor on the strongest GSM 900 bar.
    int loudest = 0;
    for (int i = 0; i < spectrum()->Pane(1).count(); ++i)
        if (spectrum()->Pane(1).bar(i).level > spectrum()->Pane(1).bar(loudest).level)
            loudest = i;
    mouse(pane(1), QEvent::MouseMove, loudest, Qt::NoButton, Qt::NoButton);
    until([&] { return scan->Mode() == c2G5SCN::NoScan; }, 6000);
    const bool window = save(QString::fromLocal8Bit(argv[1]));

    // The zoom view on the selected range during a new sweep, its cursor on the strongest bar.
    scan->Start(c2G5SCN::RFScan, 0x02);
    settle(300);
    spectrum()->Button(QStringLiteral("Zoom"))->trigger();
    until([] { return spectrum()->Zoomed() && spectrum()->ZoomView().bar(0).level > -115; }, 3000);
    const Spectrum::Zoom& zoom = spectrum()->ZoomView();
    int strongest = 0;
    for (int i = 0; i < zoom.count(); ++i)
        if (zoom.bar(i).level > zoom.bar(strongest).level)
            strongest = i;
    auto* zoomPane = spectrum()->findChild<SpectrumSurface*>(QStringLiteral("PicSpectreZoom"));
    const QPointF p(Twips::toPixelsX(zoom.BarLeft(strongest) + zoom.barWidth() / 2), 5);
    QMouseEvent move(QEvent::MouseMove, p, zoomPane->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(zoomPane, &move);
    settle(20);
    const bool zoomed = save(QString::fromLocal8Bit(argv[2]));
    return window && zoomed ? 0 : 1;
}
