#pragma once
// What the connected phone declares it can do, from its capabilities reply (application 2,
// type 4, subtype 4): the radio bands, the technologies, the GPRS and EDGE multislot classes,
// the software features and, per frame type, the bitmap of the subtypes it supports. The
// connector's send filter reads it before any application-2 frame leaves, the trace service
// to switch every supported trace on or off, the windows to enable what the phone offers.
//
// A reply is taken in whole or not at all: it is decoded into a copy of what is known and
// stored only when every section was read, so a short or malformed reply changes nothing.
#include <QString>

#include <array>
#include <cstdint>

class ClsFrame;

class ClsMobileCapabilities {
public:
    static constexpr int TypeCount = 11;   // frame types 0 to 10

    // What the phone declares.
    struct Declared {
        std::array<std::int32_t, TypeCount> supportedSubtypes{};
        bool dvbh = false;
        std::uint8_t bands = 0;   // bit n: band n (0 GSM 850, 1 GSM 900, 2 DCS 1800, 3 PCS 1900, 4 railway)
        bool gprs = false;
        bool edge = false;
        bool gan = false;
        bool wifi = false;
        std::uint8_t multislotClassGPRS = 0;
        std::uint8_t multislotClassEDGE = 0;
        std::uint8_t softwareFeatures = 0;   // bit n: software feature n
    };

    // Back to "nothing known": no band, no technology, classes and bitmaps 0.
    void Reset();
    // The GPRS class as decimal text when GPRS is supported, else "***".
    QString MultislotClassGPRS() const;
    // The EDGE class as decimal text when GPRS and EDGE are supported, else "***".
    QString MultislotClassEDGE() const;
    // Bit lSoftwareFeature of the software-feature byte (false outside 0 to 7).
    bool SoftwareFeature(std::int32_t lSoftwareFeature) const;
    bool GPRS() const { return declared_.gprs; }
    bool EDGE() const { return declared_.edge; }
    bool DVBH() const { return declared_.dvbh; }
    bool GAN() const { return declared_.gan; }
    bool WiFi() const { return declared_.wifi; }
    // The bitmap of frame type lType (0 to 10; another type is an index error). Bit 31
    // (subtype 31 declared) keeps its bit: the value is then negative.
    std::int32_t SupportedSubtype(std::int32_t lType) const;
    // True when the bitmap of any trace type 0, 1, 2, 7 or 9 is not 0.
    bool Trace2G5Authorized() const;
    // Bit SubType (0 to 30; another is an index error) of SupportedSubtype(lType).
    bool IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const;
    // Bit Band of the band bitmap (false outside 0 to 4).
    bool IsBandSupported(std::int32_t Band) const;
    // A capabilities reply or information frame; raises the frame's index error when it is
    // short, the index error for a type record outside 0 to 10, and then stores nothing.
    void Decode(const ClsFrame& FrameToDecode);

    // Takes in a whole declaration (what Decode stores); from then on the capabilities are known.
    void Declare(const Declared& declared);
    // True once a declaration has been taken in since creation or the last Reset.
    bool Known() const { return known_; }

private:
    Declared declared_;
    bool known_ = false;
};
