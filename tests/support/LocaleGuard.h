#pragma once
// The default locale set for the life of an object, and the locales the number texts are tried
// under: each groups digits with a mark of its own ("," in en_US, a narrow no-break space in
// fr_FR, "." in de_DE), and fr_FR and de_DE write a decimal comma.
#include <QLocale>

#include <array>

namespace testsupport {

class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& locale = QLocale::c()) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(previous_); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    QLocale previous_;
};

struct GroupingLocale {
    QLocale locale;
    char decimalMark;
};

inline std::array<GroupingLocale, 3> groupingLocales()
{
    return {{{QLocale(QLocale::English, QLocale::UnitedStates), '.'},
             {QLocale(QLocale::French, QLocale::France), ','},
             {QLocale(QLocale::German, QLocale::Germany), ','}}};
}

} // namespace testsupport
