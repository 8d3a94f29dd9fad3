/*
 * Turns a four-byte channel entry into a channel number, a level and a C/I code, and renders them
 * as separate texts or as fields of an export row. Decode checks the bytes against a frame and
 * passes them to Read, which Cls2G5RLSNR also calls directly with bytes it has checked itself. The
 * C/I code is kept raw, and both output paths take its text from the same table, so the getter and
 * the export row agree.
 */
#include "Cls2G5RLSNRArfcn.h"

#include "FctStd.h"
#include "FrameItems.h"
#include "MdlExport.h"

#include <array>

namespace {

// C/I in dB by raw code: a fixed scale, so the decimal comma does not follow the locale.
// Code 43 reads "3,2", the one step where the scale does not rise; it is kept as it always read,
// so that exported files stay comparable.
constexpr const char* kSNRTexts[256] = {
    /*   0 */ "<-5", "<-5", "<-5", "<-5", "<-5", "<-5", "<-5", "<-5",
    /*   8 */ "<-5", "-5", "-4,9", "-4,4", "-3,9", "-3,5", "-3,1", "-2,7",
    /*  16 */ "-2,3", "-2", "-1,7", "-1,4", "-1,1", "-0,9", "-0,6", "-0,4",
    /*  24 */ "-0,2", "0,1", "0,3", "0,5", "0,7", "0,9", "1,1", "1,25",
    /*  32 */ "1,42", "1,59", "1,75", "1,91", "2,06", "2,21", "2,35", "2,5",
    /*  40 */ "2,64", "2,77", "2,9", "3,2", "3,16", "3,28", "3,39", "3,51",
    /*  48 */ "3,62", "3,74", "3,85", "3,95", "4,06", "4,16", "4,26", "4,37",
    /*  56 */ "4,46", "4,56", "4,65", "4,75", "4,84", "4,93", "5,02", "5,1",
    /*  64 */ "5,19", "5,27", "5,36", "5,44", "5,52", "5,6", "5,68", "5,76",
    /*  72 */ "5,83", "5,9", "5,98", "6,05", "6,12", "6,19", "6,26", "6,32",
    /*  80 */ "6,39", "6,46", "6,52", "6,58", "6,65", "6,71", "6,78", "6,84",
    /*  88 */ "6,91", "6,98", "7,05", "7,12", "7,2", "7,27", "7,35", "7,42",
    /*  96 */ "7,5", "7,58", "7,65", "7,72", "7,8", "7,87", "7,93", "7,99",
    /* 104 */ "8,05", "8,11", "8,17", "8,23", "8,28", "8,33", "8,39", "8,42",
    /* 112 */ "8,5", "8,55", "8,6", "8,65", "8,7", "8,75", "8,8", "8,85",
    /* 120 */ "8,9", "8,95", "9,01", "9,06", "9,11", "9,16", "9,21", "9,26",
    /* 128 */ "9,31", "9,36", "9,4", "9,46", "9,5", "9,55", "9,6", "9,65",
    /* 136 */ "9,7", "9,75", "9,79", "9,84", "9,89", "9,94", "9,99", "10,04",
    /* 144 */ "10,09", "10,14", "10,19", "10,24", "10,29", "10,34", "10,39", "10,44",
    /* 152 */ "10,49", "10,54", "10,59", "10,64", "10,69", "10,74", "10,79", "10,84",
    /* 160 */ "10,88", "10,93", "10,98", "11,02", "11,07", "11,11", "11,16", "11,2",
    /* 168 */ "11,24", "11,28", "11,33", "11,37", "11,41", "11,45", "11,5", "11,54",
    /* 176 */ "11,58", "11,62", "11,66", "11,7", "11,75", "11,79", "11,83", "11,89",
    /* 184 */ "11,92", "11,96", "12", "12,05", "12,09", "12,13", "12,18", "12,22",
    /* 192 */ "12,27", "12,31", "12,35", "12,4", "12,44", "12,49", "12,53", "12,58",
    /* 200 */ "12,64", "12,67", "12,72", "12,76", "12,81", "12,86", "12,91", "12,96",
    /* 208 */ "13,01", "13,06", "13,11", "13,17", "13,22", "13,27", "13,33", "13,38",
    /* 216 */ "13,44", "13,5", "13,56", "13,62", "13,68", "13,74", "13,81", "13,87",
    /* 224 */ "13,93", "14", "14,07", "14,14", "14,21", "14,27", "14,35", "14,42",
    /* 232 */ "14,5", "14,58", "14,66", "14,75", "14,84", "14,94", "15,06", "15,2",
    /* 240 */ "15,4", "15,67", "15,96", "16,2", "16,45", "16,75", "17,08", "17,54",
    /* 248 */ "18,12", "18,8", "19,99", "20", ">20", ">20", ">20", ">20",
};

// Built once, then handed out as shared copies.
const QString& SNRText(std::uint8_t code)
{
    // The lambda runs once, on the first call, and the language guards that initialisation against
    // concurrent callers. The array lives until the program ends, so a reference to an element
    // stays valid.
    static const std::array<QString, 256> texts = [] {
        std::array<QString, 256> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = QString::fromLatin1(kSNRTexts[i]);
        return t;
    }();
    // No range check is needed: a std::uint8_t cannot exceed 255 and the array has 256 elements.
    return texts[code];
}

} // namespace

QString Cls2G5RLSNRArfcn::ARFCN() const
{
    return QString::number(arfcn_);
}

QString Cls2G5RLSNRArfcn::RxLev() const
{
    // A stored level of 40 reads "-70". AddExportFields subtracts the same 110, so the two must
    // change together.
    return QString::number(level_ - 110);
}

QString Cls2G5RLSNRArfcn::SNR() const
{
    return SNRText(ciCode_);
}

void Cls2G5RLSNRArfcn::Decode(const ClsFrame& frame, std::int32_t lOffset)
{
    // The whole entry is checked before any field changes, so a short frame leaves it as it was.
    Read(FrameItems::Range(frame, lOffset, kSize));
}

// The span's size is not checked here and must be at least four bytes. It may be longer:
// Cls2G5RLSNR passes everything from this entry to the end of its range, and the excess is
// ignored.
void Cls2G5RLSNRArfcn::Read(std::span<const std::uint8_t> entry)
{
    // The low two bits of the first byte are the top of a 10-bit number, 0 to 1023: bytes 0x02
    // 0x10 give 2 * 256 + 16 = 528.
    arfcn_ = (entry[0] & 3) << 8 | entry[1];
    level_ = FctStd::SignedByte(entry[2]);
    ciCode_ = entry[3];
}

QString Cls2G5RLSNRArfcn::FormatToExport() const
{
    return MdlExport::JoinedFields(*this);
}

void Cls2G5RLSNRArfcn::AddExportFields(ExportRowWriter& row) const
{
    row.Number(arfcn_);
    row.Number(level_ - 110);
    // Takes the literal straight from the table, without going through a QString; code 25 gives
    // "0,1".
    row.Field(QLatin1StringView(kSNRTexts[ciCode_]));
}
