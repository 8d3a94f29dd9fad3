#pragma once
// The texts of a layer message, computed from its decoded header fields and message bytes:
// what ClsLM offers, and what the layer-message window builds for the rows it shows, searches
// or copies without keeping the record.
#include <QString>

#include <cstdint>
#include <span>

class ExportRowWriter;

// The layer-message subtypes (application 2, type 7) whose texts differ.
namespace LayerMessageSubType {
enum : std::int32_t { RadioResource = 0, RlcControl = 1, Nas = 2, Lapdm = 3, Ratscch = 5, Llc = 6, Gan = 7 };
} // namespace LayerMessageSubType

struct LayerMessageFields {
    std::int32_t SubType = 0;
    std::int32_t Dir = 0;                // 1 uplink, 0 downlink
    std::int32_t Modification = 0;       // 0 unchanged; 1 created, 2 suppressed, 3 modified
    std::int32_t ChannelCode = 0;        // -1 for subtypes 5, 6 and 7
    std::int32_t BcchArfcn = 0;          // -1 when the frame carries none
    std::int32_t GanTwoByteHeader = 0;
    std::int32_t GanCombinedNames = 0;
    std::span<const std::uint8_t> MessageBytes;
    QStringView LapdmName;               // subtype 3: the name given in arrival order
};

namespace LayerMessageTexts {

QString MessageType(const LayerMessageFields& m);
QString BCCH(const LayerMessageFields& m);
QString Channel(const LayerMessageFields& m);
QString Direction(const LayerMessageFields& m);
QString Content(const LayerMessageFields& m);
// The number of octets Content shows.
int ContentOctets(const LayerMessageFields& m);
// The export row after the time stamp and the two position fields: subtype, channel,
// direction, message type, content and BCCH.
void WriteExportFields(const LayerMessageFields& m, ExportRowWriter& row);

} // namespace LayerMessageTexts
