#include "ClsLM.h"

#include "DefMessageType.h"
#include "FctStdText.h"
#include "MdlExport.h"
#include "MdlLayerMessageSvc.h"

#include <span>

namespace {

enum SubTypes : std::int32_t { RadioResource = 0, RlcControl = 1, Nas = 2, Lapdm = 3, Ratscch = 5, Llc = 6, Gan = 7 };

constexpr std::int32_t kChannelRequestCode = 2;

QString ChannelText(std::int32_t code)
{
    static const char* const kTexts[] = {
        nullptr, "RACH", nullptr, "BCCH", "PCH", "CBCH", "EPCH", "SDCCH", "SACCH", "FACCH Full", "FACCH Half",
        "CCCH", "AGCH",
    };
    if (code < 0 || code > 12 || !kTexts[code])
        return QStringLiteral("OTHER channel");
    return QString::fromLatin1(kTexts[code]);
}

} // namespace

void ClsLM::Decode(const ClsFrame& frame, const MobileInfo*)
{
    // Read everything first, so that a frame too short changes nothing.
    const std::int32_t subType = frame.SubType();
    const std::uint8_t h = frame.Item(0);
    const bool withChannel = subType >= RadioResource && subType <= Lapdm;
    const bool bcchFollows = withChannel && (h & 0x20);
    const int length = frame.Item(1) * 256 + frame.Item(2);

    std::vector<std::uint8_t> bytes;
    std::int32_t bcch = -1; // a message of length 0 reports no BCCH either
    if (length > 0) {
        frame.Item(2 + length + (bcchFollows ? 2 : 0)); // the last byte the layout needs
        bytes.reserve(static_cast<std::size_t>(length));
        for (int i = 3; i < 3 + length; ++i)
            bytes.push_back(frame.Item(i));
        if (bcchFollows)
            bcch = (frame.Item(3 + length) & 0x03) * 256 + frame.Item(4 + length);
    }

    subType_ = subType;
    dir_ = h & 0x01;
    modification_ = h >> 6;
    channelCode_ = withChannel ? (h >> 1) & 0x0F : -1;
    ganTwoByteHeader_ = subType == Gan ? (h >> 1) & 0x01 : 0;
    ganCombinedNames_ = subType == Gan ? (h >> 2) & 0x01 : 0;
    bcchArfcn_ = bcch;
    messageBytes_ = std::move(bytes);
    lapdmName_ = subType == Lapdm ? MdlLayerMessageSvc::LapdmMessageName(channelCode_, messageBytes_) : QString();
}

QString ClsLM::MessageName() const
{
    using namespace MdlLayerMessageSvc;
    const std::span<const std::uint8_t> bytes = messageBytes_;
    switch (subType_) {
    case RadioResource:
    case Nas:
        return channelCode_ == kChannelRequestCode ? QStringLiteral("RR CHANNEL REQUEST") : L3MessageName(bytes);
    case RlcControl:
        if (dir_ == 1)
            return channelCode_ == kChannelRequestCode ? QStringLiteral("ACCESS BURST") : RlcMacUplinkName(bytes);
        return RlcMacDownlinkName(bytes);
    case Lapdm:
        return lapdmName_;
    case Llc:
        return QStringLiteral("LLC control frame");
    case Gan: {
        // Behind a two-byte header the discriminator and type are bytes 3 and 4.
        const std::size_t first = ganTwoByteHeader_ ? 2 : 0;
        if (bytes.size() < first + 2)
            return QStringLiteral("***");
        return GANMessageName(bytes[first], bytes[first + 1], ganTwoByteHeader_ && ganCombinedNames_);
    }
    default:
        return {};
    }
}

QString ClsLM::MessageType() const
{
    static const char* const kSuffixes[] = {"", " (Created)", " (Suppressed)", " (Modified)"};
    const QString name = MessageName();
    if (modification_ <= 0 || modification_ > 3)
        return name;
    return name + QLatin1String(kSuffixes[modification_]);
}

QString ClsLM::TraceName() const
{
    return QStringLiteral("SubType0") + QString::number(subType_);
}

QString ClsLM::BCCH() const
{
    return bcchArfcn_ == -1 ? QString() : QString::number(bcchArfcn_);
}

QString ClsLM::Channel() const
{
    return subType_ == Lapdm ? ChannelText(channelCode_) : QString();
}

QString ClsLM::Direction() const
{
    return dir_ == 1 ? QStringLiteral("Up") : QStringLiteral("Down");
}

QString ClsLM::Content() const
{
    std::span<const std::uint8_t> bytes = messageBytes_;
    if (subType_ == Gan && ganTwoByteHeader_ && !bytes.empty())
        bytes = bytes.subspan(1);
    return FctStd::HexOctets(bytes);
}

QString ClsLM::TraceColumnHeader(const MobileInfo*) const
{
    return QStringLiteral("TimeStamp;Longitude;Latitude;subtype;Channel;Dir;Message type;Message content;BCCH");
}

QString ClsLM::FormatToExport(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(TimeStamp(), line);
    MdlExport::AddExportField(DefMessageType::MessageTypeText(0, subType_, true, false), line);
    MdlExport::AddExportField(Channel(), line);
    MdlExport::AddExportField(Direction(), line);
    MdlExport::AddExportField(MessageType(), line);
    MdlExport::AddExportField(Content(), line);
    MdlExport::AddExportField(BCCH(), line);
    return line;
}
