#pragma once
// The mode record of an RR layer-state report: what every mode's record answers, so that
// the RR window can read the serving cell (BSIC, BCCH, band) whatever the mode.
//
// The idle and dedicated records copy the report's validity bit; while it is clear they have
// decoded nothing and every text reads "***". The packet record decodes nothing, so its cell
// texts read "***" as well.
#include "ClsFrame.h"
#include "MdlExport.h"

#include <QString>

#include <cstdint>
#include <span>

class Cls2G5RRRecord {
public:
    virtual ~Cls2G5RRRecord() = default;

    // Reads the record's fields from content byte 1 on when `valid` is set, nothing otherwise.
    // A frame too short for the record raises the frame's index error and leaves the record
    // as it was.
    virtual void Decode(const ClsFrame& frame, bool valid) = 0;
    // Writes the record's part of the report's export row: ";" and each of its fields.
    virtual void AddExportFields(ExportRowWriter& row) const = 0;
    // The record's part of the report's export row, its fields joined by ";".
    QString FormatToExport() const { return MdlExport::JoinedFields(*this); }

    QString BSIC() const;
    QString NCC() const;
    QString BCC() const;
    QString BCCH() const;
    QString CurrentBand() const;

protected:
    // The serving cell as the idle and dedicated layouts carry it.
    struct Cell {
        bool bsicValid = false;
        std::uint8_t ncc = 0;
        std::uint8_t bcc = 0;
        std::uint8_t band = 0; // band bit set, 4 bits
        std::int32_t bcch = 0;
    };

    // The layout's bytes from content byte 0 on, `length` of them, checked once: a frame too
    // short raises its own index error.
    static std::span<const std::uint8_t> Bytes(const ClsFrame& frame, std::int32_t length);
    // Byte 1 of every layout: BSIC-valid bit, NCC and BCC.
    static void ReadBsic(std::uint8_t b, Cell& cell);
    // A 10-bit channel number from bits 1-0 of `high` and the byte after it.
    static std::int32_t Arfcn(std::uint8_t high, std::uint8_t low) { return (high & 0x03) * 256 + low; }
    // "***" while the record is not valid, else the number in decimal.
    QString Number(std::int32_t value) const;
    // Writes NCC, BCC and BCCH, the first fields of the idle and dedicated rows.
    void AddCellFields(ExportRowWriter& row) const;

    // Called by a record's Decode once every field was read, so a failed read changes nothing.
    void Commit(bool valid, const Cell& cell)
    {
        valid_ = valid;
        cell_ = cell;
    }
    bool Valid() const { return valid_; }

private:
    bool valid_ = false;
    Cell cell_;
};
