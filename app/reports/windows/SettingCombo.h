#pragma once
// A settings combo of the phone information dialog: items keyed "K<value>", the in-force mark
// ("Coche2", a tick) on the item whose value the phone last reported, and the invalid display
// state (bold red "Invalid value") for a reported value without an item.
//
// The user's pick is a pending change while the combo is enabled and the picked item is not
// the marked one.
#include <QComboBox>

#include <cstdint>
#include <optional>

class SettingCombo final : public QComboBox {
    Q_OBJECT
public:
    explicit SettingCombo(const QString& name, QWidget* parent = nullptr);

    void addSetting(const QString& text, std::int32_t value);
    // Shows a value the phone reported: marks and selects its item, or the invalid state.
    void showReported(std::int32_t value);
    // No selection; `text` shows in place of an item (the style stays as it is).
    void showText(const QString& text);

    bool invalid() const { return invalid_; }
    bool hasPendingChange() const;
    // The value of the selected item; nullopt without one.
    std::optional<std::int32_t> selectedValue() const;
    // The last value the phone reported that has an item; nullopt before.
    std::optional<std::int32_t> reportedValue() const;
    // The selected value, else the reported one.
    std::optional<std::int32_t> knownValue() const;
    // The row carrying the mark; -1 when none.
    int markedRow() const { return findData(markedKey_, KeyRole); }

    static constexpr int KeyRole = Qt::UserRole + 1;

private:
    void setInvalid(bool on);

    QString markedKey_;
    bool invalid_ = false;
};
