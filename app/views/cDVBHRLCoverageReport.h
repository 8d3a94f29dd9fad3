#pragma once
// One DVB-H coverage report (application 3, trace type 7, subtypes 0 and 1): the radio
// (frequency, RX level, C/(I+N)) and modulation parameters (guard interval, FFT mode,
// constellation, hierarchy, alpha, code rates) the receiver is on, and the FEC bit error
// rate after Reed-Solomon. Not exported.
#include "ReportMemberSet.h"

#include <QString>

#include <cstdint>

class cDVBHRLCoverageReport : public TimedReport {
public:
    // "1/32", "1/16", "1/8", "1/4".
    QString GuardInterval() const;
    // "2K", "8K", "4K"; "***" for code 3.
    QString FFTmode() const;
    // "QPSK", "16-QAM", "64-QAM"; "***" for code 3.
    QString Constellation() const;
    // "Non hierarchical", "Hierarchical"; "***" otherwise.
    QString Hierarchicalmode() const;
    // "uniform modulation" (1), "non uniform modulation" (2 and 4); "***" otherwise.
    QString Alpha() const;
    QString CodeRateHP() const;
    // The low-priority code rate of a hierarchical transmission; "***" otherwise.
    QString CodeRateLP() const;
    // "Max." for 0x1FFFFF; otherwise the rate (units of 10^-8) as a decimal number, without
    // exponent or trailing zeros: 100 gives "0.000001", 0 gives "0".
    QString FEC_BER_RS() const;
    // In kHz; "***" when the frequency is not valid.
    QString Frequency() const;
    // -n dBm; "***" when the level is not valid.
    QString RxLev() const;
    // C/(I+N) in dB with up to two decimals (1234 gives "12.34"); "***" when the level is
    // not valid.
    QString SNR() const;
    // Reads the 16 items of the report; a shorter frame raises the frame's index error and
    // leaves the report as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;

private:
    bool frequencyValid_ = false;
    bool levelValid_ = false;
    std::uint8_t rxLevel_ = 0;
    std::uint32_t frequency_ = 0;
    std::uint16_t carrierToInterference_ = 0;   // hundredths of a dB
    std::uint8_t guardInterval_ = 0;
    std::uint8_t fftMode_ = 0;
    std::uint8_t constellation_ = 0;
    std::uint8_t hierarchy_ = 0;
    std::uint8_t alpha_ = 0;
    std::uint8_t codeRateHP_ = 0;
    std::uint8_t codeRateLP_ = 0;
    std::uint32_t fecBer_ = 0;
};
