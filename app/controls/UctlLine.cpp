/*
 * Paints a separator as two one-pixel rows over the background, the second 15 twips down, in a
 * widget whose height is fixed on construction.
 */
#include "UctlLine.h"

#include "OleColor.h"
#include "Twips.h"

#include <QPainter>

UctlLine::UctlLine(QWidget* parent) : UserControl(parent)
{
    setFixedHeight(Twips::toPixelsY(HeightTwips));
}

void UctlLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillBackground(p);
    p.fillRect(0, 0, width(), 1, OleColor::toQColor(SysColor::ButtonShadow));
    p.fillRect(0, Twips::toPixelsY(15), width(), 1, OleColor::toQColor(SysColor::Highlight3D));
}
