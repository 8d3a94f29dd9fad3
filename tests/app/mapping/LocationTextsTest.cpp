/*
 * Checks the number and date texts of LocationTexts against fixed tables. Numbers follow the
 * locale that a LocaleGuard sets, while times are seconds since 1970 read as they stand.
 */
#include "LocationTexts.h"

#include "LocationTestSupport.h"

#include <gtest/gtest.h>

using location_test::LocaleGuard;

TEST(LocationTexts, GeneralNumberKeepsFifteenDigitsWithoutExponent)
{
    const LocaleGuard locale;
    struct Case {
        double value;
        const char* text;
    };
    // 9.999999999999999 has sixteen digits, so rounding to fifteen carries all the way up to 10.
    const Case cases[] = {
        {0, "0"},
        {5.0, "5"},
        {7.038, "7.038"},
        {-48.1173, "-48.1173"},
        {11.0 + 31.0 / 60.0, "11.5166666666667"},
        {0.1, "0.1"},
        {1e-9, "0.000000001"},
        {0.00001, "0.00001"},
        {9.999999999999999, "10"},
        {3276.7, "3276.7"},
        {65535, "65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocationTexts::GeneralNumber(c.value), c.text) << c.text;
    // Set while the first guard is still alive; the guards are destroyed in reverse order.
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(LocationTexts::GeneralNumber(12345.5), "12345,5");
}

TEST(LocationTexts, PhoneTimesAreReadWithoutTimeZone)
{
    struct Case {
        double seconds;
        const char* timeOfDay;
        const char* dateTime;
    };
    // Covers the epoch, the last second of a leap day and values past the signed 32-bit range.
    const Case cases[] = {
        {0, "00:00:00", "01/01/1970 00:00:00"},
        {1230768000, "00:00:00", "01/01/2009 00:00:00"},
        {951782400 + 86399, "23:59:59", "29/02/2000 23:59:59"},
        {1234567890, "23:31:30", "13/02/2009 23:31:30"},
        {2147483648.0, "03:14:08", "19/01/2038 03:14:08"},
        {4294967295.0, "06:28:15", "07/02/2106 06:28:15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocationTexts::TimeOfDayText(c.seconds), c.timeOfDay);
        EXPECT_EQ(LocationTexts::DateTimeText(c.seconds), c.dateTime);
    }
}
