/*
 * Passes Qt events on to std::function members that may be left empty; each is tested before its
 * call. ReplayBarWidget draws its own fill and picture, then calls onPaint, while EventHook
 * watches another object without swallowing its events.
 */
#include "ReplayBarWidgets.h"

#include <QMouseEvent>
#include <QPainter>

ReplayBarWidget::ReplayBarWidget(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
}

void ReplayBarWidget::setPicture(const QPixmap& pixmap, const QString& key)
{
    picture = pixmap;
    pictureKey = key;
    setProperty("pictureKey", key);
    // Assigning the public picture or fill directly schedules no repaint; this does.
    update();
}

void ReplayBarWidget::mousePressEvent(QMouseEvent* event)
{
    if (onPress)
        onPress(event);
}

void ReplayBarWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (onMove)
        onMove(event);
}

void ReplayBarWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (onRelease)
        onRelease(event);
}

void ReplayBarWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (onResize)
        onResize();
}

void ReplayBarWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (fill.isValid())
        painter.fillRect(rect(), fill);
    if (!picture.isNull())
        painter.drawPixmap(rect(), picture);
    // The painter above is still active on this widget here, so a handler cannot begin a second
    // one on it.
    if (onPaint)
        onPaint();
}

// The watched object becomes the parent and so deletes the hook with itself.
EventHook::EventHook(QObject* watched, std::function<void(QEvent*)> handler)
    : QObject(watched), handler_(std::move(handler))
{
    watched->installEventFilter(this);
}

bool EventHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && handler_)
        handler_(event);
    return false;
}
