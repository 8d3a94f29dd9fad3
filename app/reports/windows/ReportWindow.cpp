#include "ReportWindow.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "FctStdLayout.h"
#include "FormRegistry.h"
#include "cAId2G5.h"

#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QShowEvent>

#include <cmath>

ReportWindow::ReportWindow(WindowHost& host, const Traits& traits, QWidget* parent)
    : QWidget(parent), host_(host), traits_(traits)
{
    setObjectName(QString::fromLatin1(traits_.name));
    setWindowTitle(QString::fromLatin1(traits_.caption));
    // The windows are drawn for a small dialog font: their default sizes in twips fit it.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    if (ClsMobile* phone = host_.Connector().ConnectedZelo())
        if (cAId2G5* aid = phone->AId2G5()) {
            trace_ = aid->Trace();
            infos_ = aid->InfosAndSettings();
        }
}

QWidget* ReportWindow::frame()
{
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    return sub ? static_cast<QWidget*>(sub) : this;
}

const QWidget* ReportWindow::frame() const
{
    return const_cast<ReportWindow*>(this)->frame();
}

bool ReportWindow::isNormalState() const
{
    return (frame()->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) == 0;
}

void ReportWindow::setFrameSizeTwips(std::int32_t width, std::int32_t height)
{
    const QWidget* f = frame();
    const QSize size(static_cast<int>(std::nearbyint(width / FctStd::TwipsPerPixelX(f))),
                     static_cast<int>(std::nearbyint(height / FctStd::TwipsPerPixelY(f))));
    FctStd::ResizeInside(this, size, size);
}

void ReportWindow::fitClientTo(const QSize& client, const QSize& need)
{
    // A window that would grow past the edge of the MDI area is placed back inside it at once,
    // so it is laid out once, at the size it gets.
    const QSize margins = frame()->size() - size();
    FctStd::ResizeInside(this, client + margins, need + margins);
}

void ReportWindow::fitClientTo(const QSize& client)
{
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    fitClientTo(client, client);
    setMaximumSize(client);
}

QSize ReportWindow::clientNeed() const
{
    return FctStd::NeededSize(this) - (frame()->size() - size());
}

QSize ReportWindow::clientRoom() const
{
    return FctStd::RoomFor(this) - (frame()->size() - size());
}

void ReportWindow::SwitchOff()
{
    if (trace_)
        trace_->ChangeConfig(traits_.traceType, traits_.subtype, false);
}

void ReportWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (layoutRestored_)
        return;
    // The first show comes once the main window has placed the window, so the layout is
    // applied to its frame.
    layoutRestored_ = true;
    FctStd::RestoreFormLayout(this, true);
    LayoutRestored();
}

void ReportWindow::closeEvent(QCloseEvent* event)
{
    const UnloadMode mode = FormRegistry::unloadMode(this);
    bool off = false;
    switch (traits_.closeRule) {
    case CloseRule::UserClose: off = mode == UnloadMode::FormControlMenu; break;
    case CloseRule::AnyButProgram: off = mode != UnloadMode::FormCode; break;
    case CloseRule::None: break;
    }
    if (off)
        SwitchOff();
    if (layoutRestored_)
        FctStd::SaveFormLayout(this);
    if (trace_)
        disconnect(trace_, nullptr, this, nullptr);
    trace_ = nullptr;
    infos_ = nullptr;
    event->accept();
}
