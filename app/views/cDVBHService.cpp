/*
 * Decodes the description of one DVB-H service, whose id and name have variable lengths, and gives
 * its fields as text. Decode first finds and reads every part by its length, then assigns the
 * members that the getters format.
 */
#include "cDVBHService.h"

#include "BigEndian.h"
#include "ClsFrame.h"
#include "DefMessageType.h"
#include "FctStdText.h"
#include "FrameItems.h"
#include "CommonTexts.h"

QString cDVBHService::ToAirProperty() const
{
    // Both bits of a pair must be set: 0x03 gives "Free", 0x0F "Free ,Clear", and 0x01 an empty
    // text.
    const bool free = access1_ && access0_;
    const bool clear = access3_ && access2_;
    if (free && clear)
        return QStringLiteral("Free ,Clear");
    if (free)
        return QStringLiteral("Free");
    return clear ? QStringLiteral("Clear") : QString();
}

QString cDVBHService::Number() const
{
    return numberValid_ ? QString::number(number_) : kNotReported;
}

QString cDVBHService::sType() const
{
    return typeValid_ ? DefMessageType::DVBHServiceTypeText(type_) : kNotReported;
}

void cDVBHService::Decode(const ClsFrame& frame)
{
    // Everything is read before the service changes, so a frame cut short leaves it whole.
    const std::span<const std::uint8_t> head = FrameItems::Range(frame, 1, 6);
    const std::span<const std::uint8_t> id = FrameItems::Range(frame, 7, head[5]);
    // The name's length byte follows the id: with an id of 4 bytes in items 7 to 10, it is item 11
    // and the name starts at item 12.
    const std::int32_t nameAt = 7 + head[5];
    const std::uint8_t nameLength = frame.Item(nameAt);
    const std::span<const std::uint8_t> name = FrameItems::Range(frame, nameAt + 1, nameLength);
    const std::uint8_t access = frame.Item(nameAt + 1 + nameLength);

    index_ = BigEndian::U16(head, 0);
    numberValid_ = (head[2] & 0x80) != 0;
    // Bit 7 is the validity flag and is masked out: 0x81, 0x05 give a valid number 261.
    number_ = static_cast<std::uint16_t>((head[2] & 0x7F) << 8 | head[3]);
    typeValid_ = (head[4] & 0x80) != 0;
    type_ = head[4] & 0x7F;
    serviceId_ = FctStd::Windows1252Text(id);
    serviceName_ = FctStd::Windows1252Text(name);
    access3_ = (access & 0x08) != 0;
    access2_ = (access & 0x04) != 0;
    access1_ = (access & 0x02) != 0;
    access0_ = (access & 0x01) != 0;
}
