// The channel list a user types for a scan ("12;3;25-45;56"): the first byte chooses the band,
// the rest is the text. The parser either succeeds, and its ranges read back as text parse to
// the same ranges, or fails with its result code and positions inside the text.
#include "FuzzSupport.h"

#include "ClsChannelSets.h"
#include "cFreqSets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::int32_t band = data[0] % cFreqSets::BandCount;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    ClsChannelSets sets;
    const std::int32_t result = sets.FormatChannelList(band, text);
    if (sets.StartDefaultIndex() < 0 || sets.StartDefaultIndex() > text.size() + 1 || sets.EndDefaultIndex() < 0
        || sets.EndDefaultIndex() > text.size() + 1)
        fuzz::fail("an error position lies outside the text");
    if (result != ClsChannelSets::Success)
        return 0;
    ClsChannelSets again;
    if (again.FormatChannelList(band, sets.ToAscii()) != ClsChannelSets::Success || !(again == sets))
        fuzz::fail("the text of a parsed channel list does not parse back to it");
    return 0;
}
