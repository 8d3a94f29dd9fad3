#pragma once
// A one-line text beside the mouse pointer while the user drags a slider-like control: a
// borderless top-level window in the tooltip colours with an outline. Its caller sets the
// text, the size and the place, shows it without activating it and closes it at the end of
// the drag; the window itself only lays its text out when it is resized.
#include <QWidget>

class QFrame;
class QLabel;

class FrmToolTip final : public QWidget {
    Q_OBJECT
public:
    explicit FrmToolTip(QWidget* parent = nullptr);

    QLabel* tooltipText() const { return text_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* shape_ = nullptr;
    QLabel* text_ = nullptr;
};
