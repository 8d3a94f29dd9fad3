#pragma once
// What the connected phone declares it can do, from its capabilities reply (application 2,
// type 4, subtype 4). The connector's send filter reads it before any application-2 frame
// leaves, the trace service to switch every supported trace on or off, the connector to know
// what to reset at a disconnection.
//
// This is the store's first form: the supported-subtype bitmaps per frame type, the DVB-H
// flag and whether a capabilities reply has been taken in at all. Decoding the reply into
// it (bands, technologies, multislot classes, software features) is the capabilities
// service's job and fills it through Declare, whole or not at all.
#include <array>
#include <cstdint>

class ClsMobileCapabilities {
public:
    static constexpr int TypeCount = 11;   // frame types 0 to 10

    // What one capabilities reply declares.
    struct Declared {
        std::array<std::int32_t, TypeCount> supportedSubtypes{};
        bool dvbh = false;
    };

    // Back to "nothing known": every bitmap 0, no technology.
    void Reset();
    // Takes in a whole capabilities reply; from then on the capabilities are known.
    void Declare(const Declared& declared);

    // True once a capabilities reply has been taken in since creation or the last Reset.
    bool Known() const { return known_; }
    bool DVBH() const { return declared_.dvbh; }
    // The bitmap of frame type lType (0 to 10; another type is an index error). Bit 31
    // (subtype 31 declared) keeps its bit: the value is then negative.
    std::int32_t SupportedSubtype(std::int32_t lType) const;
    // True when the bitmap of any trace type 0, 1, 2, 7 or 9 is not 0.
    bool Trace2G5Authorized() const;
    // Bit SubType (0 to 30) of SupportedSubtype(lType).
    bool IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const;

private:
    Declared declared_;
    bool known_ = false;
};
