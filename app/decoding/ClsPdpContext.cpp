/*
 * Turns one PDP context record into fields, display texts and export columns. Decoding walks the
 * record front to back, because the address and each QoS profile have their own length and so fix
 * where the next part starts. The numeric codes are kept raw, and the same private text builders
 * serve both the public getters and the export row. The header and the row are written by separate
 * methods that must keep the same field order.
 */
#include "ClsPdpContext.h"

#include "FctStdText.h"
#include "FrameItems.h"
#include "MdlExport.h"

#include <charconv>
#include <iterator>

QString ClsPdpContext::SMState() const
{
    return SMStateText();
}

QLatin1StringView ClsPdpContext::SMStateText() const
{
    static const char* const kTexts[] = {"inactive", "active pending", "inactive pending", "active"};
    // The code is three bits wide and can reach 7, while the table ends at 3, so the bound check
    // keeps codes 4 to 7 from reading past it.
    return smState_ < std::size(kTexts) ? QLatin1StringView(kTexts[smState_]) : QLatin1StringView();
}

QString ClsPdpContext::PDPTypeNumber() const
{
    return PDPTypeText();
}

QLatin1StringView ClsPdpContext::PDPTypeText() const
{
    switch (pdpType_) {
    case 1: return QLatin1StringView("IP address");
    case 2: return QLatin1StringView("PPP address");
    default: return QLatin1StringView();
    }
}

QString ClsPdpContext::IPAddress() const
{
    const QVarLengthArray<char, 64> text = AddressText();
    return QString::fromLatin1(text.data(), text.size());
}

QVarLengthArray<char, 64> ClsPdpContext::AddressText() const
{
    QVarLengthArray<char, 64> text;
    for (const std::uint8_t octet : address_) {
        if (!text.isEmpty())
            text.append('.');
        // The blank sits in front of up to three digits, and the pointer difference counts it too:
        // octet 10 appends " 10", three characters.
        char digits[4] = {' '};
        text.append(digits, std::to_chars(digits + 1, std::end(digits), octet).ptr - digits);
    }
    return text;
}

QString ClsPdpContext::APN() const
{
    return FctStd::Windows1252Text(apn_);
}

void ClsPdpContext::Decode(const ClsFrame& SMFrame, int lStartDecodingOffset)
{
    const ClsFrame& f = SMFrame;
    int offset = lStartDecodingOffset;
    // Everything is read into a fresh context that replaces this one only at the end; its
    // untouched profiles are blank, so none survives from an earlier decode.
    ClsPdpContext read;
    const auto head = FrameItems::Range(f, offset, 3);
    // For a first octet of 0x2B this gives NSAPI 5, and the next line gives state 3, "active".
    read.nsapi_ = (head[0] >> 3) & 0x0F;
    read.smState_ = head[0] & 7;
    read.radioPriority_ = head[1] & 7;
    read.pdpType_ = (head[1] >> 5) & 3;
    const auto address = FrameItems::Range(f, offset + 3, head[2]);
    read.address_.append(address.data(), static_cast<qsizetype>(address.size()));
    offset += 3 + head[2];
    for (ClsQosProfile* profile : {&read.required_, &read.minimal_, &read.negotiated_}) {
        const int length = f.Item(offset++);
        // A zero length means the profile is absent: nothing is decoded, it stays blank, and the
        // next length byte follows at once.
        if (length != 0)
            profile->Decode(f, offset);
        // The profile decoder takes a fixed 11 octets, but the step follows the stated length:
        // with length 14 the last three octets are passed over.
        offset += length;
    }
    // The octet at the offset is the name's length, and the name itself starts one further on.
    const auto apn = FrameItems::Range(f, offset + 1, f.Item(offset));
    read.apn_.append(apn.data(), static_cast<qsizetype>(apn.size()));
    *this = std::move(read);
}

QString ClsPdpContext::TraceColumnHeader(const QString& sPrefix)
{
    QString header;
    for (const char* column : {" NSAPI", " SM state", " PDP Type number", " Radio priority", " IP address", " APN"}) {
        if (!header.isEmpty())
            header += QLatin1Char(';');
        header += sPrefix;
        header += QLatin1String(column);
    }
    for (const char* infix : {" QOS Required:", " QOS Minimal:", " QOS Negotiated:"})
        MdlExport::AddExportField(ClsQosProfile::TraceColumnHeader(sPrefix + QLatin1String(infix)), header);
    return header;
}

void ClsPdpContext::AddExportFields(ExportRowWriter& row) const
{
    row.Number(nsapi_);
    row.Field(SMStateText());
    row.Field(PDPTypeText());
    row.Number(radioPriority_);
    // The local keeps the characters alive while the view on the next line refers to them.
    const QVarLengthArray<char, 64> address = AddressText();
    row.Field(QLatin1StringView(address.data(), address.size()));
    // The name is a free text from the phone: quoted when it holds a separator.
    row.Field(MdlExport::QuoteField(APN()));
    for (const ClsQosProfile* profile : {&required_, &minimal_, &negotiated_})
        profile->AddExportFields(row);
}
