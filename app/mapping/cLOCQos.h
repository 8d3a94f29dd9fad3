#pragma once
// The quality of the GPS fix (location trace, subtype 2): fix mode, best signal-to-noise
// ratio, satellites in use and in view, and the three dilutions of precision.
#include "ReportMemberSet.h"

#include <QString>

#include <cstdint>

class cLOCQos : public TimedReport {
public:
    // "Unknown", "not available", "2D", "3D" for fix modes 0 to 3.
    QString sFixMode() const;
    // Whole numbers; "***" when not valid.
    QString BestSNR() const;
    QString SatInView() const;
    QString SatInUse() const;
    // The value divided by 10 (1.2 for 12, 2 for 20); "***" when not valid.
    QString PDOP() const;
    QString HDOP() const;
    QString VDOP() const;
    // The 10-byte quality report; a shorter frame raises the frame's index error and leaves
    // the object as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;

private:
    struct Dop {
        bool valid = false;
        std::int32_t tenths = 0;
    };
    static QString DopText(const Dop& dop);

    std::int32_t fixMode_ = 0;
    bool bestSNRValid_ = false;
    std::int32_t bestSNR_ = 0;
    bool satInUseValid_ = false;
    std::uint8_t satInUse_ = 0;
    bool satInViewValid_ = false;
    std::uint8_t satInView_ = 0;
    Dop pdop_, hdop_, vdop_;
};
