#pragma once
// Display texts shared by the marker record and the GPS reports: numbers in the general
// numeric form and phone times (seconds since 1 January 1970 00:00:00, no time zone).
#include <QString>

namespace LocationTexts {

// Up to 15 significant digits, never an exponent, no trailing zeros and no decimal mark for a
// whole value; the user's decimal mark and no digit grouping (7.038, 5, -48.1173).
QString GeneralNumber(double value);
// "hh:mm:ss" on a 24-hour clock: the time of day `seconds` after 01/01/1970 00:00:00.
QString TimeOfDayText(double seconds);
// "dd/mm/yyyy hh:mm:ss" of the instant `seconds` after 01/01/1970 00:00:00.
QString DateTimeText(double seconds);

} // namespace LocationTexts
