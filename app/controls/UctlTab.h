#pragma once
// One page of a tab strip: a header of fixed size (915 by 285 twips) at TabPosition from the
// left, holding the caption at 105,45 (cut at the header's width), and a bordered page
// from 270 twips below the top to the control's bottom. The header's outline is one pixel
// taller than the header so that its bottom edge is cut off, and the header covers the
// page border's top edge under it: the header stays open towards the page. Widgets placed
// on the page are the control's children. Several pages stacked at one place, of which
// the host keeps one visible, make a tab strip.
//
// Bag keys: "TabPosition" (default 0, always written as a single-precision number) and
// "TabCaption" (default "caption", always written).
#include "UserControl.h"

class UctlTab : public UserControl {
    Q_OBJECT
public:
    static constexpr int HeaderWidth = 915;    // twips
    static constexpr int HeaderHeight = 285;
    static constexpr int PageTop = 270;

    explicit UctlTab(QWidget* parent = nullptr);

    QString TabCaption() const { return caption_; }
    void setTabCaption(const QString& text);
    // The header's left edge in twips, as placed (whole pixels).
    std::int32_t TabPosition() const;
    void setTabPosition(std::int32_t twips);

    // The header's rectangle in pixels.
    QRect headerRect() const;

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_ = "caption";
    int headerLeft_ = 0;   // pixels
};
