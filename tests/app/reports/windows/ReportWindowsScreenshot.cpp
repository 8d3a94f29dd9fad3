// Takes the pictures of the radio-resource, MAC, GMM, C/I and data transfer report windows and of the phone
// information dialog that the documentation shows: starts the program's window on the built-in
// connector server, connects the first plugged phone, switches those subtypes on, lets the
// phone's reports come in and saves each window with its frame:
// report_windows_screenshot <folder> (report-rr.png, report-mac.png, report-gmm.png,
// report-ci.png, report-data-transfer.png, phone-info.png). Run under a display (Xvfb where there is none).
#include "ClsQuelmZeloConnector.h"
#include "FormRegistry.h"
#include "MDI.h"
#include "MdlRegistry.h"
#include "ProgramPicture.h"
#include "c2G5TRC.h"

#include <QApplication>
#include <QDir>
#include <QSize>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const ProgramPicture picture(argc, argv);
    if (!picture.HasArguments(1, "<folder>"))
        return 2;
    const QDir folder(picture.Argument(0));
    MdlRegistry::OpenProgramStore();
    ClsQuelmZeloConnector connector;
    const std::unique_ptr<MDI> mdi = ProgramPicture::StartProgram(connector, QSize(1000, 760));
    if (!picture.ConnectFirstPhone(*mdi, connector, 2000))
        return 1;
    if (!mdi->oTrace2G5())
        return picture.Fail(QStringLiteral("the simulated phone did not connect"));
    struct Picture {
        int type;
        int subtype;
        const char* window;
        const char* file;
    };
    const Picture pictures[] = {{2, 3, "FrmLS2G5RR", "report-rr.png"}, {2, 1, "FrmLS2G5MAC", "report-mac.png"},
                                {2, 6, "FrmLSGMM", "report-gmm.png"}, {7, 1, "FrmSnr", "report-ci.png"},
                                {1, 0, "FrmDataTransfer", "report-data-transfer.png"}, {1, 1, "FrmDataTransfer", nullptr}};
    // One bitmap per trace type: each change of a single bit would send the bitmap last reported.
    for (const int type : {2, 7, 1}) {
        std::int32_t bitmap = mdi->oTrace2G5()->Config(type);
        for (const Picture& p : pictures)
            if (p.type == type)
                bitmap |= 1 << p.subtype;
        mdi->oTrace2G5()->Activate(type, bitmap);
    }
    ProgramPicture::Settle(4000);
    // The radio-resource window is pictured on a mode with fields: wait for the phone to leave
    // packet mode when it is in it.
    for (int waited = 0; waited < 30000; waited += 500) {
        const QWidget* rr = FormRegistry::global().find(QStringLiteral("FrmLS2G5RR"));
        const QWidget* packet = rr ? rr->findChild<QWidget*>(QStringLiteral("Pic(2)")) : nullptr;
        if (!packet || packet->isHidden())
            break;
        ProgramPicture::Settle(500);
    }
    bool saved = true;
    for (const Picture& p : pictures)
        if (p.file)
            saved = picture.SaveForm(QString::fromLatin1(p.window), folder.filePath(QString::fromLatin1(p.file))) && saved;
    mdi->ShowForm(QStringLiteral("FrmMIS"));
    ProgramPicture::Settle(1500);
    if (QWidget* dialog = FormRegistry::global().find(QStringLiteral("FrmMIS")))
        saved = picture.Save(*dialog, folder.filePath(QStringLiteral("phone-info.png"))) && saved;
    else
        saved = !picture.Fail(QStringLiteral("FrmMIS did not open"));
    return saved ? 0 : 1;
}
