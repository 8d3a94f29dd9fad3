#pragma once
// The GAN layer-state report (trace type 2, subtype 9): the registration state of the GAN
// resource control, the GSM cell the phone reports to the network while on GAN, and the
// addresses of the GAN controller and of the secure gateway with the TCP port in use.
#include "ClsPlmn.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <QVarLengthArray>

#include <cstdint>

class c2G5LSGARC : public ExportableReport, public ExportRowSource {
public:
    QString ExportFileName() const override { return QStringLiteral("LS_GARC"); }
    QString TraceName() const override { return QStringLiteral("SubType29"); }
    // "NULL", "SCAN", "REGISTERED" or "DEREGISTERED", whatever the cell-valid flag.
    QString State() const;
    // The getters below read "***" while the cell-valid flag is clear; numbers in decimal.
    QString NCC() const;
    QString BCC() const;
    // NCC "." BCC.
    QString BSIC() const;
    QString BCCH() const;
    QString CellID() const;
    // The cell's PLMN; "***" for both codes until decoded, whatever the cell-valid flag.
    const ClsPlmn& PLMN() const { return fields_.plmn; }
    QString LAC() const;
    QString TCPport() const;
    // A name (address type bit 0x10: each byte a Windows-1252 character) or a numeric
    // address (each byte in decimal, joined by "."); empty until decoded.
    QString GANCAddress() const;
    QString SecureGatewayAddress() const;

    // Reads the whole report or raises the frame's index error and keeps nothing of that
    // frame. Content byte 1 = 0 ends the report after the state; an address element whose
    // length points past the end of the frame drops the frame.
    void Decode(const ClsFrame& FrameToDecode, const MobileInfo* mobileInfo = nullptr) override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // The addresses are quoted as CSV fields when they hold a separator or a quote.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    // One address element as read: its type byte and address bytes.
    struct Address {
        std::uint8_t type = 0;
        QVarLengthArray<std::uint8_t, 32> bytes;
    };

    struct Fields {
        std::uint8_t status = 0; // bit 7 cell valid, bits 1-0 state
        std::uint8_t ncc = 0;
        std::uint8_t bcc = 0;
        std::uint16_t bcch = 0;
        std::uint16_t cellId = 0;
        ClsPlmn plmn;
        std::uint16_t lac = 0;
        std::uint16_t tcpPort = 0;
        Address ganc;
        Address secureGateway;
    };

    static int DecodeAddress(const ClsFrame& frame, int lengthOffset, Address& address);
    bool CellValid() const { return (fields_.status & 0x80) != 0; }
    QLatin1StringView StateText() const;
    QString CellNumber(unsigned value) const;
    QString AddressText(const Address& address) const;

    Fields fields_;
};
