#pragma once
// A toolbar whose buttons are addressed by text keys, in the manner of the toolbar component
// the main window's Parts use: buttons and separators numbered by position from 1, a
// button's image given by its zero-based position in an image list, style flags for check
// and drop-down buttons, a click event carrying the position and a drop-down event for the
// press on a button's arrow. A state change addressed to a key the toolbar does not hold
// changes nothing, and Position() of such a key (0) matches no button.
#include "ImageList.h"

#include <QPoint>
#include <QString>
#include <QToolBar>

#include <vector>

class QToolButton;

class KeyedToolBar : public QToolBar {
    Q_OBJECT
public:
    // Style flags, added together.
    enum Style : int { Separator = 1, Check = 2, DropDown = 8, AutoSize = 16 };

    // `images` must outlive the toolbar.
    KeyedToolBar(const QString& name, const ImageList& images, QWidget* parent = nullptr);

    // Appends a button; `image` is the zero-based position of its picture in the image list.
    void AddButton(const QString& toolTip, int image, int width, const QString& caption, int style, const QString& key);
    void AddSeparator();

    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    // Position (from 1) of a key; 0 when the toolbar does not hold it.
    int Position(const QString& key) const;
    // Key at a position; "" for a separator or a position the toolbar does not have.
    QString Key(int position) const;

    void setButtonEnabled(const QString& key, bool enabled);
    bool ButtonEnabled(const QString& key) const;
    void setButtonChecked(const QString& key, bool checked);
    bool ButtonChecked(const QString& key) const;
    void setButtonToolTip(const QString& key, const QString& toolTip);
    QString ButtonToolTip(const QString& key) const;
    // The picture by the image list's key.
    void setButtonImage(const QString& key, const QString& imageKey);
    QString ButtonImage(const QString& key) const;
    int ButtonStyle(const QString& key) const;
    int ButtonWidth(const QString& key) const;
    // The widget of a button (null for a separator or an unknown key).
    QToolButton* Button(const QString& key) const;
    // Screen position of the button's drop-down arrow (its bottom-left corner).
    QPoint ArrowScreenPosition(int position) const;

signals:
    void ButtonClick(int position);
    void ButtonDropDown(int position);

private:
    struct Entry {
        QString key;
        int style = 0;
        int width = 0;
        QString imageKey;
        QToolButton* button = nullptr;
    };
    const Entry* find(const QString& key) const;
    Entry* find(const QString& key);

    const ImageList& images_;
    std::vector<Entry> buttons_;
};
