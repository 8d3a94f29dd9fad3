#pragma once
// Shared by the control tests: the application the widgets need (made once, with a palette
// whose system colours all differ, so that a pixel tells which one was drawn), pixel reads
// of a rendered widget, and mouse events with exactly the buttons a case needs.
#include "OleColor.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <ostream>

// Lets test failures show texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace testsupport {

// The widget as rendered, one image pixel per widget pixel.
QImage render(QWidget& w);

// The colour a stored colour value paints with.
QRgb rgb(std::uint32_t ole);

// Sends a mouse event at a position inside the widget; `button` is the button that changed
// (Qt::NoButton for a move), `buttons` those held after the event.
void mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A left press and release at a position.
void click(QWidget& w, QPoint pos);

} // namespace testsupport
