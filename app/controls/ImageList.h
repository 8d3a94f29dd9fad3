#pragma once
// A list of pictures addressed by key (matched without regard to case) or by position
// counted from 1, with a background colour and the overlay of one picture on another
// (a tick drawn over a box). Unknown keys and positions give a null picture.
#include <QColor>
#include <QPixmap>
#include <QString>

#include <vector>

class ImageList {
public:
    // Appends a picture; a key already present is refused (false), as a key names one picture.
    bool Add(const QString& key, const QPixmap& picture);
    int Count() const { return static_cast<int>(items_.size()); }
    // Position (from 1) of a key, 0 when absent.
    int IndexOf(const QString& key) const;
    QString Key(int index) const;
    QPixmap Picture(const QString& key) const;
    QPixmap Picture(int index) const;

    // The background laid under overlays; transparent until set.
    QColor BackColor() const { return backColor_; }
    void setBackColor(const QColor& c) { backColor_ = c; }

    // The picture `top` drawn over the picture `base`, on the background colour.
    QPixmap Overlay(const QString& base, const QString& top) const;

private:
    struct Item {
        QString key;
        QPixmap picture;
    };
    std::vector<Item> items_;
    QColor backColor_ = Qt::transparent;
};
