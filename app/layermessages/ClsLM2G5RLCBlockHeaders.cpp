/*
 * Decodes one frame holding a batch of RLC/MAC block headers into a list of typed headers. Decode
 * reads the record count, the base frame number and a table of record lengths, then walks the
 * records: the type byte picks the variant alternative, which decodes itself. Each header stores
 * its finished time text, so a later change of RefTS or TSformat leaves it as it was.
 */
#include "ClsLM2G5RLCBlockHeaders.h"

#include "AppError.h"
#include "FctStd.h"

#include <array>
#include <utility>

namespace {

constexpr int kHeaderTypes = static_cast<int>(std::variant_size_v<RlcMacBlockHeader>);
// The length table starts at byte 6 with one entry for each of the 11 types: 6 + 11 = 17. A new
// header type moves this too.
constexpr int kFirstRecord = 17;
constexpr double kMsPerTdmaFrame = 4.615;

template <std::size_t... I>
RlcMacBlockHeader NewHeader(int type, std::index_sequence<I...>)
{
    using Make = RlcMacBlockHeader (*)();
    static constexpr Make kMake[] = {[] { return RlcMacBlockHeader(std::in_place_index<I>); }...};
    return kMake[type]();
}

} // namespace

const RlcMacBlockHeader& ClsLM2G5RLCBlockHeaders::Item(int index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsLM2G5RLCBlockHeaders"));
    return headers_[static_cast<std::size_t>(index - 1)];
}

QString ClsLM2G5RLCBlockHeaders::HeaderTime(double frameNumber) const
{
    // With a reference of 100, frame 1100 lies 1000 frames later, which is 4615 ms.
    if (tsFormat_ == 1)
        return FctStd::MsToTimeText((frameNumber - refTS_) * kMsPerTdmaFrame);
    return QString::number(static_cast<qint64>(frameNumber));
}

std::int32_t ClsLM2G5RLCBlockHeaders::Decode(const ClsFrame& frame)
{
    try {
        frame.Item(0); // carries nothing, but must be there
        const int records = frame.Item(1);
        // Each product is a signed 32-bit value: a top octet of 0x80 or more overflows.
        const double base = double(FctStd::ShiftLeft(frame.Item(2), 24)) + FctStd::ShiftLeft(frame.Item(3), 16)
            + FctStd::ShiftLeft(frame.Item(4), 8) + frame.Item(5);
        // Entry t is the distance from the start of a type t record to the next record, its type
        // and offset bytes included.
        std::array<int, kHeaderTypes> next{};
        for (int t = 0; t < kHeaderTypes; ++t)
            next[static_cast<std::size_t>(t)] = frame.Item(6 + t);

        // Only the length table says where the next record starts.
        int p = kFirstRecord;
        for (int r = 0; r < records; ++r) {
            const int type = frame.Item(p);
            if (type >= kHeaderTypes)
                return 1;
            RlcMacBlockHeader header = NewHeader(type, std::make_index_sequence<kHeaderTypes>());
            const QString time = HeaderTime(base + frame.Item(p + 1));
            // The type and offset bytes take p and p + 1, so the header's own octets start at p +
            // 2.
            const std::int32_t result = std::visit(
                [&](auto& h) {
                    h.setTimeStamp(time);
                    return h.Decode(frame, p + 2);
                },
                header);
            if (result != 0)
                return 1;
            // Added only after a successful decode, so a failing record leaves no half-filled
            // header in the list.
            headers_.push_back(std::move(header));
            p += next[static_cast<std::size_t>(type)];
        }
    } catch (const AppError&) {
        return 1;
    }
    return 0;
}

QString ClsLM2G5RLCBlockHeaders::TraceColumnHeader() const
{
    return QStringLiteral("TimeStamp;Longitude;Latitude;Block Type;Content;TFI;BSN;BSN2");
}
