#pragma once
// An etched horizontal separator: a line in button shadow with a line in 3-D highlight one
// pixel below it. Always 30 twips high, whatever height the host gives it; it has no
// property of its own.
#include "UserControl.h"

class UctlLine : public UserControl {
    Q_OBJECT
public:
    static constexpr int HeightTwips = 30;

    explicit UctlLine(QWidget* parent = nullptr);

    void ReadProperties(const PropertyBag&) override {}
    void WriteProperties(PropertyBag&) const override {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
