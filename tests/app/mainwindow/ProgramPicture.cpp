/*
 * Keeps the command line from construction on and prefixes later messages on stderr with the
 * program's bare file name. A picture program checks its arguments, starts the main window, brings
 * it into the state to show, lets events run for a while and then saves. Saving narrows step by
 * step: a registered form name becomes a widget, the widget a pixmap, the pixmap a file. Failures
 * are printed where they occur and passed up as false or 1.
 */
#include "ProgramPicture.h"

#include "ClsQuelmZeloConnector.h"
#include "EventWait.h"
#include "FctStdMain.h"
#include "FormRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <cstdio>
#include <utility>

ProgramPicture::ProgramPicture(int argc, char* argv[])
    : name_(argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("picture"))
{
    for (int i = 1; i < argc; ++i)
        arguments_.append(QString::fromLocal8Bit(argv[i]));
}

bool ProgramPicture::HasArguments(int count, const char* usage) const
{
    if (arguments_.size() >= count)
        return true;
    std::fprintf(stderr, "usage: %s %s\n", qPrintable(name_), usage);
    return false;
}

QString ProgramPicture::Argument(int index) const
{
    // An index out of range gives an empty string, not a crash.
    return arguments_.value(index);
}

int ProgramPicture::Fail(const QString& what) const
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(name_), qPrintable(what));
    return 1;
}

std::unique_ptr<MDI> ProgramPicture::StartProgram(ClsQuelmZeloConnector& connector, const QSize& size)
{
    return StartProgram(connector, size, MDI::Environment{});
}

std::unique_ptr<MDI> ProgramPicture::StartProgram(ClsQuelmZeloConnector& connector, const QSize& size,
                                                  MDIEnvironment environment)
{
    std::unique_ptr<MDI> mdi = FctStd::Main(connector, std::move(environment));
    mdi->resize(size);
    return mdi;
}

bool ProgramPicture::ConnectFirstPhone(MDI& mdi, ClsQuelmZeloConnector& connector, int settleMs) const
{
    mdi.MnuFileConnect_Click();
    WaitUntil([&] { return connector.State() == 1; }, 5000);
    Settle(settleMs);
    // Read again after settling, so a phone that connects and drops within settleMs counts as
    // failed.
    if (connector.State() == 1)
        return true;
    // The 1 that Fail returns would read as true in a bool, hence the separate return of false.
    Fail(QStringLiteral("the simulated phone did not connect"));
    return false;
}

void ProgramPicture::Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass is limited to 50 ms so that the clock is checked regularly; with ms at 0 no events
    // are handled.
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool ProgramPicture::Save(QWidget& widget, const QString& file) const
{
    return Save(widget.grab(), file);
}

bool ProgramPicture::Save(const QPixmap& picture, const QString& file) const
{
    if (picture.save(file))
        return true;
    Fail(QStringLiteral("cannot write %1").arg(file));
    return false;
}

bool ProgramPicture::SaveForm(const QString& form, const QString& file) const
{
    QWidget* window = FormRegistry::global().find(form);
    if (!window) {
        Fail(QStringLiteral("%1 did not open").arg(form));
        return false;
    }
    QWidget* frame = window->parentWidget() ? window->parentWidget() : window;
    return Save(*frame, file);
}
