// Decoding speed of the marker record, the three GPS reports and the two WiFi reports: what the
// storage, trace and scanning services do for every frame (a new record, Decode, the time
// stamp). Display and export texts are built only when asked for, so they are measured apart.
#include "ClsMArker.h"
#include "DecodeBench.h"
#include "c2G5SCNWifi.h"
#include "cLOCCoordinates.h"
#include "cLOCNmeaMessage.h"
#include "cLOCQos.h"
#include "cRLWifi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using decodebench::Bytes;
using decodebench::DecodeFrames;
using decodebench::ExportRows;

// A received frame of application 2; information frames (category 4) start their items one
// byte later.
ClsFrame Frame(std::uint8_t type, std::uint8_t category, std::uint8_t subtype, const Bytes& items)
{
    return decodebench::ReceivedFrame(2, type, category, subtype, items);
}

// Puts a one-octet length before the text. The vector is first filled with the length, then
// everything after index 0 is overwritten: "Drive test network" has 18 characters and gives 19
// octets starting with 0x12. The length fits only up to 255 characters.
Bytes Counted(const std::string& text)
{
    Bytes out(1 + text.size(), static_cast<std::uint8_t>(text.size()));
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// 70 characters including the closing CR and LF, so Counted gives 71 octets. The two hex digits
// after the asterisk are a checksum over the characters between $ and *, and have to be recomputed
// when the sentence is edited.
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
// Already carries its length, 6, in front of the six address octets, so it goes into Join as it is
// and not through Counted.
const Bytes kBssid = {0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// The frame is built on the first call and kept until the program ends, so the reference stays
// valid and later calls cost little more than the check that it exists. The other frame functions
// here work the same way.
const ClsFrame& MarkerFrame()
{
    static const ClsFrame frame = Frame(6, 4, 2, {0x00, 0x01, 0x07, 0x49, 0x96, 0x02, 0xD2});
    return frame;
}

// The three location frames share type 9 and category 3; only the subtype separates them: 0 for
// the sentence, 1 for coordinates, 2 for quality.
const ClsFrame& CoordinatesFrame()
{
    static const ClsFrame frame = Frame(9, 3, 1, {0xB0, 0x07, 0x01, 0x7C, 0x0B, 0x1F, 0x00, 0x00, 0x80, 0x23, 0x80,
                                                  0x3A, 0x49, 0x5C, 0x07, 0x80});
    return frame;
}

const ClsFrame& NmeaFrame()
{
    static const ClsFrame frame = Frame(9, 3, 0, Join({{0x00, 0x00}, Counted(kRmc)}));
    return frame;
}

const ClsFrame& QosFrame()
{
    static const ClsFrame frame = Frame(9, 3, 2, {0x03, 0xAA, 0x88, 0x8C, 0x80, 0x0C, 0x80, 0x14, 0x80, 0x00});
    return frame;
}

const ClsFrame& RadioLinkFrame()
{
    // The address block appears twice, before the network name and at the end: 5 + 7 + 19 + 2 + 7
    // = 40 octets.
    static const ClsFrame frame = Frame(7, 3, 3, Join({{0x02, 0x01, 0x06, 0x0F, 0x05}, kBssid,
                                                       Counted("Drive test network"), {0xC8, 0x1E}, kBssid}));
    return frame;
}

const ClsFrame& ScanResultFrame()
{
    static const ClsFrame frame = Frame(5, 3, 3, Join({{0x01, 0x06, 0x0F, 0x05}, kBssid, Counted("Drive test network"), {0x03}}));
    return frame;
}

void BM_MarkerDecode(benchmark::State& state)
{
    // This loop sets no time stamp, so it times only construction, decoding and destruction of the
    // marker.
    for (auto _ : state) {
        ClsMArker marker;
        marker.Decode(MarkerFrame());
        benchmark::DoNotOptimize(marker);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarkerDecode);

void BM_CoordinatesDecode(benchmark::State& state)
{
    DecodeFrames<cLOCCoordinates>(state, CoordinatesFrame());
}
BENCHMARK(BM_CoordinatesDecode);

// A sentence frame as the trace service handles an RMC sentence: the sentence, then a
// position made from its message.
void BM_NmeaSentenceWithPosition(benchmark::State& state)
{
    // Formatted once outside the loop; inside it, only handing the finished string to both records
    // is timed.
    const QString stamp = NmeaFrame().FormatedTS(0);
    for (auto _ : state) {
        cLOCNmeaMessage sentence;
        sentence.Decode(NmeaFrame());
        sentence.setTimeStamp(stamp);
        // The position work is timed only when the decoded sentence reports type 0. A sample of
        // another type would leave just the sentence decoding in the result.
        if (sentence.frameType() == 0) {
            cLOCCoordinates position;
            position.setTimeStamp(stamp);
            // Needs the message that sentence.Decode has filled in, so it has to come after that
            // call.
            position.DecodeNMEA(sentence.Message());
            benchmark::DoNotOptimize(position);
        }
        benchmark::DoNotOptimize(sentence);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NmeaSentenceWithPosition);

void BM_QualityDecode(benchmark::State& state)
{
    DecodeFrames<cLOCQos>(state, QosFrame());
}
BENCHMARK(BM_QualityDecode);

void BM_WifiRadioLinkDecode(benchmark::State& state)
{
    DecodeFrames<cRLWifi>(state, RadioLinkFrame());
}
BENCHMARK(BM_WifiRadioLinkDecode);

void BM_WifiScanResultDecode(benchmark::State& state)
{
    DecodeFrames<c2G5SCNWifi>(state, ScanResultFrame());
}
BENCHMARK(BM_WifiScanResultDecode);

// The texts the location window shows for each position.
void BM_CoordinatesTexts(benchmark::State& state)
{
    // Decoded once, since only the text building is measured. One iteration builds five texts but
    // counts as one item, so the rate is in positions, not strings.
    cLOCCoordinates position;
    position.Decode(CoordinatesFrame());
    for (auto _ : state) {
        benchmark::DoNotOptimize(position.sLatitude());
        benchmark::DoNotOptimize(position.sLongitude());
        benchmark::DoNotOptimize(position.sLatitudeEnDegre());
        benchmark::DoNotOptimize(position.sLongitudeEnDegre());
        benchmark::DoNotOptimize(position.FormatedUTCDateTime());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoordinatesTexts);

void BM_WifiRadioLinkExportRow(benchmark::State& state)
{
    // The report is decoded and stamped once before the export is timed; the scan result below
    // follows the same pattern.
    cRLWifi report;
    report.Decode(RadioLinkFrame());
    report.setTimeStamp(QStringLiteral("1234567"));
    ExportRows(state, report);
}
BENCHMARK(BM_WifiRadioLinkExportRow);

void BM_WifiScanResultExportRow(benchmark::State& state)
{
    c2G5SCNWifi result;
    result.Decode(ScanResultFrame());
    result.setTimeStamp(QStringLiteral("1234567"));
    ExportRows(state, result);
}
BENCHMARK(BM_WifiScanResultExportRow);

} // namespace
