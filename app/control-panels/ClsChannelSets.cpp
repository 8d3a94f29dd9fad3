/*
 * Keeps the channel ranges of one band and converts them to and from their text form.
 * FormatChannelList walks the text once as a small state machine, lets CheckChannel judge the
 * numbers and hands finished ranges to Add, so an error leaves the earlier ranges in the list.
 * While reading, it also moves the two positions that mark the current number. The lookups and
 * Remove work on the same list, by 1-based position or by text.
 */
#include "ClsChannelSets.h"

#include "AppError.h"
#include "FctStd.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// A number with more digits than any channel stops growing here: it still checks as no channel.
constexpr std::int64_t kNumberCeiling = 1'000'000'000;

std::int64_t appendDigit(std::int64_t value, QChar digit)
{
    // The product is formed in 64 bits before it is capped: even 1,000,000,000 * 10 + 9 does not
    // overflow.
    return std::min(value * 10 + (digit.unicode() - u'0'), kNumberCeiling);
}

std::int32_t checked(std::int32_t band, std::int64_t value)
{
    // The cast keeps the value because the ceiling of appendDigit lies below INT32_MAX.
    return ClsChannelSets::CheckChannel(band, static_cast<std::int32_t>(value));
}

} // namespace

const ClsChannelSet& ClsChannelSets::Item(std::int32_t index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsChannelSets"));
    return ranges_[static_cast<std::size_t>(index - 1)];
}

ClsChannelSet& ClsChannelSets::Item(std::int32_t index)
{
    // Shares the bounds check of the const overload; casting const away is legal because this
    // object is itself not const.
    return const_cast<ClsChannelSet&>(std::as_const(*this).Item(index));
}

void ClsChannelSets::Remove(const QString& text)
{
    // The text must match what ToAscii writes: "25-25" finds nothing, since that range is written
    // "25".
    const auto it = std::find_if(ranges_.begin(), ranges_.end(), [&](const ClsChannelSet& r) { return r.ToAscii() == text; });
    if (it != ranges_.end())
        ranges_.erase(it);
}

void ClsChannelSets::CLear()
{
    ranges_.clear();
    startDefaultIndex_ = 0;
    endDefaultIndex_ = 0;
}

QString ClsChannelSets::ToAscii() const
{
    QStringList texts;
    for (const ClsChannelSet& range : ranges_)
        texts << range.ToAscii();
    return texts.join(QLatin1Char(';'));
}

std::int32_t ClsChannelSets::CheckChannel(std::int32_t BandParam, std::int32_t Channel)
{
    // Added in 64 bits so that a huge channel cannot overflow; channel 600 of band 3 is looked up
    // as 1624.
    const std::int64_t channel = std::int64_t{Channel} + (BandParam == 3 ? 1024 : 0);
    const std::int32_t band = channel > INT32_MAX ? -1 : FctStd::BandOfARFCN(static_cast<std::int32_t>(channel));
    if (band == -1)
        return NotAnArfcn;
    return band == BandParam ? Success : OtherBand;
}

// States: 0 before an item, 1 in the start number, 3 just after "-", 2 in the end number.
std::int32_t ClsChannelSets::FormatChannelList(std::int32_t BandParam, const QString& StrChannelList)
{
    ranges_.clear();
    int state = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    const qsizetype length = StrChannelList.size();
    // Runs one step past the last character, so the end of the text closes the last item just as
    // ";" does.
    for (qsizetype i = 0; i <= length; ++i) {
        const bool endMark = i == length;
        const QChar c = endMark ? QChar() : StrChannelList[i];
        const bool digit = !endMark && c >= u'0' && c <= u'9';
        const bool itemEnd = endMark || c == u';';
        const auto position = static_cast<std::int32_t>(i + 1);
        switch (state) {
        case 0:
            if (digit) {
                start = appendDigit(0, c);
                // In "12;3;25-45" the number 25 gets the positions 6 and 8, then 45 gets 9 and 11.
                startDefaultIndex_ = position;
                endDefaultIndex_ = position + 1;
                state = 1;
            } else if (!itemEnd) {
                // An item end is accepted in this state, so empty text, doubled ";" and a trailing
                // ";" add no range and raise no error.
                return UnexpectedChar;
            }
            break;
        case 1:
            if (digit) {
                start = appendDigit(start, c);
                ++endDefaultIndex_;
            } else if (itemEnd || c == u'-') {
                // The start is checked as soon as it ends, while the positions still mark it and
                // not the end number.
                if (const std::int32_t code = checked(BandParam, start))
                    return code;
                if (itemEnd) {
                    Add({static_cast<std::int32_t>(start), static_cast<std::int32_t>(start)});
                    state = 0;
                } else {
                    state = 3;
                }
            } else {
                return UnexpectedChar;
            }
            break;
        case 3:
            if (!digit)
                return UnexpectedChar;
            end = appendDigit(0, c);
            startDefaultIndex_ = position;
            endDefaultIndex_ = position + 1;
            state = 2;
            break;
        default:   // 2
            if (digit) {
                end = appendDigit(end, c);
                ++endDefaultIndex_;
            } else if (itemEnd) {
                if (const std::int32_t code = checked(BandParam, start))
                    return code;
                if (const std::int32_t code = checked(BandParam, end))
                    return code;
                // Equal ends pass, so "25-25" is stored like "25"; "45-25" is refused.
                if (end < start)
                    return EndBelowStart;
                Add({static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)});
                state = 0;
            } else {
                return UnexpectedChar;
            }
            break;
        }
    }
    return Success;
}
