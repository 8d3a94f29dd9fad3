/*
 * Keeps pictures in the order they were added. Lookups by key turn the key into a position from 1,
 * with 0 for not found, which the range checks turn into a null result.
 */
#include "ImageList.h"

#include <QPainter>

bool ImageList::Add(const QString& key, const QPixmap& picture)
{
    // Pictures with an empty key may be added repeatedly; IndexOf never finds them, so only their
    // position reaches them.
    if (!key.isEmpty() && IndexOf(key) != 0)
        return false;
    items_.push_back({key, picture});
    return true;
}

int ImageList::IndexOf(const QString& key) const
{
    if (key.isEmpty())
        return 0;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i) + 1;
    return 0;
}

QString ImageList::Key(int index) const
{
    return index >= 1 && index <= Count() ? items_[static_cast<std::size_t>(index - 1)].key : QString();
}

QPixmap ImageList::Picture(const QString& key) const
{
    return Picture(IndexOf(key));
}

QPixmap ImageList::Picture(int index) const
{
    return index >= 1 && index <= Count() ? items_[static_cast<std::size_t>(index - 1)].picture : QPixmap();
}

QPixmap ImageList::Overlay(const QString& base, const QString& top) const
{
    const QPixmap under = Picture(base);
    const QPixmap over = Picture(top);
    if (under.isNull())
        return QPixmap();
    // The result takes the base's size, so a larger top picture is cut off.
    QPixmap out(under.size());
    out.fill(backColor_);
    QPainter p(&out);
    p.drawPixmap(0, 0, under);
    if (!over.isNull())
        p.drawPixmap(0, 0, over);
    return out;
}
