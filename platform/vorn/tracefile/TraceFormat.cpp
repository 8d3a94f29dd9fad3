/*
 * Turns a trace header and whole frames into file bytes, and reads the header back. The bytes of
 * encodeHeader come first in a file, and appendRecord adds each record behind what its buffer
 * already holds. decodeHeader takes the same fixed offsets apart again. Bad input throws VornError
 * on the writing side, but gives false and a text on the reading side.
 */
#include "tracefile/TraceFormat.h"

#include "VornError.h"

#include "Reasons.h"

#include <algorithm>

namespace vorn::tracefile {
namespace {

bool isPrintableAscii(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
}

std::int64_t readI64(const std::uint8_t* p)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // Eight 0xFF bytes come back as -1.
    const std::uint64_t v = std::uint64_t{readU32(p)} << 32 | readU32(p + 4);
    return static_cast<std::int64_t>(v);
}

QString headerReason(hfiles::Reason reason)
{
    return QString::fromLocal8Bit(hfiles::reasonText(reason));
}

} // namespace

void putI64(Bytes& out, std::int64_t v)
{
    const auto u = static_cast<std::uint64_t>(v);
    putU32(out, static_cast<std::uint32_t>(u >> 32));
    putU32(out, static_cast<std::uint32_t>(u));
}

Bytes encodeHeader(const Header& header)
{
    // Checked before toLatin1, so that each character becomes exactly one byte and the longest
    // IMEI ends at 29 + 19 = 48, the header's size.
    if (header.imei.size() > static_cast<qsizetype>(MaxImeiLength)
        || !std::all_of(header.imei.begin(), header.imei.end(), isPrintableAscii))
        throw VornError(VornError::InvalidArgument, QStringLiteral("an IMEI of a trace file holds up to 19 printable characters"));
    Bytes out(Magic.begin(), Magic.end());
    out.push_back(Version >> 8);
    out.push_back(Version & 0xFF);
    out.push_back(0);
    out.push_back(HeaderSize);
    putU32(out, header.sourceKind);
    putI64(out, header.startTime);
    putI64(out, header.endTime);
    const QByteArray imei = header.imei.toLatin1();
    out.push_back(static_cast<std::uint8_t>(imei.size()));
    out.insert(out.end(), imei.begin(), imei.end());
    // Pads the IMEI field with zeros: 15 characters end at byte 44, so four zeros follow.
    out.resize(HeaderSize, 0);
    return out;
}

void appendRecord(Bytes& out, std::int32_t elapsedMs, std::span<const std::uint8_t> frame)
{
    if (!zelo::isWholeFrame(frame))
        throw VornError(VornError::InvalidArgument, "a trace file record holds one whole frame");
    putU32(out, static_cast<std::uint32_t>(elapsedMs));
    putU32(out, static_cast<std::uint32_t>(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
}

// `header` is assigned only once every check has passed, but `headerSize` may already be
// overwritten when a later check fails.
bool decodeHeader(std::span<const std::uint8_t> bytes, Header& header, std::size_t& headerSize, QString& error)
{
    if (bytes.empty()) {
        error = headerReason(hfiles::FileIsEmpty);
        return false;
    }
    // The size test keeps the comparison inside `bytes`. Three bytes are therefore no trace file,
    // while 4 to 47 with the right magic are a truncated header.
    if (bytes.size() < Magic.size() || !std::equal(Magic.begin(), Magic.end(), bytes.begin())) {
        error = headerReason(hfiles::NotATraceFile);
        return false;
    }
    if (bytes.size() < HeaderSize) {
        error = headerReason(hfiles::TruncatedHeader) + QStringLiteral(" (%1 of %2 bytes)").arg(bytes.size()).arg(HeaderSize);
        return false;
    }
    const std::uint16_t version = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    if (version != Version) {
        error = headerReason(hfiles::UnsupportedTraceVersion) + QStringLiteral(" %1").arg(version);
        return false;
    }
    headerSize = static_cast<std::size_t>(bytes[6] << 8 | bytes[7]);
    // A larger size is accepted, and `bytes` need not reach that far.
    if (headerSize < HeaderSize) {
        error = headerReason(hfiles::BadHeaderSize) + QStringLiteral(" %1").arg(headerSize);
        return false;
    }
    const std::size_t imeiLength = bytes[28];
    // This limit also bounds the loop below: its last read is at 29 + 18 = 47, within the 48 bytes
    // checked above.
    if (imeiLength > MaxImeiLength) {
        error = headerReason(hfiles::BadImeiLength) + QStringLiteral(" %1").arg(imeiLength);
        return false;
    }
    QString imei;
    for (std::size_t i = 0; i < imeiLength; ++i) {
        const QChar c(bytes[29 + i]);
        if (!isPrintableAscii(c)) {
            error = headerReason(hfiles::BadImeiCharacter);
            return false;
        }
        imei.append(c);
    }
    header.sourceKind = readU32(&bytes[8]);
    header.startTime = readI64(&bytes[12]);
    header.endTime = readI64(&bytes[EndTimeOffset]);
    header.imei = imei;
    return true;
}

} // namespace vorn::tracefile
