#pragma once
// The MM layer-state report (trace type 2, subtype 5): mobility-management state, TMSI,
// registered PLMN and location area, periodic update timer T3212, equivalent PLMNs and,
// for phones whose protocol version is later than "4.04.00", the circuit-switched
// ciphering key Kc with its algorithm and key sequence number.
#include "ClsPlmns.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <QVariant>

#include <array>
#include <cstdint>

class ClsNASMM : public ExportableReport, public ExportRowSource {
public:
    // "***" when the ciphering-information flag is clear; else the key as 8 hexadecimal
    // octets separated by blanks (empty when the frame carried no key block).
    QString CipheringKey() const;
    // "***" when the flag is clear; else "A5/1" for algorithm 0, empty for any other value.
    QString CipheringAlgo() const;
    // "***" (text) when the flag is clear; else the key sequence number 0 to 7.
    QVariant KCSequenceNumber() const;
    QString ExportFileName() const override { return QStringLiteral("LS_MM"); }
    QString TraceName() const override { return QStringLiteral("SubType25"); }
    QString TMSI() const;
    const ClsPlmn& PLMN() const { return fields_.plmn; }
    QString LAC() const { return QString::number(fields_.lac); }
    // "Infinite" for code 0, else the code times 6 followed by " mn".
    QString T3212() const;
    QString State() const;
    const ClsPlmns& EquivalentPLMN() const { return fields_.equivalentPlmn; }

    // Reads the whole report or raises the frame's error and keeps nothing of that frame.
    // The key block is read only when the flag is set and `mobileInfo` says the phone's
    // protocol version is later than "4.04.00".
    void Decode(const ClsFrame& FrameToDecode, const MobileInfo* mobileInfo = nullptr) override;
    // The ciphering columns exist only for a phone later than "4.04.00".
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // Begins with the frame's own time-stamp number, whatever text TimeStamp holds.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo = nullptr) const override;

private:
    QLatin1StringView StateText() const;
    QLatin1StringView CipheringAlgoText() const;

    struct Fields {
        std::uint32_t frameTime = 0;
        bool ciphering = false;
        std::array<std::uint8_t, 4> tmsi{};
        ClsPlmn plmn;
        std::uint16_t lac = 0;
        std::uint8_t t3212 = 0;
        std::uint8_t state = 0;
        ClsPlmns equivalentPlmn;
        bool keyDecoded = false;
        std::array<std::uint8_t, 8> kc{};
        std::uint8_t algorithm = 0;
        std::uint8_t keySequence = 0;
    };

    Fields fields_;
};
