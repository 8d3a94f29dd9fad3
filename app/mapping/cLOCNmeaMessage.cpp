/*
 * Extracts a length-prefixed sentence from a frame, keeps it as received, and trims or classifies
 * it only when asked.
 */
#include "cLOCNmeaMessage.h"

#include "BigEndian.h"
#include "FrameItems.h"

#include <algorithm>

QString cLOCNmeaMessage::Message() const
{
    QStringView text = QStringView(sentence_).chopped(std::min<qsizetype>(2, sentence_.size()));
    while (text.startsWith(QLatin1Char(' ')))
        text = text.mid(1);
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text.toString();
}

std::int32_t cLOCNmeaMessage::frameType() const
{
    // The position in this array is the returned type number, so the order must not change.
    static const char* const kPrefixes[] = {"$GPRMC,", "$GPGGA,", "$GPGSA,", "$GPGSV,"};
    for (std::int32_t type = 0; type < 4; ++type) {
        if (sentence_.startsWith(QLatin1String(kPrefixes[type])))
            return type;
    }
    return -1;
}

void cLOCNmeaMessage::Decode(const ClsFrame& frame, const MobileInfo*)
{
    const std::uint16_t length = BigEndian::U16(FrameItems::Range(frame, 1, 2), 0);
    // The length excludes the three bytes before the text: a length of 5 takes bytes 3 to 7.
    const std::span<const std::uint8_t> text = FrameItems::Range(frame, 3, length);
    sentence_.append(QLatin1String(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size())));
}
