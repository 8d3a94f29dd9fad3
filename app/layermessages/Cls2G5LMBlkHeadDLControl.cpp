/*
 * Reads header fields whose position and presence depend on earlier octets. The two presence tests
 * decide whether a field of o(2) or o(3) is shown or replaced by the absent mark, and where the
 * message type is found.
 */
#include "Cls2G5LMBlkHeadDLControl.h"

namespace {

QString Absent() { return QStringLiteral("***"); }

} // namespace

bool Cls2G5LMBlkHeadDLControl::FirstOptionalOctet() const { return (o(1) >> 6) == 2; }
// The first test must come first, because without that octet o(2) already holds the message type.
bool Cls2G5LMBlkHeadDLControl::SecondOptionalOctet() const { return FirstOptionalOctet() && (o(2) & 0x01); }

QString Cls2G5LMBlkHeadDLControl::PayloadType() const { return Num(o(1) >> 6); }
QString Cls2G5LMBlkHeadDLControl::RRB() const { return Num((o(1) >> 4) & 3); }
// The bit is masked but not shifted, so the value is 0 or 8. RBSN and FS likewise give 0 or 128
// and 0 or 2.
QString Cls2G5LMBlkHeadDLControl::SP() const { return Num(o(1) & 0x08); }
QString Cls2G5LMBlkHeadDLControl::USF() const { return Num(o(1) & 0x07); }
QString Cls2G5LMBlkHeadDLControl::RBSN() const { return FirstOptionalOctet() ? Num(o(2) & 0x80) : Absent(); }
QString Cls2G5LMBlkHeadDLControl::RTI() const { return FirstOptionalOctet() ? Num((o(2) >> 2) & 0x1F) : Absent(); }
QString Cls2G5LMBlkHeadDLControl::FS() const { return FirstOptionalOctet() ? Num(o(2) & 0x02) : Absent(); }
QString Cls2G5LMBlkHeadDLControl::AC() const { return FirstOptionalOctet() ? Num(o(2) & 0x01) : Absent(); }
QString Cls2G5LMBlkHeadDLControl::PR() const { return SecondOptionalOctet() ? Num(o(3) >> 6) : Absent(); }
QString Cls2G5LMBlkHeadDLControl::TFI() const { return SecondOptionalOctet() ? Num(TfiNumber()) : Absent(); }
QString Cls2G5LMBlkHeadDLControl::D() const { return SecondOptionalOctet() ? Num(o(3) & 0x01) : Absent(); }

QString Cls2G5LMBlkHeadDLControl::MessageType() const
{
    // With o(1) = 0x80 and o(2) = 0x01 both optional octets are present, so the type comes from
    // o(4).
    const int typeOctet = SecondOptionalOctet() ? 4 : FirstOptionalOctet() ? 3 : 2;
    return Num((o(typeOctet) >> 2) & 0x3F);
}

void Cls2G5LMBlkHeadDLControl::WriteExportRow(ExportRowWriter& row) const
{
    StartRow(row);
    row.Gated(SecondOptionalOctet(), TfiNumber());
}
