#pragma once
// The base of the program's owner-drawn controls.
//
// - Design-time properties: ReadProperties takes them from the host's property bag when the
//   host window loads (absent keys give the control's defaults), WriteProperties stores them
//   with the control's rules for defaults. Every property setter (never a getter, never a
//   read of the bag) signals PropertyChanged with the property's bag key.
// - The host's placement of the control in twips: Left, Top, Width, Height; Visible is the
//   host's visibility of the control (true while it is not hidden, even before the host
//   window is shown); Index its position in a control array of the host (-1: none).
// - A click is a left press and a left release on the control; the second press of a
//   double click starts no click.
// - Colours are stored values (&H00BBGGRR or a system colour), translated when painting.
#include "PropertyBag.h"

#include <QWidget>

#include <cstdint>

class QPainter;

class UserControl : public QWidget {
    Q_OBJECT
public:
    explicit UserControl(QWidget* parent = nullptr);

    virtual void ReadProperties(const PropertyBag& bag) = 0;
    virtual void WriteProperties(PropertyBag& bag) const = 0;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int twips);
    void setTop(int twips);
    void setWidth(int twips);
    void setHeight(int twips);
    bool Visible() const { return !isHidden(); }
    int Index() const { return index_; }
    void setIndex(int index) { index_ = index; }

    // The inner size in twips.
    int ScaleWidth() const { return Width(); }
    int ScaleHeight() const { return Height(); }

    // The rectangle the control's own texts take, in pixels; empty when it draws none.
    virtual QRect TextRect() const { return {}; }

signals:
    void PropertyChanged(const QString& name);

protected:
    // A click: the press and the release positions, both inside the control.
    virtual void clickEvent(const QPoint& pressPos, const QPoint& releasePos);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    // The back colour: stored value and fill.
    std::uint32_t backColorValue() const { return backColor_; }
    void setBackColorValue(std::uint32_t ole);
    void fillBackground(QPainter& painter) const;

private:
    int index_ = -1;
    std::uint32_t backColor_;
    bool pressed_ = false;
    QPoint pressPos_;
};
