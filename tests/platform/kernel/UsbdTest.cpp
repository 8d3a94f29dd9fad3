// The USBD library routines: descriptor parsing that never reads past the configuration, and
// the select-configuration request built from an interface list.
#include "KernelTest.h"

#include "hkernel/UsbApi.h"

#include <vector>

namespace {

using namespace hkernel;
using namespace hkernel::testing;

// Feeds a hand-made configuration, given as raw bytes, to the USBD parser and then builds a
// select-configuration request from the interfaces it found. The parser returns pointers into the
// caller's vector, so the bytes must outlive the descriptors. The request in turn is a pool block
// that the test frees.
class UsbdTest : public KernelTest {};

// Configuration: interface 0 (class 2, one endpoint), interface 1 (class 0x0A, two endpoints),
// then a descriptor whose length runs past the end.
std::vector<UCHAR> configuration()
{
    // The last descriptor claims 9 bytes but only 3 are there, which is the case a parser must not
    // read past.
    std::vector<UCHAR> d = {9, 2, 0, 0, 2, 1, 0, 0x80, 50,
                            9, 4, 0, 0, 1, 0x02, 0x02, 0x01, 0,
                            7, 5, 0x81, 3, 16, 0, 8,
                            9, 4, 1, 0, 2, 0x0A, 0x00, 0x00, 0,
                            7, 5, 0x82, 2, 64, 0, 0,
                            7, 5, 0x02, 2, 64, 0, 0,
                            9, 4, 2};
    // The total length is 9 + 9 + 7 + 9 + 7 + 7 + 3 = 51. It fits the low byte, so the high byte
    // stays zero.
    d[2] = static_cast<UCHAR>(d.size());
    return d;
}

TEST_F(UsbdTest, ParsingFindsInterfacesByTheirValuesAndStopsAtTheEnd)
{
    std::vector<UCHAR> bytes = configuration();
    auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    // An argument of -1 matches any value, so this search goes by interface class alone.
    PUSB_INTERFACE_DESCRIPTOR data = USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, 0x0A, -1, -1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bInterfaceNumber, 1);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, 0, 0, -1, -1, -1)->bInterfaceClass, 2);
    // The search starts behind interface 1, passes its two endpoints and meets the cut-off
    // descriptor.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, reinterpret_cast<UCHAR*>(data) + 9, -1, -1, -1, -1, -1), nullptr)
        << "the truncated interface descriptor at the end is not returned";
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, 5, -1, -1, -1, -1), nullptr);
}

TEST_F(UsbdTest, TheSelectConfigurationRequestHoldsEveryListedInterface)
{
    std::vector<UCHAR> bytes = configuration();
    auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
    // The entry with a null descriptor ends the list.
    USBD_INTERFACE_LIST_ENTRY list[3] = {{USBD_ParseConfigurationDescriptorEx(c, c, 0, 0, -1, -1, -1), nullptr},
                                         {USBD_ParseConfigurationDescriptorEx(c, c, 1, 0, -1, -1, -1), nullptr},
                                         {nullptr, nullptr}};
    PURB urb = USBD_CreateConfigurationRequestEx(c, list);
    ASSERT_NE(urb, nullptr);
    EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    // A fixed part of 40 bytes, then 24 for each interface and 24 for each of its pipes: 40 + 48 +
    // 72 = 160.
    EXPECT_EQ(urb->UrbHeader.Length, 40 + (24 + 24) + (24 + 2 * 24));
    // The call fills in these pointers, and they lead into the request itself, so they are valid
    // only until it is freed.
    EXPECT_EQ(list[0].Interface, &urb->UrbSelectConfiguration.Interface);
    EXPECT_EQ(list[0].Interface->Length, 48);
    EXPECT_EQ(list[1].Interface->InterfaceNumber, 1);
    EXPECT_EQ(list[1].Interface->NumberOfPipes, 2u);
    ExFreePool(urb);
}

TEST_F(UsbdTest, VersionIsWhatTheTestSets)
{
    USBD_VERSION_INFORMATION v{};
    USBD_GetUSBDIVersion(&v);
    EXPECT_EQ(v.USBDI_Version, 0x600u);
    setUsbdVersion(0x500, 0x110);
    USBD_GetUSBDIVersion(&v);
    EXPECT_EQ(v.Supported_USB_Version, 0x110u);
}

} // namespace
