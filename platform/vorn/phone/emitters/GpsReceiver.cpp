// The GPS reports (application 2, type 9) come from one receiver, one fix a second: its
// sentences, coordinates and quality run in step, so that a fix's RMC sentence, coordinates
// report and quality report go out together, in this order. A position made from the RMC
// sentence alone carries no time, speed or altitude; the coordinates report right behind it
// gives them back at once, for the same fix.
#include "phone/PhoneTables.h"

using namespace vorn;

VORN_PHONE_TABLE(GpsReceiver)
{
    tables.runInStep(Aid2G5, 9);
}
