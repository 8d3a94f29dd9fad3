/*
 * Sets up the one QApplication and its palette before the first test and deletes it after the
 * last, through a gtest environment. The helpers depend on it: a widget can be built or grabbed
 * only while an application exists. Mouse events are sent synchronously, so a test can check their
 * effect in the very next statement.
 */
#include "ControlTestSupport.h"

#include <QPalette>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // statics, not locals that die with SetUp.
        static int argc = 1;
        static char name[] = "controls_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QPalette p;
        const auto set = [&p](QPalette::ColorRole role, QColor c) { p.setColor(role, c); };
        set(QPalette::Window, QColor(236, 233, 216));
        set(QPalette::WindowText, QColor(1, 2, 3));
        set(QPalette::Base, QColor(250, 250, 245));
        set(QPalette::Text, QColor(4, 5, 6));
        set(QPalette::Button, QColor(212, 208, 200));
        set(QPalette::ButtonText, QColor(7, 8, 9));
        set(QPalette::Dark, QColor(128, 128, 128));
        set(QPalette::Light, QColor(255, 255, 255));
        set(QPalette::Midlight, QColor(230, 228, 220));
        set(QPalette::Shadow, QColor(64, 64, 64));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(172, 168, 153));
        QApplication::setPalette(p);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

// Initialising this variable is what registers the environment, before main runs the tests. gtest
// takes ownership and deletes it.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QImage render(QWidget& w)
{
    // One fixed format lets two renders be compared with == and pixels with opaque QRgb values.
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb rgb(std::uint32_t ole)
{
    return OleColor::toQColor(ole).rgb();
}

void mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(&w, &event);
}

void click(QWidget& w, QPoint pos)
{
    mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

} // namespace testsupport
