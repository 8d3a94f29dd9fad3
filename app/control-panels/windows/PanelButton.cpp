/*
 * Makes a flat tool button and, when a picture is asked for, finds its icon in two steps: the icon
 * theme is tried by name, and a small pixmap is painted here if the theme has nothing under that
 * name. The button belongs to the parent widget, and connecting its click is left to the caller.
 */
#include "PanelButton.h"

#include <QIcon>
#include <QPainter>
#include <QToolButton>

namespace {

const QColor kOutline(0, 74, 115);

QString themeName(PanelPicture picture)
{
    switch (picture) {
    case PanelPicture::Send: return QStringLiteral("go-next");
    case PanelPicture::Save: return QStringLiteral("document-save");
    case PanelPicture::Stop: return QStringLiteral("process-stop");
    case PanelPicture::None: break;
    }
    return {};
}

// An arrow for "Send", a disk for "Save", a square for "Stop".
QIcon drawn(PanelPicture picture)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap holds undefined pixels, so it is cleared before the shape is painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kOutline, 1));
    switch (picture) {
    case PanelPicture::Send: {
        painter.setBrush(QColor(60, 160, 80));
        const QPointF arrow[] = {{3, 5}, {9, 5}, {9, 2}, {14, 8}, {9, 14}, {9, 11}, {3, 11}};
        painter.drawPolygon(arrow, 7);
        break;
    }
    case PanelPicture::Save:
        painter.setBrush(QColor(90, 120, 170));
        painter.drawRect(2, 2, 11, 11);
        painter.fillRect(5, 3, 6, 4, Qt::white);
        break;
    case PanelPicture::Stop:
        painter.setBrush(QColor(200, 50, 40));
        painter.drawRect(3, 3, 10, 10);
        break;
    case PanelPicture::None:
        break;
    }
    // Painting ends before the icon copies the pixmap, since a pixmap should not be copied while a
    // painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QToolButton* PanelButton(QWidget* parent, const QString& name, const QString& caption, PanelPicture picture)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    if (picture == PanelPicture::None) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    }
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QIcon icon = QIcon::fromTheme(themeName(picture));
    button->setIcon(icon.isNull() ? drawn(picture) : icon);
    return button;
}
