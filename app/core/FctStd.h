#pragma once
// Shared helper procedures: bit packing, number and text formats, GSM bands, paths.
#include <QString>

#include <cstdint>

namespace FctStd {

// floor(value * 2^n) as signed 32-bit for a byte value 0-255; fails with an overflow error
// for a value outside a byte or a result above 2^31 - 1.
std::int32_t ShiftLeft(std::int32_t value, std::int32_t n);
// floor(value / 2^n): an arithmetic right shift; 0 or -1 for n >= 31.
std::int32_t ShiftRight(std::int32_t value, std::int32_t n);
// A byte read as a two's-complement number, -128 to 127.
std::int16_t SignedByte(std::uint8_t b);
// Upper-case hexadecimal zero-padded to 2n digits (negative values: eight digits, two's
// complement); fails with an invalid-argument error when the text needs more than 2n digits.
QString HexPadded(std::int64_t value, int n);

QString FormatIMEI(const QString& digits);
QString MultislotClassText(int multislotClass);
// "hh:mm:ss'mmm" of an elapsed time, rounded to the millisecond ties to even; a negative
// time is written as "-" and the text of its magnitude.
QString MsToTimeText(double ms);
std::int32_t TimeTextToMs(const QString& text);

QString BandName(std::int32_t band);
QString BandListText(std::int32_t mask);
std::int32_t BandOfARFCN(std::int32_t arfcn);

// Path helpers accept both "\" and "/" as separators.
QString FolderOfPath(const QString& path);
QString FileNameOfPath(const QString& path);

// Application id of a position in an application list: 2, 3, then 4 only when the
// settings offer application id 4 (`cOptionsMAnager.AID4Supported`); -1 otherwise.
std::int32_t AIDFromIndex(std::int32_t index, bool aid4Supported);

// Rounds to the nearest integer, ties to the even neighbour, as every rounding of the program does.
double RoundHalfEven(double value);

} // namespace FctStd
