#pragma once
// What every cell record of the layer-1 report shares: the cell-valid and BSIC-valid bits,
// NCC, BCC and the carrier (ARFCN), and the helpers that find a record's block in the frame
// and turn codes into display texts. Records keep the raw fields; texts are built when asked,
// and a value whose validity bit is clear reads "***".
#include "MdlExport.h"

#include <QString>

#include <cstdint>
#include <initializer_list>

class ClsFrame;
class MobileInfo;

class Cls2G5L1Cell {
public:
    virtual ~Cls2G5L1Cell() = default;

    // The carrier while the cell is valid.
    QString BCCH() const { return Text(BcchNumber()); }
    // While the cell and its BSIC are valid.
    QString NCC() const { return Text(NccNumber()); }
    QString BCC() const { return Text(BccNumber()); }

    // True when the phone's frames carry the PLMN of the idle and dedicated serving cells
    // (protocol versions later than "4.06.00"); false without an information object.
    static bool PlmnReported(const MobileInfo* mobileInfo);

protected:
    // A number shown while its gate is open and read "***" otherwise: what a field's text and
    // its export column are both made from.
    struct GatedNumber {
        bool shown = false;
        std::int32_t value = 0;
    };
    static const QString& Stars();
    static QString Text(GatedNumber number);
    static void Write(GatedNumber number, ExportRowWriter& row) { row.Gated(number.shown, number.value); }
    // The decimal text of `value`, or "***" when `shown` is false.
    static QString Gated(bool shown, std::int32_t value) { return Text({shown, value}); }
    // A received level code in dBm (code - 110), or "***".
    static GatedNumber LevelNumber(bool shown, int code) { return {shown, code - 110}; }
    static QString Level(bool shown, int code) { return Text(LevelNumber(shown, code)); }
    static QString YesNo(bool bit);

    GatedNumber BcchNumber() const { return {valid_, arfcn_}; }
    virtual GatedNumber NccNumber() const { return {valid_ && bsicValid_, ncc_}; }
    virtual GatedNumber BccNumber() const { return {valid_ && bsicValid_, bcc_}; }
    // BCCH, NCC and BCC, each after a ";".
    void WriteCarrierFields(ExportRowWriter& row) const;

    // First content item of neighbour record k in an idle or dedicated report: with S the
    // serving block's length (item 1) and N one neighbour record's length (item S + 2),
    // S + 3 + N * (k - 1).
    static int NeighbourStart(const ClsFrame& frame, int k);
    // First content item of the packet serving block (X + 3, with X the selection block's
    // length at item 1); `length` receives the serving block's length Y (item X + 2).
    static int PacketServingStart(const ClsFrame& frame, int& length);
    // First content item of packet neighbour record k: X + Y + 4 + N * (k - 1), N at X + Y + 3.
    static int PacketNeighbourStart(const ClsFrame& frame, int k);

    // Byte 0 of most records: bit 7 cell valid, bit 6 BSIC valid, bits 5-3 NCC, bits 2-0 BCC.
    void DecodeIdentity(std::uint8_t byte0);
    // NCC "." BCC while the cell and its BSIC are valid.
    QString BsicText() const;

    bool valid_ = false;
    bool bsicValid_ = false;
    std::uint8_t ncc_ = 0;
    std::uint8_t bcc_ = 0;
    std::uint16_t arfcn_ = 0;
};
