/*
 * Reads and builds protocol frames held as one byte vector. Getters decode straight from the bytes
 * on each call, and the category in the low three bits of offset 4 decides where the time stamp,
 * error bytes and content items lie. Create replaces the bytes with a new outgoing frame, while
 * Save and the text functions turn them into file or export output. The elapsed time is kept
 * beside the bytes and is not part of what is saved.
 */
#include "ClsFrame.h"

#include "AppError.h"
#include "DefMessageType.h"
#include "FctStd.h"

#include <QIODevice>

namespace {

const QString kSource = QStringLiteral("ClsFrame");

AppError IndexOutOfBound()
{
    return AppError(-1000, kSource, QStringLiteral("Index out of bound"));
}

} // namespace

std::uint8_t ClsFrame::At(std::size_t offset) const
{
    if (offset >= data_.size())
        throw AppError::indexOutOfRange(kSource);
    return data_[offset];
}

std::uint32_t ClsFrame::U32At(std::size_t offset) const
{
    // Assembled unsigned, so a top byte of 0x80 or more reads like any other.
    return std::uint32_t{At(offset)} << 24 | std::uint32_t{At(offset + 1)} << 16
        | std::uint32_t{At(offset + 2)} << 8 | std::uint32_t{At(offset + 3)};
}

std::uint32_t ClsFrame::ContentU32At(std::size_t offset) const
{
    // The size test comes first because size() - 2 is unsigned and would wrap to a huge value. In
    // a 12-byte frame, offset 6 just fits, as 6 + 4 = 10.
    if (data_.size() < 2 || offset + 4 > data_.size() - 2)
        throw AppError::indexOutOfRange(kSource);
    return U32At(offset);
}

QString ClsFrame::FormatedTS(int TSformat, int) const
{
    // Format 0 shows the phone's own stamp; any other value shows the elapsed time set with
    // setElapsedTime. The second argument is ignored.
    return TSformat == 0 ? TimeStamp() : FctStd::MsToTimeText(elapsedTime_);
}

std::vector<std::uint8_t> ClsFrame::Content() const
{
    if (data_.size() < 6)
        throw AppError::indexOutOfRange(kSource);
    return {data_.begin() + 4, data_.end() - 2};
}

std::int32_t ClsFrame::ErrorCode() const
{
    const std::uint8_t category = Category();
    if (category != 2 && category != 5 && category != 6)
        return 0;
    const std::int32_t family = At(10);
    if (family == 0)
        return 0;
    // Offset 11 tells whether offset 12 counts: family 3 with a nonzero byte there and 4 at offset
    // 12 gives 772. With a zero byte the result is 768, and offset 12 is not read.
    return At(11) != 0 ? family * 256 + At(12) : family * 256;
}

std::uint32_t ClsFrame::TimeStampValue() const
{
    // Categories 0 and 1 have no stamp; their content already starts at offset 6.
    return Category() >= 2 ? U32At(6) : 0;
}

QString ClsFrame::TimeStamp() const
{
    return QString::number(TimeStampValue());
}

std::int32_t ClsFrame::BitmapConfig() const
{
    if (SubType() != 31)
        return 0;
    const std::uint8_t category = Category();
    // The bitmap keeps its 32 bits; bit 31 makes it negative as a signed value.
    if (category == 0)
        return static_cast<std::int32_t>(ContentU32At(6));
    // These categories hold the bitmap at offset 12, so the frame needs at least 18 bytes; a
    // shorter one raises an index error.
    if (category == 2 || category == 4)
        return static_cast<std::int32_t>(ContentU32At(12));
    return 0;
}

int ClsFrame::ItemBase() const
{
    // Categories 3, 6 and 7 start their items right after the four stamp bytes at 6 to 9. The
    // default, which covers 2, 4 and 5, also skips offset 10.
    switch (Category()) {
    case 0:
    case 1: return 6;
    case 3:
    case 6:
    case 7: return 10;
    default: return 11;
    }
}

int ClsFrame::ItemCount() const
{
    // Also keeps Category() inside ItemBase from raising an error on a frame too short to have a
    // type byte.
    if (data_.size() < 6)
        return 0;
    // Signed, so that a short frame gives a negative count that is raised to 0: 10 bytes in
    // category 2 give 7 - 11 + 1 = -3. Twelve bytes in category 0 give 9 - 6 + 1 = 4.
    const int lastContent = static_cast<int>(data_.size()) - 3;
    return std::max(0, lastContent - ItemBase() + 1);
}

std::uint8_t ClsFrame::Item(int Index) const
{
    if (Index < 0 || Index >= ItemCount())
        throw IndexOutOfBound();
    return data_[static_cast<std::size_t>(ItemBase() + Index)];
}

std::int32_t ClsFrame::Length() const
{
    // The length as the frame states it; it is not compared with the number of bytes held.
    return std::int32_t{At(2)} << 8 | At(3);
}

std::uint8_t ClsFrame::CheckSum() const
{
    if (data_.size() < 2)
        throw AppError::indexOutOfRange(kSource);
    return data_[data_.size() - 2];
}

void ClsFrame::setCheckSum(std::uint8_t value)
{
    if (data_.size() < 2)
        throw AppError::indexOutOfRange(kSource);
    data_[data_.size() - 2] = value;
}

QString ClsFrame::formatToString() const
{
    static const char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(static_cast<qsizetype>(data_.size() * 3));
    for (std::size_t i = 0; i < data_.size(); ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QLatin1Char(kHex[data_[i] >> 4]);
        text += QLatin1Char(kHex[data_[i] & 0x0F]);
    }
    return text;
}

QString ClsFrame::FormatToExport() const
{
    const std::uint32_t ts = TimeStampValue();
    // The order must match the columns of TraceColumnHeader. A zero time stamp is exported as an
    // empty field.
    const QStringList fields = {
        ts != 0 ? QString::number(ts) : QString(),
        QStringLiteral("longitude"),
        QStringLiteral("latitude"),
        DefMessageType::TypeText2G5(lType(), true, false),
        DefMessageType::MessageTypeText(lType(), SubType(), true, false),
        DefMessageType::CategoryText(Category(), true),
        formatToString(),
    };
    return fields.join(QLatin1Char(';'));
}

QString ClsFrame::TraceColumnHeader() const
{
    return QStringLiteral("Timestamp;longitude;latitude;Type;Subtype;Category;Frame");
}

void ClsFrame::Save(QIODevice& file) const
{
    const auto size = static_cast<qint64>(data_.size());
    // A partial write counts as a failure too, but the bytes already written stay in the device.
    if (file.write(reinterpret_cast<const char*>(data_.data()), size) != size)
        throw AppError(-1000, kSource, file.errorString());
}

void ClsFrame::Create(std::int32_t lAId, std::int32_t lType, std::int32_t SubType, std::int32_t lCategory,
                      std::span<const std::int32_t> Content)
{
    // Rejects a value outside 0 to 255 instead of cutting it down to its low byte.
    auto byte = [](std::int32_t v) {
        if (v < 0 || v > 255)
            throw AppError::overflow(kSource);
        return static_cast<std::uint8_t>(v);
    };
    const auto c = static_cast<std::int32_t>(Content.size());
    // The length field counts type byte, subtype byte and content: three content bytes give n = 5
    // and a frame of 11 bytes.
    const std::int32_t n = c + 2;
    if (n > 0xFFFF)
        throw AppError::overflow(kSource);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n + 6));
    bytes[0] = 0x02;
    bytes[1] = byte(lAId);
    bytes[2] = static_cast<std::uint8_t>(FctStd::ShiftRight(n, 8) & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(n & 0xFF);
    // Type 5 with category 2 gives 80 + 2 = 0x52. A type above 15 overflows the byte and fails,
    // whereas category and subtype are masked to their bits.
    bytes[4] = byte(FctStd::ShiftLeft(byte(lType), 4) + (lCategory & 7));
    bytes[5] = static_cast<std::uint8_t>(SubType & 0x1F);
    for (std::int32_t i = 0; i < c; ++i)
        bytes[static_cast<std::size_t>(6 + i)] = byte(Content[static_cast<std::size_t>(i)]);
    // The checksum byte starts at 0 and is filled in through setCheckSum.
    bytes[static_cast<std::size_t>(6 + c)] = 0;
    bytes[static_cast<std::size_t>(7 + c)] = 0x03;
    // Replacing data_ last is what leaves the old frame intact when a check above throws.
    data_ = std::move(bytes);
}
