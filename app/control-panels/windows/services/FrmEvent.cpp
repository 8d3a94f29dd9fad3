/*
 * Ties the phone's event notification to the life of one window and turns each reported event into
 * a row of a list. The constructor connects to the service and then switches notification on;
 * stopNotification undoes both and forgets the service. Without a connected service the window
 * still opens, with a list that stays empty.
 */
#include "FrmEvent.h"

#include "FctStdLayout.h"
#include "ServicesOfPhone.h"
#include "c2G5SP.h"
#include "cEvent.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Sizes are in twips and become pixels through the screen's ratio. At 15 twips per pixel the
// window is 8040 / 15 = 536 by 7770 / 15 = 518 pixels, a column 169 (169.33 rounded) and the side
// gap 3.
constexpr int kDesignWidthTwips = 8040;
constexpr int kDesignHeightTwips = 7770;
constexpr int kColumnTwips = 2540;
constexpr int kListLeftTwips = 45;

} // namespace

FrmEvent::FrmEvent(WindowHost& host, QWidget* parent)
    : QWidget(parent), oSvc2G5_(ConnectedServices(host))
{
    setObjectName(QStringLiteral("FrmEvent"));
    setWindowTitle(QStringLiteral("Event logger"));
    if (oSvc2G5_) {
        // Connected before notification is switched on, so that an event reported straight away is
        // not missed.
        connect(oSvc2G5_, &c2G5SP::NewEvent, this, &FrmEvent::oSvc2G5_NewEvent);
        oSvc2G5_->StartStopEventNotification(true);
    }

    tbr_ = new QToolBar(this);
    tbr_->setObjectName(QStringLiteral("Tbr"));
    tbr_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QAction* clear = tbr_->addAction(style()->standardIcon(QStyle::SP_DialogResetButton), QString());
    clear->setObjectName(QStringLiteral("Clear"));
    clear->setToolTip(QStringLiteral("Clear"));
    connect(clear, &QAction::triggered, this, [this] { Tbr_ButtonClick(QStringLiteral("Clear")); });

    lvwEvent_ = new QTreeWidget(this);
    lvwEvent_->setObjectName(QStringLiteral("lvwEvent"));
    lvwEvent_->setRootIsDecorated(false);
    lvwEvent_->setHeaderLabels({QString(), QStringLiteral("Event Group"), QStringLiteral("Event ID")});
    const int column = static_cast<int>(std::lround(kColumnTwips / FctStd::TwipsPerPixelX(this)));
    for (int c = 0; c < 3; ++c)
        lvwEvent_->setColumnWidth(c, column);

    // The list fills the client area below the toolbar, with its left gap on both sides.
    const int gap = static_cast<int>(std::lround(kListLeftTwips / FctStd::TwipsPerPixelX(this)));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(tbr_);
    auto* list = new QVBoxLayout;
    list->setContentsMargins(gap, 0, gap, 0);
    list->addWidget(lvwEvent_);
    page->addLayout(list, 1);
}

FrmEvent::~FrmEvent()
{
    stopNotification();
}

QSize FrmEvent::sizeHint() const
{
    return {static_cast<int>(std::lround(kDesignWidthTwips / FctStd::TwipsPerPixelX(this))),
            static_cast<int>(std::lround(kDesignHeightTwips / FctStd::TwipsPerPixelY(this)))};
}

void FrmEvent::closeEvent(QCloseEvent* event)
{
    // The connection is made only in the constructor, so a window that is closed but not deleted
    // gets no further events if it is shown again.
    stopNotification();
    QWidget::closeEvent(event);
}

// Notification is on exactly while the window is loaded: it is switched off once, at the
// close or, for a window deleted without one, at its destruction.
void FrmEvent::stopNotification()
{
    if (oSvc2G5_)
        oSvc2G5_->StartStopEventNotification(false);
    // Tested again because the QPointer turns null if the service is destroyed during the call
    // above.
    if (oSvc2G5_)
        disconnect(oSvc2G5_, nullptr, this, nullptr);
    // Makes a second call do nothing: the destructor also comes here after a normal close.
    oSvc2G5_ = nullptr;
}

void FrmEvent::Tbr_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Clear"))
        lvwEvent_->clear();
}

void FrmEvent::oSvc2G5_NewEvent(const std::shared_ptr<cEvent>& event)
{
    if (!event)
        return;
    // An event of another type than ErrorEvent is shown as information.
    const bool error = event->EventType() == cEvent::ErrorEvent;
    auto* row = new QTreeWidgetItem({event->TimeStamp(), event->EventGroupToText(), event->EventIDToText()});
    row->setIcon(0, style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation));
    row->setData(0, IconKeyRole, error ? QStringLiteral("Error") : QStringLiteral("Info"));
    // The tree takes ownership of the row here, and clearing the list deletes it.
    lvwEvent_->insertTopLevelItem(0, row);
}
