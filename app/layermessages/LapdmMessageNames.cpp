// Names of LAPDm frames on the logical channels, following segmented layer-3 messages on
// the dedicated channels.
#include "MdlLayerMessageSvc.h"

namespace MdlLayerMessageSvc {
namespace {

// The numbers are the channel codes passed to LapdmMessageName. ChannelText in
// LayerMessageTexts.cpp indexes its table by the same ones, so the two must change together.
enum Channel : std::int32_t {
    RACH = 1, BCCH = 3, PCH = 4, CBCH = 5, EPCH = 6, SDCCH = 7, SACCH = 8, FACCHFull = 9, FACCHHalf = 10,
    CCCH = 11, AGCH = 12,
};

constexpr std::uint8_t kFillOctet = 0x2B;

// "(" + layer-3 name of bytes n and n + 1 + ")", or "(***)" when the message ends before them.
QString Bracketed(MessageBytes bytes, std::size_t n)
{
    // n counts from 1, so the pair is bytes[n - 1] and bytes[n] and needs n + 1 bytes: with n = 2,
    // a two-byte message gives "(***)".
    if (bytes.size() < n + 1)
        return QStringLiteral("(***)");
    QString text;
    const QString l3 = MessageNameByPD(bytes[n - 1], bytes[n]);
    text.reserve(l3.size() + 2);
    text += QLatin1Char('(');
    text += l3;
    text += QLatin1Char(')');
    return text;
}

QString CommonChannelName(MessageBytes bytes, bool fillTest)
{
    if (fillTest && bytes.size() >= 2 && bytes[1] == kFillOctet)
        return QStringLiteral("FILL FRAME");
    return Bracketed(bytes, 2);
}

QString CbchName(MessageBytes bytes)
{
    if (!bytes.empty()) {
        // Only the low four bits choose the block, so 0x20 and 0x00 both give the first one. Other
        // values, and an empty message, go on to the layer-3 reading below.
        switch (bytes[0] & 0x0F) {
        case 0: return QStringLiteral("(SMSCB : First block)");
        case 1: return QStringLiteral("(SMSCB : Second block)");
        case 2: return QStringLiteral("(SMSCB : Third block)");
        case 3: return QStringLiteral("(SMSCB : Fourth block)");
        case 8: return QStringLiteral("(SMSCB : First shedule block)");
        case 15: return QStringLiteral("(SMSCB : Null message)");
        default: break;
        }
    }
    return Bracketed(bytes, 2);
}

// SDCCH, SACCH and FACCH frames: address, control and length octets, then layer 3. On SACCH
// two layer-1 header bytes come first. A frame too short for its three octets has no name.
QString DedicatedChannelName(LapdmSegmentation& state, std::int32_t channel, MessageBytes bytes)
{
    const std::size_t k = channel == SACCH ? 2 : 0;
    if (bytes.size() < k + 3)
        return QStringLiteral("***");
    const std::uint8_t address = bytes[k], control = bytes[k + 1], length = bytes[k + 2];
    const QString frame = LapdmFrameName(control);
    // LapdmFrameName has no name for 0x2B, so a fill frame reads "***FILL FRAME".
    if (control == kFillOctet)
        return frame + QStringLiteral("FILL FRAME");
    // Tested before the state is consulted, so an empty frame arriving between two segments leaves
    // the segmented message open.
    if (length == 0x01)
        return frame + QStringLiteral("(no L3 info)");

    const std::int32_t sapi = address & 0x1C;
    const bool moreData = (length & 0x02) != 0;
    const bool sameSegment = state.InSegment && sapi == state.SegmentSapi;
    // Length octets 0x53, 0x53 and 0x15 on one SAPI give BEGIN, NEXT and END, since bit 0x02 is
    // set in the first two only. Later segments hold the middle of the message, with no
    // discriminator or type to read, so they repeat the name stored here. While a message is open,
    // a frame of another SAPI is named from its own bytes and leaves the state alone.
    if (moreData && !state.InSegment) {
        state.SegmentName = frame + Bracketed(bytes, k + 4);
        state.SegmentSapi = sapi;
        state.InSegment = true;
        return state.SegmentName + QStringLiteral("L3 SEG BEGIN");
    }
    if (sameSegment) {
        if (moreData)
            return state.SegmentName + QStringLiteral("L3 SEG NEXT");
        state.InSegment = false;
        return state.SegmentName + QStringLiteral("L3 SEG END");
    }
    return frame + Bracketed(bytes, k + 4);
}

} // namespace

LapdmSegmentation& ProgramLapdmSegmentation()
{
    static LapdmSegmentation state;
    return state;
}

QString LapdmFrameName(std::uint8_t c)
{
    if ((c & 0x01) == 0)
        return QStringLiteral("I ");
    switch (c & 0x0F) {
    case 1: return QStringLiteral("RR ");
    case 5: return QStringLiteral("RNR ");
    case 9: return QStringLiteral("REJ ");
    default: break;
    }
    // Each pair differs only in the poll/final bit.
    switch (c) {
    case 0x3F: case 0x2F: return QStringLiteral("SABM ");
    case 0x1F: case 0x0F: return QStringLiteral("DM ");
    case 0x13: case 0x03: return QStringLiteral("UI ");
    case 0x53: case 0x43: return QStringLiteral("DISC ");
    case 0x73: case 0x63: return QStringLiteral("UA ");
    default: return QStringLiteral("***");
    }
}

QString LapdmMessageName(std::int32_t channel, MessageBytes bytes)
{
    return LapdmMessageName(ProgramLapdmSegmentation(), channel, bytes);
}

QString LapdmMessageName(LapdmSegmentation& state, std::int32_t channel, MessageBytes bytes)
{
    switch (channel) {
    case RACH: return QStringLiteral("RR CHANNEL REQUEST");
    case BCCH:
    case PCH:
    case EPCH:
    case CCCH: return CommonChannelName(bytes, true);
    case AGCH: return CommonChannelName(bytes, false);
    case CBCH: return CbchName(bytes);
    case SDCCH:
    case SACCH:
    case FACCHFull:
    case FACCHHalf: return DedicatedChannelName(state, channel, bytes);
    default: return {};
    }
}

} // namespace MdlLayerMessageSvc
