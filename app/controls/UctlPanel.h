#pragma once
// A container with a one-pixel border and an optional filled rectangle (the overlay box)
// painted under the border. Other widgets are placed inside it as its children.
//
// Border styles: 0 sunken (top and left edges in button shadow, right and bottom in 3-D
// highlight), 1 raised (the reverse), 3 flat in BorderColor, 2 and any other value none.
// The right and bottom edges lie one pixel inside the control's sides.
//
// Bag keys: "Style" (default 0), "BackColor" (default button face, always written),
// "BorderColor" (default window background, always written), "Tag" (default "").
#include "UserControl.h"

#include <QVariant>

class UctlPanel : public UserControl {
    Q_OBJECT
public:
    explicit UctlPanel(QWidget* parent = nullptr);

    // The widgets placed inside the panel.
    QList<QWidget*> Controls() const;

    // Sets the Tag to the value as text and signals "Tag".
    void setTagData(const QVariant& value);
    QString TagData() const { return tag_; }

    std::int32_t Style() const { return style_; }
    void setStyle(std::int32_t style);
    std::uint32_t Backcolor() const { return backColorValue(); }
    void setBackcolor(std::uint32_t ole);
    std::uint32_t BorderColor() const { return borderColor_; }
    void setBorderColor(std::uint32_t ole);

    // Shows the overlay box from (x1, y1) to (x2, y2), twips rounded to whole numbers.
    void Box(float x1, float y1, float x2, float y2, std::uint32_t color);
    void CLear();

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

signals:
    void Resize();                                                     // 1
    void Click();                                                      // 2
    void MouseMove(short Button, short Shift, float X, float Y);       // 3
    void MouseUp(short Button, short Shift, float X, float Y);         // 4
    void MouseDown(short Button, short Shift, float X, float Y);       // 5

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void clickEvent(const QPoint& pressPos, const QPoint& releasePos) override;

private:
    void raiseMouse(void (UctlPanel::*event)(short, short, float, float), short button, QMouseEvent* e);

    std::int32_t style_ = 0;
    std::uint32_t borderColor_;
    QString tag_;
    bool boxShown_ = false;
    std::int32_t x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    std::uint32_t boxColor_ = 0;
};
