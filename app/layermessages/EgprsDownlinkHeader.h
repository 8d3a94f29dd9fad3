#pragma once
// The fields that the three EGPRS downlink header types share. A field split over octets
// takes its least significant bits from the earlier octet.
#include "RlcMacHeaderOctets.h"

template <int HeaderType>
class EgprsDownlinkHeader : public RlcMacHeaderOctets<HeaderType> {
public:
    QString TFI() const { return this->Num(TfiNumber()); }
    QString RRBP() const { return this->Num((this->o(1) >> 5) & 3); }
    QString ESP() const { return this->Num((this->o(1) >> 3) & 3); }
    QString USF() const { return this->Num(this->o(1) & 0x07); }
    QString PR() const { return this->Num((this->o(2) >> 4) & 3); }
    QString BSN() const { return this->Num(BsnNumber()); }

protected:
    int TfiNumber() const { return (this->o(1) >> 7) + 2 * (this->o(2) & 0x0F); }
    int BsnNumber() const { return (this->o(2) >> 6) + 4 * this->o(3) + 1024 * (this->o(4) & 1); }
};
