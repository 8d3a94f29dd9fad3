#pragma once
// An option button drawn with pictures: a round mark and a caption. The host groups several
// and clears the others when one reports Click; the control does not know its siblings.
// Pictures: "On" / "Off" while enabled, with "WithFocus" added while the control has the
// focus; "OnDisabled" / "OffDisabled" while disabled, focus or not.
//
// A click on the picture, the caption or the free surface selects an enabled, unselected
// option (without signalling a property change) and raises Click; otherwise it does nothing.
// Enabled is the control's own flag: a disabled option keeps the focus it has. A key
// pressed while it has the focus raises KeyDown; the control acts on no key itself.
//
// Bag keys: "Value" (default False), "Enabled" (True), "Caption" ("Caption"), written when
// not the default, and "BackColor" (read with the current background as default, always
// written).
#include "ImageList.h"
#include "PictureCaption.h"
#include "UserControl.h"

class UctlOption : public UserControl {
    Q_OBJECT
public:
    explicit UctlOption(QWidget* parent = nullptr);

    bool Value() const { return value_; }
    void setValue(bool on);
    QString Caption() const { return labels_.caption; }
    void setCaption(const QString& text);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);
    std::uint32_t Backcolor() const { return backColorValue(); }
    // Sets the background only: no property change is signalled.
    void setBackcolor(std::uint32_t ole) { setBackColorValue(ole); }

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;
    QRect TextRect() const override { return labels_.captionRect(font()); }

    QString PictureKey() const { return picture_; }

signals:
    void Click();                                  // 1
    void KeyDown(int KeyCode, short Shift);        // 2

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void clickEvent(const QPoint& pressPos, const QPoint& releasePos) override;

private:
    void UpdateImage();

    bool value_ = false;
    bool enabled_ = true;
    bool focus_ = false;
    ImageList iml_;
    PictureCaption labels_;
    QString picture_;
};
