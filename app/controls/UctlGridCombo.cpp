/*
 * An edit field laid over a mostly covered combo box, sized for a grid cell, which separates the
 * value in force from one merely typed or picked. The combo holds the items and, in its data
 * roles, their lookup key, associated value and tick mark, while the text the user sees lives in
 * the edit field and is copied there from the chosen row. Callers count positions from 1 and use
 * -1 for none; combo rows count from 0, so the conversions sit at each method's edge. Text
 * changes, by hand or by code, pass through editChanged, so methods that settle the pending state
 * do it after setting the text.
 */
#include "UctlGridCombo.h"

#include "ControlPictures.h"
#include "InputCodes.h"
#include "OleColor.h"
#include "Twips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <stdexcept>

namespace {

constexpr int KeyRole = Qt::UserRole;
constexpr int ValueRole = Qt::UserRole + 1;
constexpr int MarkRole = Qt::UserRole + 2;
constexpr int ButtonSize = 240;   // twips

} // namespace

UctlGridCombo::UctlGridCombo(QWidget* parent)
    : UserControl(parent),
      cbo_(new QComboBox(this)),
      mask_(new QWidget(this)),
      picTxt_(new QWidget(this)),
      txt_(new QLineEdit(picTxt_)),
      btn_(new QLabel(this))
{
    // The picture list must be filled before showButtonImage and setCurrentValue look pictures up
    // by key.
    ControlPictures::AddTickBoxPictures(iml_);
    ControlPictures::AddDropButtonPictures(iml_);
    cbo_->setObjectName("Cbo");
    mask_->setObjectName("PicMask");
    picTxt_->setObjectName("PicTxt");
    txt_->setObjectName("Txt");
    btn_->setObjectName("PicBtn");
    // Front to back: the button, the edit panel, the mask, the combo.
    cbo_->lower();
    cbo_->setFocusPolicy(Qt::ClickFocus);
    cbo_->setIconSize(QSize(16, 16));
    const auto fill = [](QWidget* w, std::uint32_t ole) {
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, OleColor::toQColor(ole));
        w->setPalette(p);
    };
    fill(mask_, SysColor::ButtonShadow);
    fill(picTxt_, SysColor::Window);
    txt_->setFrame(false);
    txt_->setTextMargins(0, 0, 0, 0);
    txt_->setContentsMargins(0, 0, 0, 0);
    {
        QPalette p = txt_->palette();
        p.setColor(QPalette::Base, OleColor::toQColor(SysColor::Window));
        txt_->setPalette(p);
    }
    btn_->setFixedSize(Twips::toPixelsX(ButtonSize), Twips::toPixelsY(ButtonSize));
    btn_->hide();
    btn_->raise();
    txt_->installEventFilter(this);
    cbo_->installEventFilter(this);
    btn_->installEventFilter(this);
    connect(txt_, &QLineEdit::textChanged, this, [this] { editChanged(); });
    // The activated signal comes from user picks alone, so setCurrentIndex calls made by code do
    // not run chosen.
    connect(cbo_, qOverload<int>(&QComboBox::activated), this, [this](int row) { chosen(row); });
    // Focus is followed application-wide because it can land on the field, the combo or its
    // pop-up. Passing this as context ends the connection with the control.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    setFocusProxy(txt_);
    setPending(false);
    showButtonImage();
    setFixedHeight(Twips::toPixelsY(ControlHeight));
    resize(Twips::toPixelsX(1800), height());
    // A resize of a widget not yet shown delivers its event later, so the parts are placed here
    // explicitly.
    layoutParts();
}

// Guards the 1-based positions: with 3 items, 1 to 3 pass, while 0, -1 and 4 throw. Callers that
// accept -1 must handle it first.
void UctlGridCombo::checkPosition(std::int32_t index) const
{
    if (index < 1 || index > ListCount())
        throw std::out_of_range("Invalid property value: no item at position " + std::to_string(index));
}

void UctlGridCombo::setEnabled(bool on)
{
    QWidget::setEnabled(on);
    showButtonImage();
    emit PropertyChanged("Enabled");
}

void UctlGridCombo::setAlwaysOn(bool on)
{
    alwaysOn_ = on;
    btn_->setVisible(on);
    emit PropertyChanged("AlwaysOn");
}

void UctlGridCombo::setDefaultIndex(std::int32_t index)
{
    defaultIndex_ = index;
    emit PropertyChanged("DefaultIndex");
}

bool UctlGridCombo::Locked() const
{
    return txt_->isReadOnly();
}

void UctlGridCombo::setLocked(bool on)
{
    txt_->setReadOnly(on);
    emit PropertyChanged("Locked");
}

QString UctlGridCombo::Text() const
{
    return txt_->text();
}

void UctlGridCombo::setText(const QString& text)
{
    txt_->setText(text);
    emit PropertyChanged("Text");
}

std::int32_t UctlGridCombo::ListCount() const
{
    return cbo_->count();
}

std::int32_t UctlGridCombo::ListIndex() const
{
    const int row = cbo_->currentIndex();
    return row < 0 ? -1 : row + 1;
}

// Moves the selection without touching the tick mark. -1 deselects the row but leaves the text as
// it is; another valid position also copies its text, which runs editChanged.
void UctlGridCombo::setListIndex(std::int32_t index)
{
    if (index == -1) {
        cbo_->setCurrentIndex(-1);
    } else {
        checkPosition(index);
        cbo_->setCurrentIndex(index - 1);
        txt_->setText(cbo_->itemText(index - 1));
    }
    emit PropertyChanged("ListIndex");
}

// A negative position gives an empty string, but 0 or one past the end throws.
QString UctlGridCombo::List(std::int32_t index) const
{
    if (index < 0)
        return {};
    checkPosition(index);
    return cbo_->itemText(index - 1);
}

QVariant UctlGridCombo::AssociatedValue(std::int32_t index) const
{
    checkPosition(index);
    return cbo_->itemData(index - 1, ValueRole);
}

// Puts a position in force by moving the tick to it; -1 removes the tick and falls back to the
// default item, or to empty text when the default is -1.
void UctlGridCombo::setCurrentValue(std::int32_t position)
{
    // Checked before the marks are wiped, so a bad position leaves the current mark in place.
    if (position != -1)
        checkPosition(position);
    for (int row = 0; row < cbo_->count(); ++row) {
        cbo_->setItemData(row, false, MarkRole);
        cbo_->setItemIcon(row, QIcon());
    }
    if (position == -1) {
        if (defaultIndex_ == -1) {
            txt_->setText(QString());
        } else {
            checkPosition(defaultIndex_);
            cbo_->setCurrentIndex(defaultIndex_ - 1);
            txt_->setText(cbo_->itemText(defaultIndex_ - 1));
        }
    } else {
        const int row = position - 1;
        cbo_->setCurrentIndex(row);
        cbo_->setItemData(row, true, MarkRole);
        cbo_->setItemIcon(row, QIcon(iml_.Picture("Coche")));
        txt_->setText(cbo_->itemText(row));
    }
    // Must come last: the setText calls above can run editChanged, which turns the pending look on
    // when there is no default.
    setPending(false);
    emit PropertyChanged("CurrentValue");
}

// The mark is stored with its row, so it moves along when items are inserted or removed before it:
// marked position 2 becomes 3 after an insertion at 1. defaultIndex_ is a plain number and does
// not move.
std::int32_t UctlGridCombo::MarkedIndex() const
{
    for (int row = 0; row < cbo_->count(); ++row)
        if (cbo_->itemData(row, MarkRole).toBool())
            return row + 1;
    return -1;
}

// The marks go with the items, but the text and the default position stay.
void UctlGridCombo::CLear()
{
    cbo_->clear();
}

void UctlGridCombo::SetFocus()
{
    if (isVisible())
        txt_->setFocus(Qt::OtherFocusReason);
}

void UctlGridCombo::addItem(const QString& Item, std::int32_t Index, const QVariant& AssociatedValue)
{
    // One past the end is allowed and appends: with 3 items, 1 to 4 are accepted. Both checks run
    // before the insertion, so a refused item leaves the list unchanged.
    if (Index != -1 && (Index < 1 || Index > ListCount() + 1))
        throw std::out_of_range("Invalid property value: no position " + std::to_string(Index));
    QString key;
    if (AssociatedValue.isValid()) {
        key = AssociatedValue.toString() + "K";
        // Uniqueness is judged on the text form, ignoring case: the number 12 and the string "12"
        // both give "12K", so the second is refused. Items without a value are exempt.
        if (GetIndex(AssociatedValue) != -1)
            throw std::invalid_argument("Key is not unique in collection: " + key.toStdString());
    }
    const int row = Index == -1 ? ListCount() : Index - 1;
    cbo_->insertItem(row, Item);
    cbo_->setItemData(row, key, KeyRole);
    cbo_->setItemData(row, AssociatedValue, ValueRole);
    cbo_->setItemData(row, false, MarkRole);
}

void UctlGridCombo::RemoveItem(std::int32_t index)
{
    checkPosition(index);
    cbo_->removeItem(index - 1);
}

// Finds an item by its associated value, not by its caption. Rows with an empty key were added
// without a value and never match.
std::int32_t UctlGridCombo::GetIndex(const QVariant& Key) const
{
    const QString key = Key.toString() + "K";
    for (int row = 0; row < cbo_->count(); ++row) {
        const QString k = cbo_->itemData(row, KeyRole).toString();
        if (!k.isEmpty() && k.compare(key, Qt::CaseInsensitive) == 0)
            return row + 1;
    }
    return -1;
}

void UctlGridCombo::ReadProperties(const PropertyBag& bag)
{
    // The base class setter is called directly so that loading does not emit PropertyChanged.
    QWidget::setEnabled(bag.readBool("Enabled", true));
    txt_->setReadOnly(bag.readBool("Locked", false));
    txt_->setText(bag.readString("Text", QString()));
    defaultIndex_ = bag.readInt("DefaultIndex", -1);
    alwaysOn_ = bag.readBool("AlwaysOn", false);
    showButtonImage();
    btn_->setVisible(alwaysOn_);
}

// The items, their values and the tick mark are not stored, so the holder has to add them again
// after loading.
void UctlGridCombo::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("Enabled", isEnabled(), true);
    bag.WriteProperty("Locked", Locked());
    bag.WriteProperty("Text", Text());
    bag.WriteProperty("DefaultIndex", defaultIndex_);
    bag.WriteProperty("AlwaysOn", alwaysOn_, false);
}

bool UctlGridCombo::Pending() const
{
    return pending_;
}

bool UctlGridCombo::DropButtonShown() const
{
    // isHidden reports the button's own flag, so the answer holds even while the control itself is
    // not on screen.
    return !btn_->isHidden();
}

void UctlGridCombo::ShowDropDown()
{
    cbo_->showPopup();
}

// Without a default, a text change marks the field pending and emits nothing. With one, Change is
// emitted when the text differs from the default item's: if the default is "B", typing "Bx" emits
// and returning to "B" does not. A default beyond the list compares as empty text.
void UctlGridCombo::editChanged()
{
    if (defaultIndex_ < 0) {
        setPending(true);
        return;
    }
    const QString defaultText = defaultIndex_ >= 1 && defaultIndex_ <= ListCount() ? cbo_->itemText(defaultIndex_ - 1)
                                                                                   : QString();
    if (defaultText != txt_->text())
        emit Change();
}

void UctlGridCombo::chosen(int row)
{
    if (row < 0 || row >= cbo_->count())
        return;
    // Set before the pending state is decided below, since this may run editChanged and mark the
    // field pending.
    txt_->setText(cbo_->itemText(row));
    if (txt_->isVisible())
        txt_->setFocus(Qt::OtherFocusReason);
    const int marked = MarkedIndex();
    // A pick is in force if it carries the tick or, with no tick anywhere, is the default. With
    // position 2 ticked, picking row 1 is not pending; picking the default at position 3 is,
    // because the tick takes precedence.
    const bool inForce = marked == row + 1 || (marked == -1 && row + 1 == defaultIndex_);
    setPending(!inForce);
    emit Click();
}

void UctlGridCombo::setPending(bool on)
{
    pending_ = on;
    QPalette p = txt_->palette();
    p.setColor(QPalette::Text, QColor(on ? PendingColor : InForceColor));
    txt_->setPalette(p);
    QFont f = txt_->font();
    f.setBold(on);
    txt_->setFont(f);
}

void UctlGridCombo::showButtonImage()
{
    buttonKey_ = isEnabled() ? "Enabled" : "Disabled";
    btn_->setPixmap(iml_.Picture(buttonKey_));
}

// Climbs the parent chain, so focus in a nested child counts as inside. A null widget, when the
// application loses focus, gives false.
bool UctlGridCombo::holdsFocus(QWidget* w) const
{
    for (; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void UctlGridCombo::focusMoved(QWidget* now)
{
    // The list's pop-up belongs to the combo; while it is open the focus stays in the control.
    if (holdsFocus(now))
        btn_->show();
    else if (!alwaysOn_)
        btn_->hide();
}

bool UctlGridCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txt_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Keys that produce no text, such as the arrows, skip KeyPress and go on to the edit
            // field.
            if (!key->text().isEmpty()) {
                const short original = static_cast<short>(key->text().at(0).unicode());
                short keyAscii = original;
                // Slots can rewrite the code: 0 swallows the key, an unchanged code lets the field
                // handle it, and a different one is inserted in its place, for example 'A' for
                // 'a'.
                emit KeyPress(keyAscii);
                if (keyAscii == 0)
                    return true;
                if (keyAscii != original) {
                    // Read-only blocks the user's typing but not insert called from code, so the
                    // lock is tested here.
                    if (!txt_->isReadOnly())
                        txt_->insert(QString(QChar(static_cast<char16_t>(keyAscii))));
                    return true;
                }
            }
        } else if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            short code = static_cast<short>(InputCodes::KeyCode(*key));
            short shift = InputCodes::Shift(key->modifiers());
            emit KeyUp(code, shift);
        } else if (event->type() == QEvent::FocusIn) {
            txt_->selectAll();
        }
    } else if (watched == cbo_ && event->type() == QEvent::FocusOut) {
        emit Change();
    } else if (watched == btn_ && event->type() == QEvent::MouseButtonPress) {
        ShowDropDown();
        return true;
    }
    return UserControl::eventFilter(watched, event);
}

void UctlGridCombo::layoutParts()
{
    const int w = Width();
    Twips::setGeometry(mask_, 0, 0, w, ControlHeight);
    // The panel is inset by 15 twips, which leaves a rim of the mask's shadow colour visible as a
    // border.
    Twips::setGeometry(picTxt_, 15, 15, w - 30, 225);
    // Measured from the panel's corner, not the control's, because the edit field is the panel's
    // child.
    Twips::setGeometry(txt_, 45, 15, w - 30 - 30, 225);
    Twips::setLeft(btn_, w - ButtonSize);
    Twips::setTop(btn_, 0);
    Twips::setGeometry(cbo_, 0, -60, w - 30, 330);
}

void UctlGridCombo::resizeEvent(QResizeEvent* event)
{
    UserControl::resizeEvent(event);
    // The height is fixed; the test keeps the resize this call can cause from repeating.
    if (height() != Twips::toPixelsY(ControlHeight))
        setFixedHeight(Twips::toPixelsY(ControlHeight));
    layoutParts();
}

void UctlGridCombo::changeEvent(QEvent* event)
{
    // Also catches a change of state coming from a parent, which does not pass through this
    // class's setEnabled.
    if (event->type() == QEvent::EnabledChange)
        showButtonImage();
    UserControl::changeEvent(event);
}
