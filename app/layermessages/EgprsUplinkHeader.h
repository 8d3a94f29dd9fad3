#pragma once
// The fields that the three EGPRS uplink header types share. A field split over octets
// takes its least significant bits from the earlier octet.
#include "RlcMacHeaderOctets.h"

template <int HeaderType>
class EgprsUplinkHeader : public RlcMacHeaderOctets<HeaderType> {
public:
    QString TFI() const { return this->Num(TfiNumber()); }
    QString CountdownValue() const { return this->Num((this->o(1) >> 2) & 0x0F); }
    QString SI() const { return this->Num(this->o(1) & 0x02); }
    QString R() const { return this->Num(this->o(1) & 0x01); }
    QString BSN() const { return this->Num(BsnNumber()); }

protected:
    int TfiNumber() const { return (this->o(1) >> 6) + 4 * (this->o(2) & 0x07); }
    int BsnNumber() const { return (this->o(2) >> 3) + 32 * (this->o(3) & 0x3F); }
};
