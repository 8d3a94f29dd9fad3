// DVB-H coverage report (application 3, type 7, subtype 0), every 960 ms, on a phone that
// declares DVB-H: the scenario's transmitter as the receiver measures it while the TV is on
// (frequency, RX level, C/(I+N) in hundredths of a dB, modulation, hierarchy, alpha, code
// rates, FEC bit error rate after Reed-Solomon). While the TV is off, or the receiver has
// lost lock, the level is not valid (and the error rate reads its maximum); with the TV off
// the frequency is not valid either.
#include "ReportBytes.h"
#include "phone/handlers/DvbhReceiver.h"

using namespace vorn;

VORN_PHONE_TABLE(DvbhCoverage)
{
    tables.addEmitter({AidDvbh, 7, 0}, 960, [](PhoneContext& phone) -> std::optional<Bytes> {
        if (!dvbh::declaresDvbh(phone))
            return std::nullopt;
        const DvbhCoverage& d = phone.scenario().dvbh;
        const bool on = dvbh::receiver(phone).tvState == 1;
        const bool level = on && d.locked;
        const double cn = std::clamp(d.levelDbm - d.noiseDbm, 0.0, 655.35);
        report::Writer w;
        w.u8(0).u8(0).u8((on ? 0x01 : 0) | (level ? 0x02 : 0));
        w.u24(d.frequencyKhz).u8(static_cast<unsigned>(std::clamp(std::lround(-d.levelDbm), 0L, 255L)));
        w.u16(static_cast<unsigned>(std::lround(cn * 100)));
        w.u8(static_cast<unsigned>(d.guardInterval << 4 | d.fftMode << 2 | d.constellation));
        w.u8(d.hierarchy).u8(d.alpha).u8(static_cast<unsigned>(d.codeRateHp << 4 | d.codeRateLp));
        w.u24(level ? d.fecBer : DvbhCoverage::FecBerMax);
        return w.take();
    });
}
