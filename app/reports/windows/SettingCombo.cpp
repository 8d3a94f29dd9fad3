/*
 * Keeps three things apart in one combo: the selected row, the row ticked as in force, and the
 * invalid style. showReported updates them together, while a user's pick moves only the selection,
 * so a selected row without a tick is a pending change. The tick icon is the actual record;
 * markedKey_ only tells which row to look at.
 */
#include "SettingCombo.h"

#include <QPainter>
#include <QPixmap>

namespace {

// "Coche2": a tick.
const QIcon& Mark()
{
    // Built on first use, since a QPixmap needs the GUI application to exist.
    static const QIcon icon = [] {
        QPixmap picture(16, 16);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 128, 0), 2.2));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
        return QIcon(picture);
    }();
    return icon;
}

QString Key(std::int32_t value)
{
    return QStringLiteral("K%1").arg(value);
}

} // namespace

SettingCombo::SettingCombo(const QString& name, QWidget* parent) : QComboBox(parent)
{
    setObjectName(name);
    setIconSize(QSize(16, 16));
}

void SettingCombo::addSetting(const QString& text, std::int32_t value)
{
    // Adding never selects: the selection is the user's pick or the reported item.
    const int selected = currentIndex();
    // The data keeps 16 bits but the key uses the full value, so values must lie within -32768 to
    // 32767 for the two to agree.
    addItem(QIcon(), text, QVariant::fromValue(static_cast<std::int16_t>(value)));
    setItemData(count() - 1, Key(value), KeyRole);
    // QComboBox selects the first item added to an empty box; restoring index -1 undoes that.
    setCurrentIndex(selected);
}

void SettingCombo::setInvalid(bool on)
{
    invalid_ = on;
    QFont f = font();
    f.setBold(on);
    setFont(f);
    QPalette p = palette();
    const QColor colour = on ? QColor(255, 0, 0) : QColor(0, 0, 0);
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::PlaceholderText, colour);
    setPalette(p);
}

void SettingCombo::showReported(std::int32_t value)
{
    setInvalid(false);
    const int row = findData(Key(value), KeyRole);
    if (row < 0) {
        setCurrentIndex(-1);
        setPlaceholderText(QStringLiteral("Invalid value"));
        setInvalid(true);
        if (const int marked = markedRow(); marked >= 0)
            setItemIcon(marked, QIcon());
        return;
    }
    // The old tick goes before the new one is set; in the other order, a repeat of the same value
    // would erase its own tick.
    if (const int marked = markedRow(); marked >= 0)
        setItemIcon(marked, QIcon());
    setCurrentIndex(row);
    setItemIcon(row, Mark());
    markedKey_ = Key(value);
}

void SettingCombo::showText(const QString& text)
{
    setCurrentIndex(-1);
    setPlaceholderText(text);
}

bool SettingCombo::hasPendingChange() const
{
    return isEnabled() && currentIndex() >= 0 && itemIcon(currentIndex()).isNull();
}

std::optional<std::int32_t> SettingCombo::selectedValue() const
{
    if (currentIndex() < 0)
        return std::nullopt;
    return currentData().value<std::int16_t>();
}

std::optional<std::int32_t> SettingCombo::reportedValue() const
{
    // After an invalid report markedKey_ still names the old row, but its tick is gone, so the
    // icon decides.
    const int row = markedRow();
    if (row < 0 || itemIcon(row).isNull())
        return std::nullopt;
    return itemData(row).value<std::int16_t>();
}

std::optional<std::int32_t> SettingCombo::knownValue() const
{
    if (const auto selected = selectedValue())
        return selected;
    return reportedValue();
}
