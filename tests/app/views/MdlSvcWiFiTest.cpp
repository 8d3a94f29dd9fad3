/*
 * Checks the texts MdlSvcWiFi gives for rate codes, security codes and BSSID bytes, including
 * codes outside the tables and addresses that are not six bytes long.
 */
#include "MdlSvcWiFi.h"

#include "MdlExport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mdlSvcWiFiTest {

TEST(MdlSvcWiFi, RateAndSecurityTables)
{
    // The position is the code, so 3 must give "5.5"; reordering entries changes what is expected.
    const char* const rates[] = {"unknown", "1",  "2",  "5.5", "6",  "9",  "11", "12",
                                 "18",      "22", "24", "33",  "36", "44", "48", "54"};
    for (int code = 0; code < 16; ++code)
        EXPECT_EQ(MdlSvcWiFi::RateText(code), rates[code]) << code;
    const char* const policies[] = {"none", "WEP 40", "WEP 104", "WPA PSK", "WPA EAP", "WPA2 PSK", "WPA2 EAP"};
    for (int code = 0; code < 7; ++code)
        EXPECT_EQ(MdlSvcWiFi::SecurityText(code), policies[code]) << code;
    for (int code : {-1, 16, 255})
        EXPECT_EQ(MdlSvcWiFi::RateText(code), "") << code;
    // Security has codes 0 to 6, so 7 is the first that must give an empty text.
    for (int code : {-1, 7, 31, 32})
        EXPECT_EQ(MdlSvcWiFi::SecurityText(code), "") << code;
}

TEST(MdlSvcWiFi, BracketedAddresses)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "[00:1A:2B:3C:4D:5E]"},
        {{}, "[]"},
        {{0xFF}, "[FF]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MdlSvcWiFi::BSSIDText(c.bytes), c.text) << c.text;
        // The export field is the same text behind a separator, so an empty address still writes
        // ";[]".
        EXPECT_EQ(MdlExport::WrittenBy({}, {}, [&](ExportRowWriter& row) { MdlSvcWiFi::AddBSSIDField(c.bytes, row); }),
                  QByteArray(";") + c.text)
            << c.text;
    }
}

} // namespace mdlSvcWiFiTest
