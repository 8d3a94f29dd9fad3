/*
 * Sets up the font, toolbar band, pictures and message grid that layer-message windows have in
 * common, then sizes and places them. The functions keep no state: the caller holds the widgets
 * and passes them in again. SetGridLook should come before SetMinimumSize and CellWidth, which
 * read the row height and icon size it sets. Place and SetMinimumSize compute the same top edge
 * and margin, so a change to one belongs in the other as well.
 */
#include "LayerMessageWindowParts.h"

#include "FrameLogPictures.h"
#include "ImageList.h"
#include "Twips.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace LayerMessageWindowParts {

QFont SetFont(QWidget& window)
{
    QFont font(QStringLiteral("Courier New"));
    font.setPointSizeF(8.25);
    window.setFont(font);
    return font;
}

QToolBar* AddToolbarBand(QWidget& window, QWidget*& band)
{
    band = new QWidget(&window);
    band->setObjectName(QStringLiteral("cReBarLM"));
    auto* toolbar = new QToolBar(band);
    toolbar->setObjectName(QStringLiteral("cTbrLM"));
    toolbar->setProperty("band", QStringLiteral("TbrLM"));
    toolbar->setIconSize(QSize(16, 16));
    auto* layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    return toolbar;
}

void AddDirectionPictures(ImageList& pictures)
{
    FrameLogPictures::AddRowPictures(pictures);
    // These lookups need the pictures that AddRowPictures has just put in the list, so that call
    // stays first.
    pictures.Add(QStringLiteral("Uplink"), pictures.Picture(QStringLiteral("Request")));
    pictures.Add(QStringLiteral("Downlink"), pictures.Picture(QStringLiteral("Reply")));
}

void SetGridLook(QTableView& grid)
{
    grid.setObjectName(QStringLiteral("GrdMess"));
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setWordWrap(false);
    grid.verticalHeader()->hide();
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid.horizontalHeader()->setHighlightSections(false);
    grid.setIconSize(QSize(16, 16));
}

int CellWidth(const QTableView& grid, const QString& text, bool picture)
{
    QStyleOptionViewItem option;
    option.initFrom(&grid);
    // The style measures a cell's text in the option's font, not in its font metrics.
    option.font = grid.font();
    option.text = text;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.decorationSize = grid.iconSize();
    if (picture)
        option.features |= QStyleOptionViewItem::HasDecoration;
    const int width = grid.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &grid).width();
    // The style's size leaves out the grid line, which takes one pixel of the column when shown.
    return width + (grid.showGrid() ? 1 : 0);
}

void Place(QWidget& window, QWidget& band, QWidget& grid, int minTop)
{
    band.setGeometry(0, 0, window.width(), band.sizeHint().height());
    if (window.isMinimized())
        return;
    const int left = Twips::toPixelsX(30);
    const int top = std::max(minTop, band.sizeHint().height());
    // The side margin serves as the bottom margin too: a window 300 high with top 26 and margin 2
    // leaves 272. With no height left, the grid keeps the height it had.
    const int height = window.height() - top - left;
    grid.setGeometry(left, top, std::max(0, window.width() - 2 * left), height > 0 ? height : grid.height());
}

void SetMinimumSize(QWidget& window, QWidget& band, QTableView& grid, int minTop)
{
    const int margin = Twips::toPixelsX(30);
    // Heading, one row and the frame above and below: a 20-pixel heading, a 15-pixel row and a
    // 1-pixel frame need 37.
    const int grids = grid.horizontalHeader()->sizeHint().height() + grid.verticalHeader()->defaultSectionSize()
        + 2 * grid.frameWidth();
    window.setMinimumSize(band.sizeHint().width(), std::max(minTop, band.sizeHint().height()) + grids + margin);
}

} // namespace LayerMessageWindowParts
