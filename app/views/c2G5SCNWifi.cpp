/*
 * Holds the last WiFi scan result decoded from a frame and turns it into text for a view, a trace
 * and an export row. Decode is the entry point: it fills the access point, the capped quality and
 * the validity flag, which the text getters and WriteExportRow then test before showing any stored
 * value.
 */
#include "c2G5SCNWifi.h"

#include "FctStd.h"
#include "MdlExport.h"
#include "CommonTexts.h"

#include <algorithm>

QString c2G5SCNWifi::ExportFileName() const
{
    return QStringLiteral("SCN_WIFI");
}

QString c2G5SCNWifi::TraceName() const
{
    return QStringLiteral("SubType53");
}

QString c2G5SCNWifi::SignalQuality() const
{
    return QString::number(valid_ ? signalQuality_ : 0);
}

QString c2G5SCNWifi::BSSID() const
{
    return valid_ ? accessPoint_.BSSID() : kNotReported;
}

QString c2G5SCNWifi::SSID() const
{
    return valid_ ? accessPoint_.SSID() : kNotReported;
}

QString c2G5SCNWifi::RadioChannel() const
{
    return valid_ ? accessPoint_.RadioChannel() : kNotReported;
}

QString c2G5SCNWifi::Rate() const
{
    return valid_ ? accessPoint_.Rate() : kNotReported;
}

QString c2G5SCNWifi::Securite() const
{
    return valid_ ? accessPoint_.Securite() : kNotReported;
}

void c2G5SCNWifi::Decode(const ClsFrame& frame, const MobileInfo*)
{
    if (frame.Item(0) == 0) {
        // Just the flag is cleared; the previous access point, quality and frame number stay in
        // place, so readers of them must test valid_ first.
        valid_ = false;
        return;
    }
    // Everything is read before the result changes, so a frame cut short leaves it whole.
    WifiAccessPoint accessPoint;
    // The access point starts after the validity item, and the returned index is where the quality
    // byte is read.
    const int next = accessPoint.Decode(frame, 1);
    const std::int32_t quality = FctStd::SignedByte(frame.Item(next));
    valid_ = true;
    frameNumber_ = frame.TimeStampValue();
    accessPoint_ = std::move(accessPoint);
    // The cap works upwards only: 7 is stored as 4, while -3 stays -3.
    signalQuality_ = std::min(quality, 4);
}

QString c2G5SCNWifi::TraceColumnHeader(const MobileInfo*) const
{
    return QStringLiteral("Timestamp;longitude;latitude;Radio channel;MAX TX rate;Security policy;BSSID;SSID;"
                          "Signal Quality");
}

QString c2G5SCNWifi::FormatToExport(const MobileInfo* mobileInfo) const
{
    return MdlExport::RowText(*this, mobileInfo);
}

void c2G5SCNWifi::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    // Five stars fill the channel, rate, security, BSSID and SSID columns, so the quality stays
    // under its heading.
    if (valid_)
        accessPoint_.AddExportFields(row);
    else
        row.Stars(5);
    row.Number(valid_ ? signalQuality_ : 0);
}
