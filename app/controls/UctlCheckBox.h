#pragma once
// An owner-drawn check box: a tick-box picture, a caption and an optional grey comment.
// Besides the user's tick (Checked) the box colour shows a second state, "in force"
// (Activate): white box when not in force, green when in force; a disabled box is grey and
// hides the in-force colour. Pictures by state:
//
//   ticked, enabled       "CaseVerte" (Activate) or "CaseBlanche", with "CocheGrise"
//                         (CheckGrayed) or "Coche" over it
//   ticked, disabled      "CaseDisabled" with "CocheGrise" over it
//   not ticked, enabled   "CaseVerte" (Activate) or "CaseBlanche"
//   not ticked, disabled  "CaseDisabled"
//
// A click on the picture, the caption or the free surface toggles Checked when Enabled
// (without signalling a property change), then raises Click, enabled or not; a click on the
// comment does nothing. Enabled is the control's own flag: a disabled box still gets clicks.
// The height is the caption's height + 15 twips; with a caption the width follows the texts.
//
// Bag keys (written only when not the default): "Checked" (False), "Activate" (False),
// "Enabled" (True), "Caption" ("Caption"), "Comment" (""), "CheckGrayed" (False),
// "Backcolor" (window background).
#include "ImageList.h"
#include "PictureCaption.h"
#include "UserControl.h"

class UctlCheckBox : public UserControl {
    Q_OBJECT
public:
    explicit UctlCheckBox(QWidget* parent = nullptr);

    std::uint32_t Backcolor() const { return backColorValue(); }
    void setBackcolor(std::uint32_t ole);
    bool CheckGrayed() const { return checkGrayed_; }
    void setCheckGrayed(bool on);
    bool Checked() const { return checked_; }
    void setChecked(bool on);
    bool Activate() const { return activate_; }
    void setActivate(bool on);
    QString Caption() const { return labels_.caption; }
    void setCaption(const QString& text);
    QString Comment() const { return labels_.comment; }
    void setComment(const QString& text);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;
    // The caption and the comment.
    QRect TextRect() const override;

    // The picture shown: the box's key, followed by "+" and the tick's key when ticked.
    QString PictureKey() const;
    // The comment label's left edge in twips.
    int CommentLeft() const { return labels_.commentAt().x(); }

signals:
    void Click();   // 1

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void clickEvent(const QPoint& pressPos, const QPoint& releasePos) override;

private:
    void UpdateImage();
    void fitHeight();

    bool checked_ = false;
    bool activate_ = false;
    bool enabled_ = true;
    bool checkGrayed_ = false;
    ImageList iml_;
    PictureCaption labels_;
    QString box_;
    QString tick_;
};
