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
    QString BCCH() const { return Gated(valid_, arfcn_); }
    // While the cell and its BSIC are valid.
    virtual QString NCC() const { return Gated(valid_ && bsicValid_, ncc_); }
    virtual QString BCC() const { return Gated(valid_ && bsicValid_, bcc_); }

    // True when the phone's frames carry the PLMN of the idle and dedicated serving cells
    // (protocol versions later than "4.06.00"); false without an information object.
    static bool PlmnReported(const MobileInfo* mobileInfo);

protected:
    static const QString& Stars();
    // The decimal text of `value`, or "***" when `shown` is false.
    static QString Gated(bool shown, std::int32_t value);
    // A received level code in dBm (code - 110), or "***".
    static QString Level(bool shown, int code);
    static QString YesNo(bool bit);
    // Appends `count` fields of "***" to an export line.
    static void AddStars(int count, QString& line);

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
