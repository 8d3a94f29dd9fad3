// Takes the pictures of the spectrum window that the documentation shows: the program's main
// window connected to a simulated phone, first after an RF sweep of all five bands
// with max hold, the cursor on the strongest GSM 900 carrier and the range of channels 80 to
// 100 selected, then the zoom view on that range while the phone rescans it. Each picture is saved as a PNG under the
// file name given. Run by scripts/screenshot.sh under a display.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FormRegistry.h"
#include "FrmSpectrum.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "SpectrumSurface.h"
#include "Twips.h"
#include "c2G5SCN.h"
#include "cAId2G5.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QSize>

namespace {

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

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(2, "<window.png> <zoom.png>"))
        return 2;
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1280, 800));
    ProgramPicture::Settle(1500);   // the phone list of the file menu
    mdi->IMEI_Click(0);
    WaitUntil([&] { return connector.ConnectedZelo() != nullptr; }, 5000);
    ClsMobile* phone = connector.ConnectedZelo();
    if (!phone)
        return picture.Fail(QStringLiteral("the simulated phone did not connect"));
    ProgramPicture::Settle(2000);   // the capability exchange
    c2G5SCN* scan = phone->AId2G5()->Scanning();

    // An RF sweep of every band with max hold.
    scan->Start(c2G5SCN::RFScan, 0x1F);
    if (!WaitUntil([] { return spectrum() != nullptr; }, 3000))
        return picture.Fail(QStringLiteral("FrmSpectrum did not open"));
    spectrum()->Button(QStringLiteral("MaxHold"))->trigger();
    ProgramPicture::Settle(2500);
    select(1, 129, 149);   // GSM 900 channels 80 to 100
    // The cursor on the strongest GSM 900 bar.
    int loudest = 0;
    for (int i = 0; i < spectrum()->Pane(1).count(); ++i)
        if (spectrum()->Pane(1).bar(i).level > spectrum()->Pane(1).bar(loudest).level)
            loudest = i;
    mouse(pane(1), QEvent::MouseMove, loudest, Qt::NoButton, Qt::NoButton);
    ProgramPicture::Settle(1500);   // the rest of the first sweep
    const bool window = picture.SaveForm(QStringLiteral("FrmSpectrum"), picture.Argument(0));

    // The zoom view on the selected range during a new sweep, its cursor on the strongest bar.
    scan->Start(c2G5SCN::RFScan, 0x02);
    ProgramPicture::Settle(300);
    spectrum()->Button(QStringLiteral("Zoom"))->trigger();
    WaitUntil([] { return spectrum()->Zoomed() && spectrum()->ZoomView().bar(0).level > -115; }, 3000);
    const Spectrum::Zoom& zoom = spectrum()->ZoomView();
    int strongest = 0;
    for (int i = 0; i < zoom.count(); ++i)
        if (zoom.bar(i).level > zoom.bar(strongest).level)
            strongest = i;
    auto* zoomPane = spectrum()->findChild<SpectrumSurface*>(QStringLiteral("PicSpectreZoom"));
    const QPointF p(Twips::toPixelsX(zoom.BarLeft(strongest) + zoom.barWidth() / 2), 5);
    QMouseEvent move(QEvent::MouseMove, p, zoomPane->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(zoomPane, &move);
    ProgramPicture::Settle(20);
    const bool zoomed = picture.SaveForm(QStringLiteral("FrmSpectrum"), picture.Argument(1));
    return window && zoomed ? 0 : 1;
}
