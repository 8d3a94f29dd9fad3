#pragma once
// The plain parts of the replay bar: a widget that hands its mouse, resize and paint events to
// the main window's handlers and draws a fill colour or a picture, and a filter that hands
// another widget's events to a handler.
#include <QObject>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QMouseEvent;

class ReplayBarWidget : public QWidget {
    Q_OBJECT
public:
    using MouseHandler = std::function<void(QMouseEvent*)>;

    explicit ReplayBarWidget(const QString& name, QWidget* parent);

    MouseHandler onPress, onMove, onRelease;
    std::function<void()> onResize, onPaint;
    // Drawn over the whole widget: the fill colour when valid, then the picture scaled to it.
    QColor fill;
    QPixmap picture;
    // The key of the picture, for readers that ask which one is shown.
    QString pictureKey;

    void setPicture(const QPixmap& pixmap, const QString& key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class EventHook : public QObject {
public:
    // Calls `handler` with every event of `watched` before the widget gets it; the widget
    // still gets it.
    EventHook(QObject* watched, std::function<void(QEvent*)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QEvent*)> handler_;
};
