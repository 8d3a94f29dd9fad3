/*
 * Decodes a fixed head of 13 bytes, a list of PLMNs and, under conditions, a ciphering block
 * behind the list. Whether ciphering is read and exported depends on the MobileInfo passed in, so
 * Decode, the header and the row need the same one to fit together. The decoded fields replace the
 * old ones only after the last read. The row starts with the frame's time-stamp number, which
 * Decode stores with the other fields.
 */
#include "FctStdText.h"
#include "ClsNASMM.h"
#include "CommonTexts.h"

#include "FrameItems.h"
#include "MdlExport.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace {

const QString kCipheringVersion = QStringLiteral("4.04.00");

// Without a MobileInfo the ciphering columns are left out and the block is not read.
bool HasCipheringColumns(const MobileInfo* mobileInfo)
{
    return mobileInfo && mobileInfo->LaterProtocolVersion(kCipheringVersion);
}

// Codes without a text read "UNKNOW".
const char* const kClsNASMMStateTexts[32] = {
    "NULL", "IDLE UPDATED", "IDLE NOT UPDATED", "LOCATION UPDATE INITIATED", nullptr,
    "WAITING MM CONNECTION", "MM CONNECTION ACTIVATED", "IMSI DETACCH INITIATED", nullptr,
    "WAIT NETWORK COMMAND", "LOCATION UPDATE REJECTED", "IDLE NO ROAMING", "IDLE NO IMSI",
    "WAIT RR CONNECTION FOR LOCATION UPDATE", "WAIT RR CONNECTION FOR MM CONNECTION",
    "WAIT RR CONNECTION FOR IMSI DETACH", nullptr, "WAIT FOR REESTABLISHMENT", nullptr, nullptr,
    nullptr, nullptr, nullptr, "LAOCATION UPDATE PENDING", "IMSI DETACH PENDING"};

constexpr QLatin1StringView kInfinite("Infinite");
constexpr QLatin1StringView kMinutes(" mn");

// Starts `row` with the frame's time-stamp number, without a text of its own.
void StartWithFrameTime(std::uint32_t frameTime, ExportRowWriter& row)
{
    char digits[10];   // the most a 32-bit number takes
    // The digits are widened to UTF-16 for the view. No terminator is written, so the length must
    // come from the end pointer.
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), frameTime).ptr;
    char16_t text[std::size(digits)];
    std::copy(std::cbegin(digits), end, text);
    row.Start(QStringView(text, end - digits));
}

} // namespace

QString ClsNASMM::CipheringKey() const
{
    // There are three outcomes: not reported when the ciphering flag is off, an empty text when it
    // is on but no key was read, otherwise the key in hexadecimal.
    if (!fields_.ciphering)
        return kNotReported;
    return fields_.keyDecoded ? FctStd::HexOctets(fields_.kc) : QString();
}

QString ClsNASMM::CipheringAlgo() const
{
    if (!fields_.ciphering)
        return kNotReported;
    return CipheringAlgoText();
}

QLatin1StringView ClsNASMM::CipheringAlgoText() const
{
    // Only code 0 has a text; any other code gives an empty one.
    return fields_.algorithm == 0 ? QLatin1StringView("A5/1") : QLatin1StringView();
}

QVariant ClsNASMM::KCSequenceNumber() const
{
    if (!fields_.ciphering)
        return kNotReported;
    // The braces make the variant hold an int, so callers get a number here and a text when
    // ciphering is off.
    return int{fields_.keySequence};
}

QString ClsNASMM::TMSI() const
{
    return FctStd::HexOctets(fields_.tmsi);
}

QString ClsNASMM::T3212() const
{
    // The timer counts in steps of six minutes, so 10 reads "60 mn"; 0 means that it never
    // expires.
    if (fields_.t3212 == 0)
        return kInfinite;
    return QString::number(fields_.t3212 * 6) + kMinutes;
}

QString ClsNASMM::State() const
{
    return StateText();
}

QLatin1StringView ClsNASMM::StateText() const
{
    // The mask keeps the index within the 32 entries. The table lists codes 0 to 24 and the
    // language fills the rest with null, so those codes take the same fallback as the gaps.
    const char* text = kClsNASMMStateTexts[fields_.state & 0x1F];
    return QLatin1StringView(text ? text : "UNKNOW");
}

void ClsNASMM::Decode(const ClsFrame& FrameToDecode, const MobileInfo* mobileInfo)
{
    const ClsFrame& f = FrameToDecode;
    Fields read;
    read.frameTime = f.TimeStampValue();
    const auto head = FrameItems::Range(f, 0, 13);
    read.ciphering = (head[0] & 0x01) != 0;
    std::copy_n(head.begin() + 1, 4, read.tmsi.begin());
    int plmnOffset = 5;
    read.plmn.Decode(f, plmnOffset);
    read.lac = static_cast<std::uint16_t>(head[8] << 8 | head[9]);
    read.t3212 = head[10];
    read.state = head[11] & 0x1F;
    // The list has a variable length, so the position it returns is where the ciphering block is
    // looked for.
    const int key = read.equivalentPlmn.AddDecoded(f, 13, head[12] & 0x0F);
    // The order of the tests matters: the byte behind the list is read only when the flag and the
    // protocol version call for it, so other frames may end with the list. A zero there means that
    // no key follows.
    if (read.ciphering && HasCipheringColumns(mobileInfo) && f.Item(key) != 0) {
        // Eight key bytes and one cipher byte. In the latter, bits 3 to 5 are the algorithm and
        // bits 0 to 2 the key number: 0x0A gives algorithm 1 and number 2.
        const auto block = FrameItems::Range(f, key + 1, 9);
        std::copy_n(block.begin(), 8, read.kc.begin());
        const std::uint8_t cipher = block[8];
        read.algorithm = (cipher >> 3) & 7;
        read.keySequence = cipher & 7;
        read.keyDecoded = true;
    }
    fields_ = read;
}

QString ClsNASMM::TraceColumnHeader(const MobileInfo* mobileInfo) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    MdlExport::AddExportField(QStringLiteral("state;TMSI;MCC;MNC;LAC;T3212"), line);
    MdlExport::AddExportField(ClsPlmns::TraceColumnHeader(), line);
    // The same test decides in WriteExportRow, which keeps header and row equally wide.
    if (HasCipheringColumns(mobileInfo))
        MdlExport::AddExportField(QStringLiteral("Ciph. Key;Ciph. algo;KC number"), line);
    return line;
}

QString ClsNASMM::FormatToExport(const MobileInfo* mobileInfo) const
{
    return MdlExport::RowText(*this, mobileInfo);
}

void ClsNASMM::WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const
{
    StartWithFrameTime(fields_.frameTime, row);
    row.Field(StateText());
    row.HexField(fields_.tmsi);
    fields_.plmn.AddExportFields(row);
    row.Number(fields_.lac);
    if (fields_.t3212 == 0)
        row.Field(kInfinite);
    else
        MdlExport::AddNumberWithUnit(row, fields_.t3212 * 6, kMinutes);
    fields_.equivalentPlmn.AddExportFields(row);
    if (!HasCipheringColumns(mobileInfo))
        return;
    if (!fields_.ciphering) {
        // One placeholder for each of the three ciphering columns.
        row.Stars(3);
        return;
    }
    // The empty field holds the key's column, so the algorithm and key number stay under their own
    // headings.
    if (fields_.keyDecoded)
        row.HexField(fields_.kc);
    else
        row.Field(QLatin1StringView());
    row.Field(CipheringAlgoText());
    row.Number(fields_.keySequence);
}
