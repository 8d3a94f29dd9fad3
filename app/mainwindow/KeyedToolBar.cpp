/*
 * Keeps a list of entries in step with the widgets of a Qt toolbar, so that callers can address a
 * button by its key. Appending a button or a separator adds one entry, and an entry's index plus
 * one is the position that the click and drop-down signals carry. The state setters and getters go
 * through find(), which turns a key into an entry or null; for an unknown key a setter does
 * nothing and a getter returns false, zero, null or an empty string. A private button subclass
 * separates arrow presses from body presses before Qt handles them.
 */
#include "KeyedToolBar.h"

#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <functional>

namespace {

// A tool button that tells a press on its arrow apart from a press on its body: the arrow
// raises the toolbar's drop-down event instead of opening a menu of its own.
class KeyedToolButton final : public QToolButton {
public:
    KeyedToolButton(QWidget* parent, std::function<void()> arrowPressed)
        : QToolButton(parent), arrowPressed_(std::move(arrowPressed)) {}

protected:
    // Only a left press on a button in MenuButtonPopup mode is examined. The arrow's rectangle is
    // asked of the current style, since its place and size depend on that style.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (popupMode() == QToolButton::MenuButtonPopup && event->button() == Qt::LeftButton) {
            QStyleOptionToolButton option;
            initStyleOption(&option);
            const QRect arrow = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
            if (arrow.contains(event->position().toPoint())) {
                // Returning without the base call hides the press from Qt: the button does not go
                // down, clicked is not emitted and the menu attached in AddButton stays shut.
                arrowPressed_();
                return;
            }
        }
        QToolButton::mousePressEvent(event);
    }

private:
    std::function<void()> arrowPressed_;
};

} // namespace

KeyedToolBar::KeyedToolBar(const QString& name, const ImageList& images, QWidget* parent)
    : QToolBar(parent), images_(images)
{
    setObjectName(name);
    setIconSize(QSize(16, 16));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void KeyedToolBar::AddButton(const QString& toolTip, int image, int width, const QString& caption, int style,
                             const QString& key)
{
    // Taken before the entry is appended, so it equals the entry's final place: with three entries
    // held, separators included, the new button is 4. The lambdas copy the number, which stays
    // valid because entries are only appended.
    const int position = ButtonCount() + 1;
    auto* button = new KeyedToolButton(this, [this, position] { emit ButtonDropDown(position); });
    button->setObjectName(key);
    button->setToolTip(toolTip);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setCheckable((style & Check) != 0);
    if (style & DropDown) {
        // The arrow is drawn for a button with a menu; the press on it never opens this one.
        button->setMenu(new QMenu(button));
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // The image list is asked with positions from 1, so `image` 0 becomes picture 1.
    Entry entry{key, style, width, images_.Key(image + 1), button};
    button->setIcon(images_.Picture(image + 1));
    connect(button, &QToolButton::clicked, this, [this, position] { emit ButtonClick(position); });
    addWidget(button);
    buttons_.push_back(entry);
}

void KeyedToolBar::AddSeparator()
{
    addSeparator();
    // A separator uses up a position but has no widget. Its key is empty, which Position()
    // refuses, so find() never hands out this null button.
    buttons_.push_back(Entry{QString(), Separator, 0, QString(), nullptr});
}

int KeyedToolBar::Position(const QString& key) const
{
    if (key.isEmpty())
        return 0;
    // When a key was added twice, the first entry wins.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].key == key)
            return static_cast<int>(i) + 1;
    return 0;
}

QString KeyedToolBar::Key(int position) const
{
    if (position < 1 || position > ButtonCount())
        return {};
    return buttons_[static_cast<std::size_t>(position - 1)].key;
}

const KeyedToolBar::Entry* KeyedToolBar::find(const QString& key) const
{
    const int position = Position(key);
    return position ? &buttons_[static_cast<std::size_t>(position - 1)] : nullptr;
}

KeyedToolBar::Entry* KeyedToolBar::find(const QString& key)
{
    return const_cast<Entry*>(static_cast<const KeyedToolBar*>(this)->find(key));
}

void KeyedToolBar::setButtonEnabled(const QString& key, bool enabled)
{
    if (Entry* e = find(key))
        e->button->setEnabled(enabled);
}

bool KeyedToolBar::ButtonEnabled(const QString& key) const
{
    const Entry* e = find(key);
    return e && e->button->isEnabled();
}

void KeyedToolBar::setButtonChecked(const QString& key, bool checked)
{
    if (Entry* e = find(key)) {
        // A button without the check style shows the pressed state all the same.
        e->button->setCheckable(true);
        // Setting the state from code does not emit clicked, so no ButtonClick follows.
        e->button->setChecked(checked);
    }
}

bool KeyedToolBar::ButtonChecked(const QString& key) const
{
    const Entry* e = find(key);
    return e && e->button->isChecked();
}

void KeyedToolBar::setButtonToolTip(const QString& key, const QString& toolTip)
{
    if (Entry* e = find(key))
        e->button->setToolTip(toolTip);
}

QString KeyedToolBar::ButtonToolTip(const QString& key) const
{
    const Entry* e = find(key);
    return e ? e->button->toolTip() : QString();
}

void KeyedToolBar::setButtonImage(const QString& key, const QString& imageKey)
{
    if (Entry* e = find(key)) {
        // The key is kept beside the icon, because ButtonImage could not recover it from a QIcon.
        e->imageKey = imageKey;
        e->button->setIcon(images_.Picture(imageKey));
    }
}

QString KeyedToolBar::ButtonImage(const QString& key) const
{
    const Entry* e = find(key);
    return e ? e->imageKey : QString();
}

int KeyedToolBar::ButtonStyle(const QString& key) const
{
    const Entry* e = find(key);
    return e ? e->style : 0;
}

int KeyedToolBar::ButtonWidth(const QString& key) const
{
    const Entry* e = find(key);
    return e ? e->width : 0;
}

QToolButton* KeyedToolBar::Button(const QString& key) const
{
    const Entry* e = find(key);
    return e ? e->button : nullptr;
}

QPoint KeyedToolBar::ArrowScreenPosition(int position) const
{
    // A separator or an invalid position gives an empty key, hence no button and the point (0, 0).
    const QToolButton* button = Button(Key(position));
    return button ? button->mapToGlobal(button->rect().bottomLeft()) : QPoint();
}
