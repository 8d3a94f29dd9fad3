/*
 * Reads an access point's fields from a frame, keeps them as raw codes and bytes, and converts
 * them to text only when they are shown or exported.
 */
#include "WifiAccessPoint.h"

#include "ClsFrame.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "MdlSvcWiFi.h"
#include "FctStdText.h"
#include "PhoneText.h"

// With first = 10, a BSSID length of 6 and an SSID length of 4, the BSSID is items 14 to 19, the
// SSID length is item 20, the SSID is items 21 to 24, and 25 is returned.
int WifiAccessPoint::Decode(const ClsFrame& frame, int first)
{
    // Channel, rate, security and the BSSID length come first; each length is checked against
    // the frame before any field changes.
    const std::span<const std::uint8_t> head = FrameItems::Range(frame, first, 4);
    const std::span<const std::uint8_t> bssid = FrameItems::Range(frame, first + 4, head[3]);
    int next = first + 4 + head[3];
    const std::uint8_t ssidLength = frame.Item(next++);
    const std::span<const std::uint8_t> ssid = FrameItems::Range(frame, next, ssidLength);
    channel_ = head[0] & 0x0F;
    // The mask keeps the code within 0 to 15, so it always has a rate name; the five security bits
    // can exceed the last policy and then give an empty text.
    rateCode_ = head[1] & 0x0F;
    securityCode_ = head[2] & 0x1F;
    bssid_.assign(bssid.begin(), bssid.end());
    ssid_.assign(ssid.begin(), ssid.end());
    return next + ssidLength;
}

QString WifiAccessPoint::Rate() const
{
    return MdlSvcWiFi::RateText(rateCode_);
}

QString WifiAccessPoint::Securite() const
{
    return MdlSvcWiFi::SecurityText(securityCode_);
}

QString WifiAccessPoint::BSSID() const
{
    return MdlSvcWiFi::BSSIDText(bssid_);
}

QString WifiAccessPoint::SSID() const
{
    // Blanks are removed only here; ssid_ keeps the bytes as received.
    return PhoneText::TrimBlanks(FctStd::Windows1252Text(ssid_)).toString();
}

void WifiAccessPoint::AddExportFields(ExportRowWriter& row) const
{
    row.Number(channel_);
    row.Field(MdlSvcWiFi::RateName(rateCode_));
    row.Field(MdlSvcWiFi::SecurityName(securityCode_));
    MdlSvcWiFi::AddBSSIDField(bssid_, row);
    row.Field(MdlExport::QuoteField(SSID()));
}
