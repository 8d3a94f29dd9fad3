// NMEA sentences as the phone forwards them from its GPS receiver: each input is one sentence
// (Latin-1, as the location report keeps bytes it cannot read as ASCII). The framing is split
// into fields, and a recommended-minimum sentence gives the coordinates and their texts.
#include "FuzzSupport.h"

#include "NmeaSentence.h"
#include "cLOCCoordinates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString sentence = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<QList<QStringView>> fields = NmeaSentence::Fields(sentence)) {
        qsizetype total = 0;
        for (QStringView field : *fields)
            total += field.size();
        if (fields->isEmpty() || total > sentence.size())
            fuzz::fail("the fields of a sentence are not parts of it");
    }
    cLOCCoordinates coordinates;
    coordinates.DecodeNMEA(sentence);
    (void)coordinates.sLatitude();
    (void)coordinates.sLongitude();
    (void)coordinates.sLatitudeEnDegre();
    (void)coordinates.sLongitudeEnDegre();
    return 0;
}
