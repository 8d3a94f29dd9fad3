/*
 * Packs rows into two growing stores, one of fixed-size Row records and one of raw bytes, and
 * rebuilds a row's values from them by arrival index. AddMessage and AddMarker both go through
 * append, which copies the bytes, sets neutral numbers and returns the record for the caller to
 * complete. Byte positions are counted across all blocks in 64 bits; a record holds a 32-bit
 * offset from the start of its row block, and bytesOf adds the two. Colours and LAPDm names are
 * shared between rows by index.
 */
#include "LayerMessageRows.h"

#include "ClsLM.h"
#include "LayerMessageTexts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {
// Messages use bits 0 to 4 of the flags, so bit 7 is free to tell markers apart.
constexpr std::uint8_t kMarkerFlag = 0x80;
constexpr std::int32_t kLapdm = 3;
// Both lengths are stored in 16 bits, so append cuts longer input to 65535 bytes.
constexpr std::size_t kLongest = std::numeric_limits<std::uint16_t>::max();
} // namespace

// The members take 21 bytes and alignment rounds that to 24. The order, wide members first, avoids
// inner gaps; growth beyond the 3 spare bytes fails the assertion in append.
struct LayerMessageRows::Row {
    std::uint32_t at;            // where its bytes lie, from its row block's first row's bytes
    std::uint16_t timeLength;    // the time text (UTF-8), then
    std::uint16_t bodyLength;    // the message bytes, or a marker's text (UTF-8)
    std::uint32_t name;          // a LAPDm message: its name's index
    std::uint32_t colours;       // its entry in the palette
    std::int16_t bcch;           // -1 when the message reports none
    std::uint8_t subType;        // a marker row: its picture
    std::uint8_t channel;        // the channel code + 1 (0 for none)
    std::uint8_t flags;          // bit 0 direction, bits 1-2 modification, bits 3-4 the GAN header bits, bit 7 marker
};

// The constructor and destructor are defined here because the row blocks are arrays of Row, which
// is an incomplete type in the header and must be complete to be deleted.
LayerMessageRows::LayerMessageRows() = default;
LayerMessageRows::~LayerMessageRows() = default;

LayerMessageRows::Row& LayerMessageRows::append(QByteArrayView time, QByteArrayView body, Colours colours)
{
    static_assert(sizeof(Row) <= 24, "a row's numbers stay within 24 bytes");
    const std::size_t timeLength = std::min<std::size_t>(static_cast<std::size_t>(time.size()), kLongest);
    const std::size_t bodyLength = std::min<std::size_t>(static_cast<std::size_t>(body.size()), kLongest);
    // A row needs at most 2 x 65535 = 131070 bytes, so it fits in a fresh block of 1048576. With
    // 1048500 bytes used and 100 needed, the sum 1048600 is too large: bytesEnd_ moves on by 76 to
    // the next block's start and those 76 bytes stay unused.
    const std::size_t need = timeLength + bodyLength;
    // The bytes of one row lie in one block.
    if (bytesEnd_ % kByteBlock + need > kByteBlock)
        bytesEnd_ += kByteBlock - bytesEnd_ % kByteBlock;
    const std::size_t block = static_cast<std::size_t>(bytesEnd_ / kByteBlock);
    // bytesEnd_ passes at most one block boundary per row, so adding a single block is enough.
    if (block >= bytes_.size())
        bytes_.emplace_back(new std::uint8_t[kByteBlock]);   // left uninitialised: only what is written is touched
    std::uint8_t* out = bytes_[block].get() + bytesEnd_ % kByteBlock;
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (timeLength)
        std::memcpy(out, time.data(), timeLength);
    if (bodyLength)
        std::memcpy(out + timeLength, body.data(), bodyLength);

    // This comes after the skip to a new byte block, so the recorded start is where the first
    // row's bytes really lie and that row's offset is 0.
    if (count_ % kRowsPerBlock == 0) {
        rows_.emplace_back(new Row[kRowsPerBlock]);
        rowBlockStart_.push_back(bytesEnd_);
    }
    Row& r = rows_.back()[count_ % kRowsPerBlock];
    // The 4096 rows of a block, at 131070 bytes or less and with the unused block ends added, stay
    // far below 4 GiB, so the offset fits in 32 bits.
    r.at = static_cast<std::uint32_t>(bytesEnd_ - rowBlockStart_.back());
    r.timeLength = static_cast<std::uint16_t>(timeLength);
    r.bodyLength = static_cast<std::uint16_t>(bodyLength);
    // The record's memory is not initialised by new, so the fields a caller may leave alone get
    // their neutral values here.
    r.name = 0;
    r.colours = colourIndex(colours);
    r.bcch = -1;
    r.subType = 0;
    r.channel = 0;
    r.flags = 0;
    bytesEnd_ += need;
    ++count_;
    return r;
}

namespace {
// The time text as UTF-8: ASCII straight, anything else through the codec.
struct Utf8 {
    explicit Utf8(const QString& text)
    {
        // ASCII characters have the same single byte in UTF-8, so they can be copied one by one
        // without the codec.
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            small.resize(text.size());
            std::transform(text.begin(), text.end(), small.begin(), [](QChar c) { return static_cast<char>(c.unicode()); });
            // The view points into this object's own buffer, so it is valid only as long as the
            // object stays alive and in place.
            view = QByteArrayView(small.data(), static_cast<qsizetype>(small.size()));
        } else {
            wide = text.toUtf8();
            view = wide;
        }
    }
    std::basic_string<char> small;
    QByteArray wide;
    QByteArrayView view;
};
} // namespace

void LayerMessageRows::AddMessage(const ClsLM& message, Colours colours)
{
    const Utf8 time(message.TimeStamp());
    const std::vector<std::uint8_t>& bytes = message.MessageBytes();
    Row& r = append(time.view, QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                    colours);
    r.subType = static_cast<std::uint8_t>(message.SubType());
    // Shifting by one stores code -1 (none) as 0 in an unsigned byte; Fields takes the one off
    // again.
    r.channel = static_cast<std::uint8_t>(message.ChannelCode() + 1);
    r.bcch = static_cast<std::int16_t>(message.BcchArfcn());
    // Direction 1, modification 2, two-byte header 1 and combined names 0 pack as 1 + 4 + 8 = 13.
    // Fields unpacks with the same shifts, so the two must change together.
    r.flags = static_cast<std::uint8_t>((message.Dir() & 1) | (message.Modification() & 3) << 1
                                        | (message.GanTwoByteHeader() & 1) << 3 | (message.GanCombinedNames() & 1) << 4);
    // Other subtypes keep name index 0, which Fields does not look up for them.
    if (message.SubType() == kLapdm)
        r.name = nameIndex(message.LapdmName());
}

void LayerMessageRows::AddMarker(const QString& time, const QString& text, std::uint8_t picture, Colours colours)
{
    const QByteArray body = text.toUtf8();
    // The temporary Utf8 lives until the end of this statement, long enough for append to copy its
    // bytes.
    Row& r = append(Utf8(time).view, body, colours);
    // The subtype slot is reused for the picture, so readers must test the marker flag before
    // interpreting it.
    r.subType = picture;
    r.flags = kMarkerFlag;
}

void LayerMessageRows::Clear()
{
    // Records, bytes, palette and names refer to one another by index, so they are all emptied
    // together.
    rows_.clear();
    rowBlockStart_.clear();
    count_ = 0;
    bytes_.clear();
    bytesEnd_ = 0;
    palette_.clear();
    lastColour_ = 0;
    names_.clear();
    nameIndex_.clear();
}

const LayerMessageRows::Row& LayerMessageRows::row(std::size_t i) const
{
    // Row 5000 lies in block 1 at place 904, since 5000 - 4096 = 904.
    return rows_[i / kRowsPerBlock][i % kRowsPerBlock];
}

const std::uint8_t* LayerMessageRows::bytesOf(std::size_t i) const
{
    const std::uint64_t at = rowBlockStart_[i / kRowsPerBlock] + row(i).at;
    return bytes_[static_cast<std::size_t>(at / kByteBlock)].get() + at % kByteBlock;
}

bool LayerMessageRows::IsMarker(std::size_t i) const
{
    return row(i).flags & kMarkerFlag;
}

QString LayerMessageRows::Time(std::size_t i) const
{
    return QString::fromUtf8(reinterpret_cast<const char*>(bytesOf(i)), row(i).timeLength);
}

QString LayerMessageRows::MarkerText(std::size_t i) const
{
    const Row& r = row(i);
    if (!(r.flags & kMarkerFlag))
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(bytesOf(i)) + r.timeLength, r.bodyLength);
}

LayerMessageFields LayerMessageRows::Fields(std::size_t i) const
{
    const Row& r = row(i);
    LayerMessageFields f;
    f.SubType = r.subType;
    f.Dir = r.flags & 1;
    f.Modification = (r.flags >> 1) & 3;
    f.ChannelCode = static_cast<std::int32_t>(r.channel) - 1;
    f.BcchArfcn = r.bcch;
    f.GanTwoByteHeader = (r.flags >> 3) & 1;
    f.GanCombinedNames = (r.flags >> 4) & 1;
    // The span points straight into the byte store, just past the time text; the message bytes are
    // not copied.
    f.MessageBytes = std::span<const std::uint8_t>(bytesOf(i) + r.timeLength, r.bodyLength);
    if (r.subType == kLapdm)
        f.LapdmName = names_[r.name];
    return f;
}

std::int32_t LayerMessageRows::Data(std::size_t i) const
{
    const Row& r = row(i);
    return (r.flags & kMarkerFlag) ? 0 : r.subType + 256 * (r.flags & 1);
}

LayerMessageRows::Colours LayerMessageRows::ColoursOf(std::size_t i) const
{
    return palette_[row(i).colours];
}

std::uint8_t LayerMessageRows::MarkerPicture(std::size_t i) const
{
    const Row& r = row(i);
    return (r.flags & kMarkerFlag) ? r.subType : 0;
}

std::uint32_t LayerMessageRows::colourIndex(Colours colours)
{
    const auto same = [&](const Colours& c) { return c.fore == colours.fore && c.back == colours.back; };
    // The last used entry is tried first, which spares the search for a run of rows in the same
    // colours. The size test covers the empty palette before the first row and after Clear.
    if (lastColour_ < palette_.size() && same(palette_[lastColour_]))
        return lastColour_;
    const auto found = std::find_if(palette_.begin(), palette_.end(), same);
    if (found == palette_.end()) {
        palette_.push_back(colours);
        lastColour_ = static_cast<std::uint32_t>(palette_.size() - 1);
    } else {
        lastColour_ = static_cast<std::uint32_t>(found - palette_.begin());
    }
    return lastColour_;
}

std::uint32_t LayerMessageRows::nameIndex(const QString& name)
{
    const auto found = nameIndex_.constFind(name);
    if (found != nameIndex_.constEnd())
        return found.value();
    // The size before the push is the position the new name takes in names_, and that is the index
    // the hash and the row record keep.
    const auto index = static_cast<std::uint32_t>(names_.size());
    names_.push_back(name);
    nameIndex_.insert(name, index);
    return index;
}
