#include "ClsMobileCapabilities.h"

#include "AppError.h"
#include "ClsFrame.h"

namespace {

const QString kClsMobileCapabilitiesSource = QStringLiteral("ClsMobileCapabilities");
const QString kNotSupported = QStringLiteral("***");

constexpr std::uint8_t kBandMask = 0x1F;
constexpr std::uint8_t kClassMask = 0x1F;

// Technology byte: one flag per bit.
constexpr std::uint8_t kGprs = 0x01;
constexpr std::uint8_t kEdge = 0x02;
constexpr std::uint8_t kGan = 0x04;
constexpr std::uint8_t kDvbh = 0x08;
constexpr std::uint8_t kWifi = 0x10;

bool bitOf(std::uint32_t bits, std::int32_t n)
{
    return n >= 0 && n < 32 && (bits >> n & 1) != 0;
}

} // namespace

void ClsMobileCapabilities::Reset()
{
    declared_ = {};
    known_ = false;
}

void ClsMobileCapabilities::Declare(const Declared& declared)
{
    declared_ = declared;
    known_ = true;
}

QString ClsMobileCapabilities::MultislotClassGPRS() const
{
    return declared_.gprs ? QString::number(declared_.multislotClassGPRS) : kNotSupported;
}

QString ClsMobileCapabilities::MultislotClassEDGE() const
{
    return declared_.gprs && declared_.edge ? QString::number(declared_.multislotClassEDGE) : kNotSupported;
}

bool ClsMobileCapabilities::SoftwareFeature(std::int32_t lSoftwareFeature) const
{
    return lSoftwareFeature < 8 && bitOf(declared_.softwareFeatures, lSoftwareFeature);
}

std::int32_t ClsMobileCapabilities::SupportedSubtype(std::int32_t lType) const
{
    if (lType < 0 || lType >= TypeCount)
        throw AppError::indexOutOfRange(kClsMobileCapabilitiesSource);
    return declared_.supportedSubtypes[static_cast<std::size_t>(lType)];
}

bool ClsMobileCapabilities::Trace2G5Authorized() const
{
    for (const std::int32_t type : {0, 1, 2, 7, 9}) {
        if (SupportedSubtype(type) != 0)
            return true;
    }
    return false;
}

bool ClsMobileCapabilities::IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const
{
    if (SubType < 0 || SubType > 30)
        throw AppError::indexOutOfRange(kClsMobileCapabilitiesSource);
    return bitOf(static_cast<std::uint32_t>(SupportedSubtype(lType)), SubType);
}

bool ClsMobileCapabilities::IsBandSupported(std::int32_t Band) const
{
    return Band <= 4 && bitOf(declared_.bands, Band);
}

// A chain of sections from item 1 on (item 0, the overall length, is not used), each found
// right after the previous one: bands, technologies, multislot classes, the type records,
// software features. What a section does not carry keeps its value.
void ClsMobileCapabilities::Decode(const ClsFrame& FrameToDecode)
{
    const ClsFrame& f = FrameToDecode;
    Declared next = declared_;
    int i = 1;

    // Bands: L, the band byte; further bytes of the section are skipped.
    next.bands = f.Item(i + 1) & kBandMask;
    i += 1 + f.Item(i);

    // Technologies: EDGE counts only on a GPRS phone; WiFi is the fifth technology bit.
    const std::uint8_t technologies = f.Item(i + 1);
    next.gprs = (technologies & kGprs) != 0;
    if (next.gprs)
        next.edge = (technologies & kEdge) != 0;
    next.gan = (technologies & kGan) != 0;
    next.dvbh = (technologies & kDvbh) != 0;
    next.wifi = (technologies & kWifi) != 0;
    i += 1 + f.Item(i);

    // Multislot classes: L, the GPRS class, the EDGE class, each read only when it applies.
    if (next.gprs) {
        next.multislotClassGPRS = f.Item(i + 1) & kClassMask;
        if (next.edge)
            next.multislotClassEDGE = f.Item(i + 2) & kClassMask;
    }
    i += 1 + f.Item(i);

    // Type records: N, then per record R, the type (low 4 bits) and its bitmap, most
    // significant byte first, kept unsigned so that bit 31 (subtype 31) is usable.
    const int records = f.Item(i++);
    for (int r = 0; r < records; ++r) {
        const int length = f.Item(i);
        const int type = f.Item(i + 1) & 0x0F;
        if (type >= TypeCount)
            throw AppError::indexOutOfRange(kClsMobileCapabilitiesSource);
        const std::uint32_t bitmap = std::uint32_t{f.Item(i + 2)} << 24 | std::uint32_t{f.Item(i + 3)} << 16
            | std::uint32_t{f.Item(i + 4)} << 8 | f.Item(i + 5);
        next.supportedSubtypes[static_cast<std::size_t>(type)] = static_cast<std::int32_t>(bitmap);
        i += 1 + length;
    }

    // Software features: a length byte (not used), the feature byte.
    next.softwareFeatures = f.Item(i + 1);

    Declare(next);
}
