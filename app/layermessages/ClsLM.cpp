/*
 * Turns a frame into a stored layer message and gives out its texts on demand. Decode splits the
 * frame into a flag byte, a two-byte length, the message bytes and, for some frames, two BCCH
 * bytes. The text getters and the export row pass the decoded members through Fields to
 * LayerMessageTexts, so they share one source.
 */
#include "ClsLM.h"

#include "MdlExport.h"
#include "MdlLayerMessageSvc.h"

#include <span>

void ClsLM::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // Read everything first, so that a frame too short changes nothing.
    const std::int32_t subType = frame.SubType();
    const std::uint8_t h = frame.Item(0);
    // Relies on the subtype codes from RadioResource to Lapdm being consecutive.
    const bool withChannel = subType >= LayerMessageSubType::RadioResource && subType <= LayerMessageSubType::Lapdm;
    const bool bcchFollows = withChannel && (h & 0x20);
    const int length = frame.Item(1) * 256 + frame.Item(2);

    std::vector<std::uint8_t> bytes;
    std::int32_t bcch = -1; // a message of length 0 reports no BCCH either
    if (length > 0) {
        // Read only for its index error, before a buffer is reserved for an unchecked length. With
        // length 5 and a BCCH this is byte 9, the second BCCH byte.
        frame.Item(2 + length + (bcchFollows ? 2 : 0)); // the last byte the layout needs
        bytes.reserve(static_cast<std::size_t>(length));
        for (int i = 3; i < 3 + length; ++i)
            bytes.push_back(frame.Item(i));
        // Ten bits, high part first: 0x02 and 0x10 give 2 * 256 + 16 = 528.
        if (bcchFollows)
            bcch = (frame.Item(3 + length) & 0x03) * 256 + frame.Item(4 + length);
    }

    subType_ = subType;
    // For subtype 0, h = 0x47 gives direction 1, modification 1 and channel code 3.
    dir_ = h & 0x01;
    modification_ = h >> 6;
    channelCode_ = withChannel ? (h >> 1) & 0x0F : -1;
    ganTwoByteHeader_ = subType == LayerMessageSubType::Gan ? (h >> 1) & 0x01 : 0;
    ganCombinedNames_ = subType == LayerMessageSubType::Gan ? (h >> 2) & 0x01 : 0;
    bcchArfcn_ = bcch;
    messageBytes_ = std::move(bytes);
    // Takes the new channel code and bytes, so both must be assigned before this call.
    lapdmName_ = subType == LayerMessageSubType::Lapdm ? MdlLayerMessageSvc::LapdmMessageName(channelCode_, messageBytes_) : QString();
}

LayerMessageFields ClsLM::Fields() const
{
    // The list is positional and starts with seven integers: a swapped pair would still compile.
    return {subType_, dir_, modification_, channelCode_, bcchArfcn_, ganTwoByteHeader_, ganCombinedNames_, messageBytes_,
            lapdmName_};
}

QString ClsLM::MessageType() const
{
    return LayerMessageTexts::MessageType(Fields());
}

QString ClsLM::TraceName() const
{
    return QStringLiteral("SubType0") + QString::number(subType_);
}

QString ClsLM::BCCH() const
{
    return LayerMessageTexts::BCCH(Fields());
}

QString ClsLM::Channel() const
{
    return LayerMessageTexts::Channel(Fields());
}

QString ClsLM::Direction() const
{
    return LayerMessageTexts::Direction(Fields());
}

QString ClsLM::Content() const
{
    return LayerMessageTexts::Content(Fields());
}

QString ClsLM::TraceColumnHeader(const MobileInfo*) const
{
    return QStringLiteral("TimeStamp;Longitude;Latitude;subtype;Channel;Dir;Message type;Message content;BCCH");
}

QString ClsLM::FormatToExport(const MobileInfo* mobileInfo) const
{
    return MdlExport::RowText(*this, mobileInfo);
}

void ClsLM::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    LayerMessageTexts::WriteExportFields(Fields(), row);
}
