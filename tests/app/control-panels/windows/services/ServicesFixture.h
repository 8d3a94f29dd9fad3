#pragma once
// A services window under test: the panels' host and connector with phone 1 connected and
// known, the window made on the fixture's virtual clock.
#include "PanelFixture.h"

#include <QAbstractButton>

namespace servicestest {

class ServicesFixture : public paneltest::PanelFixture {
protected:
    // Connects phone 1 declaring what it declares, GPRS as `gprs` says.
    linktest::TestPhone& connect(bool gprs = true)
    {
        linktest::TestPhone& phone = connectPhone(1);
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.gprs = gprs;
        learnPhone(phone, declared);
        return phone;
    }

    template <class W>
    W* child(QWidget* window, const char* name)
    {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool checked(QWidget* window, const char* name) { return child<QAbstractButton>(window, name)->isChecked(); }
    void click(QWidget* window, const char* name)
    {
        child<QAbstractButton>(window, name)->click();
        runFor(100);
    }
};

} // namespace servicestest
