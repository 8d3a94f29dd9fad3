/*
 * Decodes a fixed head of 22 bytes followed by a list of PLMNs, and shows the result as texts or
 * as one export row. The status byte is stored packed, and small private helpers unpack it for
 * both the public texts and the export, so the two cannot differ. Decode fills a fresh Fields and
 * assigns it to the member only after the last read.
 */
#include "FctStdText.h"
#include "ClsNASGMM.h"

#include "FrameItems.h"
#include "MdlExport.h"

#include <QLocale>

#include <algorithm>

namespace {

// Indexed with the low three bits of the status byte, so the eight texts cover every possible
// code.
const char* const kStateTexts[8] = {"NULL", "DEREGISTERED", "REGISTERED INITIATED", "REGISTERED",
                                    "DEREGISTERED INITIATED", "RAU INITIATED", "SERVICE REQUEST INITIATED",
                                    "UNKNOWN"};

// Reads two bytes, high byte first: 0x0E 0x10 gives 3600. The caller must have checked the range.
std::uint16_t Word(std::span<const std::uint8_t> items, int offset)
{
    return static_cast<std::uint16_t>(items[static_cast<std::size_t>(offset)] << 8
                                      | items[static_cast<std::size_t>(offset) + 1]);
}

// Minutes as the general number format writes them: up to 15 significant digits, no
// trailing zeros, the locale's decimal mark and no digit grouping.
QString Minutes(std::uint16_t seconds)
{
    // Dividing by 60.0 keeps the fraction: 3240 seconds give 54, and 90 give one and a half.
    return FctStd::NumberLocale().toString(seconds / 60.0, 'g', 15) + QStringLiteral(" mn");
}

constexpr QLatin1StringView kSeconds(" s");

} // namespace

QString ClsNASGMM::NMO() const
{
    if (!NmoValid())
        return QStringLiteral("***");
    return QString::number(NmoNumber());
}

QString ClsNASGMM::Connect() const
{
    return ConnectText();
}

QString ClsNASGMM::State() const
{
    return StateText();
}

QString ClsNASGMM::pTMSI() const
{
    return FctStd::HexOctets(fields_.ptmsi);
}

QString ClsNASGMM::TLLI() const
{
    return FctStd::HexOctets(fields_.tlli);
}

bool ClsNASGMM::NmoValid() const
{
    return (fields_.status & 0x80) != 0;
}

int ClsNASGMM::NmoNumber() const
{
    // The two-bit code 0 to 3 stands for modes 1 to 4. Status 0xB3 has bit 7 set (valid), code 1
    // in bits 5 and 6 (mode 2), bit 4 set (connected) and state 3, "REGISTERED".
    return ((fields_.status >> 5) & 3) + 1;
}

QLatin1StringView ClsNASGMM::ConnectText() const
{
    return QLatin1StringView((fields_.status & 0x10) ? "YES" : "NO");
}

QLatin1StringView ClsNASGMM::StateText() const
{
    return QLatin1StringView(kStateTexts[fields_.status & 7]);
}

QString ClsNASGMM::T3314() const
{
    return QString::number(fields_.t3314) + kSeconds;
}

QString ClsNASGMM::T3312() const
{
    return Minutes(fields_.t3312);
}

QString ClsNASGMM::T3302() const
{
    return Minutes(fields_.t3302);
}

void ClsNASGMM::Decode(const ClsFrame& FrameToDecode, const MobileInfo*)
{
    const ClsFrame& f = FrameToDecode;
    Fields read;
    // Checks the whole head at once, so the fixed positions below need no checks of their own.
    const auto head = FrameItems::Range(f, 0, 22);
    read.status = head[0];
    std::copy_n(head.begin() + 1, 4, read.ptmsi.begin());
    std::copy_n(head.begin() + 5, 4, read.tlli.begin());
    int plmnOffset = 9;
    read.plmn.Decode(f, plmnOffset);
    read.lac = Word(head, 12);
    read.rac = head[14];
    read.t3314 = Word(head, 15);
    read.t3302 = Word(head, 17);
    read.t3312 = Word(head, 19);
    // The low four bits of byte 21 give the number of PLMNs, at most 15, and the list starts right
    // after the head. A list that is too short in the frame must fail here, before the assignment
    // below.
    read.equivalentPlmn.AddDecoded(f, 22, head[21] & 0x0F);
    fields_ = read;
}

QString ClsNASGMM::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    // The string holds its own separators and stands for eleven columns. WriteExportRow must write
    // its fields in the same order; the single PLMN call there fills MCC and MNC.
    MdlExport::AddExportField(QStringLiteral("state;Connect;NMO;P-TMSI;TLLI;MCC;MNC;RAC;T3312;T3302;T3314"), line);
    MdlExport::AddExportField(ClsPlmns::TraceColumnHeader(), line);
    return line;
}

QString ClsNASGMM::FormatToExport(const MobileInfo* mobileInfo) const
{
    return MdlExport::RowText(*this, mobileInfo);
}

void ClsNASGMM::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    row.Field(StateText());
    row.Field(ConnectText());
    row.Gated(NmoValid(), NmoNumber());
    row.HexField(fields_.ptmsi);
    row.HexField(fields_.tlli);
    fields_.plmn.AddExportFields(row);
    row.Number(fields_.rac);
    // The minutes keep the locale's decimal mark, so they go out as their display text.
    row.Field(T3312());
    row.Field(T3302());
    MdlExport::AddNumberWithUnit(row, fields_.t3314, kSeconds);
    fields_.equivalentPlmn.AddExportFields(row);
}
