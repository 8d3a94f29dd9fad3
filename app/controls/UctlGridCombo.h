#pragma once
// A flat one-line combo that shows the choice in force and lets the user choose another:
// a borderless edit box ("Txt") with a small drop button ("PicBtn") over the drop-down list
// of a combo ("Cbo") kept behind them. Items are counted from 1 (-1: none); an item added
// with an associated value gets the key made of the value's text and "K" (512 -> "512K").
// One item can carry the mark of the value in force ("Coche"); a default item can be named.
// The edit text is black and regular for the value in force or the default, blue and bold
// for a pending choice:
//
// - each change of the edit text: with no default item the text turns blue and bold;
//   otherwise Change is raised when the text differs from the default item's;
// - CurrentValue p marks item p alone, selects it and shows its text; -1 shows the default
//   item unmarked, or an empty text when there is none; then black and regular;
// - a choice from the list shows its text, focuses the edit box and turns black and regular
//   when the item carries the mark, or when no item does and it is the default item, else
//   blue and bold; then Click.
//
// The drop button shows while the focus is in the control or AlwaysOn is set. The height is
// 255 twips. A position outside the items given to ListIndex, CurrentValue, List,
// AssociatedValue or RemoveItem, or a value already used as a key, throws
// std::out_of_range or std::invalid_argument.
//
// Bag keys, read and written in the order "Enabled" (True), "Locked" (False, always
// written), "Text" ("", always written), "DefaultIndex" (-1, always written), "AlwaysOn"
// (False).
#include "ImageList.h"
#include "UserControl.h"

#include <QVariant>

class QComboBox;
class QLabel;
class QLineEdit;

class UctlGridCombo : public UserControl {
    Q_OBJECT
public:
    static constexpr int ControlHeight = 255;   // twips
    static constexpr QRgb PendingColor = 0xFF0000FF;
    static constexpr QRgb InForceColor = 0xFF000000;

    explicit UctlGridCombo(QWidget* parent = nullptr);

    bool Enabled() const { return isEnabled(); }
    void setEnabled(bool on);
    bool AlwaysOn() const { return alwaysOn_; }
    void setAlwaysOn(bool on);
    std::int32_t DefaultIndex() const { return defaultIndex_; }
    void setDefaultIndex(std::int32_t index);
    bool Locked() const;
    void setLocked(bool on);
    QString Text() const;
    void setText(const QString& text);
    std::int32_t ListCount() const;
    std::int32_t ListIndex() const;
    void setListIndex(std::int32_t index);
    QString List(std::int32_t index) const;
    QVariant AssociatedValue(std::int32_t index) const;
    std::int32_t CurrentValue() const { return ListIndex(); }
    void setCurrentValue(std::int32_t position);

    void CLear();
    void SetFocus();
    // Index -1 appends; otherwise the item takes that position (1 to ListCount + 1).
    void addItem(const QString& Item, std::int32_t Index = -1, const QVariant& AssociatedValue = {});
    void RemoveItem(std::int32_t index);
    std::int32_t GetIndex(const QVariant& Key) const;

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    // The position of the marked item, -1 for none; whether the text shows a pending choice.
    std::int32_t MarkedIndex() const;
    bool Pending() const;
    bool DropButtonShown() const;
    QString DropButtonPicture() const { return buttonKey_; }
    // Opens the drop-down list, as a click on the drop button does.
    void ShowDropDown();
    QComboBox* list() const { return cbo_; }
    QLineEdit* edit() const { return txt_; }

signals:
    void Click();                              // 1
    void Change();                             // 2
    void KeyPress(short& KeyAscii);            // 3
    void KeyUp(short& KeyCode, short& Shift);  // 4

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void checkPosition(std::int32_t index) const;
    void editChanged();
    void chosen(int row);
    void setPending(bool on);
    void showButtonImage();
    void focusMoved(QWidget* now);
    void layoutParts();
    bool holdsFocus(QWidget* w) const;

    QComboBox* cbo_;
    QWidget* mask_;
    QWidget* picTxt_;
    QLineEdit* txt_;
    QLabel* btn_;
    ImageList iml_;
    QString buttonKey_;
    std::int32_t defaultIndex_ = -1;
    bool alwaysOn_ = false;
    bool pending_ = false;
};
