/*
 * Checks that versions are compared number by number from the left: equal, shorter or empty ones
 * and a non-numeric first component are not later, while 4.07b.00 still is.
 */
#include "ProtocolVersion.h"

#include <gtest/gtest.h>

namespace protocolVersionTest {

TEST(ProtocolVersion, StrictlyLaterComponentByComponent)
{
    struct Case { const char* phone; bool later; };
    for (const Case& c : {Case{"4.10.00", true}, {"5.00.00", true}, {"4.06.01", true}, {"4.06.00", false},
                          {"4.05.99", false}, {"3.10.00", false}, {"", false}, {"4.6", false}, {"4.07b.00", true},
                          {"x.10.00", false}})
        EXPECT_EQ(IsLaterProtocolVersion(c.phone, "4.06.00"), c.later) << c.phone;
}

} // namespace protocolVersionTest
