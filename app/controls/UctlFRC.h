#pragma once
// A section header that is also a check box and a container: a tick-box picture and a
// caption on one line, and below them the widgets the host places inside the section.
// Ticking expands the section to MaxHeight and shows its widgets, unticking collapses it to
// the header line (255 twips) and hides them (with AutoExpand); the caption is bold and in
// the box border colour (0, 74, 115) while ticked or in force, grey text otherwise.
//
// Expanding shows every child except those named "Img", "lblSubTypeName" and "PicLMFRC"
// (the host shows the last itself); collapsing hides every child except "Img" and
// "lblSubTypeName". Both raise Resize. A redraw of a ticked section raises ItemChecked
// (after Resize) while the section is visible on its host. A click on the picture or the
// caption toggles Checked (without signalling a property change) and redraws.
//
// Bag keys (written only when not the default): "Checked" (False), "Activate" (False),
// "Caption" ("forcing subtype"), "Expanded" (True), "AutoExpand" (True), "MaxHeight" (255).
#include "ImageList.h"
#include "PictureCaption.h"
#include "UserControl.h"

class UctlFRC : public UserControl {
    Q_OBJECT
public:
    static constexpr int CollapsedHeight = 255;   // twips: the picture's top + its height
    static constexpr std::uint32_t CaptionColor = 0x734A00;

    explicit UctlFRC(QWidget* parent = nullptr);

    bool AutoExpand() const { return autoExpand_; }
    void setAutoExpand(bool on);
    bool Expanded() const { return expanded_; }
    void setExpanded(bool on);
    QString Caption() const { return labels_.caption; }
    void setCaption(const QString& text);
    bool Checked() const { return checked_; }
    void setChecked(bool on);
    bool Activate() const { return activate_; }
    void setActivate(bool on);
    std::int32_t MaxHeight() const { return maxHeight_; }
    void setMaxHeight(std::int32_t twips);

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;
    QRect TextRect() const override { return labels_.captionRect(font()); }

    void UpdateState();
    void Expand();
    void Collapse();

    // The picture shown: the box's key, followed by "+Coche" when ticked.
    QString PictureKey() const;
    bool CaptionBold() const { return labels_.bold; }
    std::uint32_t CaptionForeColor() const { return labels_.captionColor; }

signals:
    void Resize();        // 1
    void ItemChecked();   // 2

protected:
    void paintEvent(QPaintEvent* event) override;
    void clickEvent(const QPoint& pressPos, const QPoint& releasePos) override;

private:
    // The picture and the caption's weight and colour for Checked and Activate.
    void drawMarks();
    void showChildren(bool show, const QStringList& except);

    bool checked_ = false;
    bool activate_ = false;
    bool expanded_ = true;
    bool autoExpand_ = true;
    std::int32_t maxHeight_ = 255;
    ImageList iml_;
    PictureCaption labels_;
    QString box_;
    bool ticked_ = false;
};
