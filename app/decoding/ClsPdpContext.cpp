#include "ClsPdpContext.h"

#include "FctStdText.h"
#include "FrameItems.h"
#include "MdlExport.h"

QString ClsPdpContext::SMState() const
{
    static const char* const kTexts[] = {"inactive", "active pending", "inactive pending", "active"};
    return smState_ < std::size(kTexts) ? QString::fromLatin1(kTexts[smState_]) : QString();
}

QString ClsPdpContext::PDPTypeNumber() const
{
    switch (pdpType_) {
    case 1: return QStringLiteral("IP address");
    case 2: return QStringLiteral("PPP address");
    default: return QString();
    }
}

QString ClsPdpContext::IPAddress() const
{
    QString text;
    for (std::uint8_t octet : address_) {
        if (!text.isEmpty())
            text += QLatin1Char('.');
        text += QLatin1Char(' ');
        text += QString::number(octet);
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
    ClsPdpContext read;
    const auto head = FrameItems::Range(f, offset, 3);
    read.nsapi_ = (head[0] >> 3) & 0x0F;
    read.smState_ = head[0] & 7;
    read.radioPriority_ = head[1] & 7;
    read.pdpType_ = (head[1] >> 5) & 3;
    const auto address = FrameItems::Range(f, offset + 3, head[2]);
    read.address_.append(address.data(), static_cast<qsizetype>(address.size()));
    offset += 3 + head[2];
    for (ClsQosProfile* profile : {&read.required_, &read.minimal_, &read.negotiated_}) {
        const int length = f.Item(offset++);
        if (length != 0)
            profile->Decode(f, offset);
        offset += length;
    }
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

QString ClsPdpContext::FormatToExport() const
{
    QString row = QString::number(nsapi_);
    for (const QString& field : {SMState(), PDPTypeNumber(), QString::number(radioPriority_), IPAddress(),
                                 MdlExport::QuoteField(APN()), required_.FormatToExport(),
                                 minimal_.FormatToExport(), negotiated_.FormatToExport()})
        MdlExport::AddExportField(field, row);
    return row;
}
