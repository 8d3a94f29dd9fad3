#include "FrmBAList.h"

#include "ClsBAList.h"
#include "ReportGrid.h"
#include "Twips.h"

#include <QAction>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kGridLeftTwips = 60;
constexpr int kBandMinHeight = 24;
// The design height of the client area; the width always follows the grid.
constexpr int kDesignHeightTwips = 4500;

} // namespace

FrmBAList::FrmBAList(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmBAList", "RL - BA list", 7, 2}, parent)
{
    reBar_ = new QWidget(this);
    reBar_->setObjectName(QStringLiteral("cReBar"));
    tbr_ = new QToolBar(reBar_);
    tbr_->setObjectName(QStringLiteral("cTbr"));
    tbr_->setProperty("band", QStringLiteral("Tbr"));
    tbr_->setIconSize(QSize(16, 16));
    tbr_->setMinimumHeight(kBandMinHeight);
    auto* band = new QVBoxLayout(reBar_);
    band->setContentsMargins(0, 0, 0, 0);
    band->addWidget(tbr_);
    QAction* clear = tbr_->addAction(style()->standardIcon(QStyle::SP_DialogResetButton), QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("Clear"));
    clear->setToolTip(QStringLiteral("Clear"));
    clear->setData(QStringLiteral("Clear"));
    connect(clear, &QAction::triggered, this, [this] { cTbr_ButtonClick(QStringLiteral("Clear")); });
    reBar_->adjustSize();

    grdBAList_ = ReportGrid::Make(this, QStringLiteral("GrdBAList"), 3);
    const QStringList titles = {QStringLiteral("  N°  "), QStringLiteral("   Ch.   "), QStringLiteral(" Rx lev")};
    ReportGrid::AddRow(grdBAList_, titles, 0, true);
    const QFontMetrics metrics(grdBAList_->font());
    int width = 0;
    for (int column = 0; column < titles.size(); ++column) {
        grdBAList_->setColumnWidth(column, metrics.horizontalAdvance(titles[column]) + 8);
        width += grdBAList_->columnWidth(column);
    }
    // As wide as its columns and the scroll bar that reaches its other rows, which would else
    // cut the last column; the last column takes that room while there is no bar.
    width += grdBAList_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grdBAList_);
    grdBAList_->horizontalHeader()->setStretchLastSection(true);
    grdBAList_->move(Twips::toPixelsX(kGridLeftTwips), reBar_->height());
    grdBAList_->resize(width + 2 * grdBAList_->frameWidth(), grdBAList_->height());
    reBar_->resize(grdBAList_->x() * 2 + grdBAList_->width(), reBar_->height());
    resize(sizeHint());

    follow<ClsBAList>(&c2G5TRC::RL2G5BAListChange, [this](const ClsBAList& list) {
        grdBAList_->setUpdatesEnabled(false);
        ReportGrid::Truncate(grdBAList_, 1);
        for (std::int32_t n = 1; n <= list.count(); ++n) {
            const ClsBAlistRF& entry = list.Rf(n);
            ReportGrid::AddRow(grdBAList_, {QString::number(n), QString::number(entry.ARFCN()), entry.RxLev()});
            // The position is the fixed column.
            grdBAList_->item(grdBAList_->rowCount() - 1, 0)->setBackground(grdBAList_->palette().button());
        }
        grdBAList_->setUpdatesEnabled(true);
    });
}

QSize FrmBAList::sizeHint() const
{
    return {2 * grdBAList_->x() + grdBAList_->width(), Twips::toPixelsY(kDesignHeightTwips)};
}

void FrmBAList::CLear()
{
    grdBAList_->setUpdatesEnabled(false);
    ReportGrid::Truncate(grdBAList_, 1);
    grdBAList_->setUpdatesEnabled(true);
}

void FrmBAList::cTbr_ButtonClick(const QString& key)
{
    if (key == QLatin1String("Clear"))
        CLear();
}

void FrmBAList::LayoutRestored()
{
    // The window is always as wide as its grid with equal margins; the height stays as stored,
    // and it needs what it opened at.
    if (isNormalState()) {
        const int width = 2 * grdBAList_->x() + grdBAList_->width();
        fitClientTo(QSize(width, height()), QSize(width, clientNeed().height()));
        setMaximumWidth(width);
    }
}

void FrmBAList::FitHeight()
{
    const QWidget* outer = frame();
    if (outer && outer->isMinimized())
        return;
    grdBAList_->resize(grdBAList_->width(), std::max(0, height() - grdBAList_->y() - Twips::toPixelsY(60)));
}

void FrmBAList::resizeEvent(QResizeEvent* event)
{
    ReportWindow::resizeEvent(event);
    FitHeight();
}
