#pragma once
// The layer-3 messages of the simulated phone's procedures, built from the scenario's state:
// system information and paging of the serving cell, the RR messages of a dedicated channel,
// and the MM, CC, GMM and SM messages of location updates, calls, attach and PDP contexts.
// Each message begins with its protocol discriminator octet.
#include "BitWriter.h"
#include "ReportBytes.h"

namespace vorn::l3 {

inline constexpr std::uint8_t Rr = 0x06;
inline constexpr std::uint8_t Mm = 0x05;
inline constexpr std::uint8_t CcFromPhone = 0x03;     // transaction 0, sent by its originator
inline constexpr std::uint8_t CcToPhone = 0x83;
inline constexpr std::uint8_t Gmm = 0x08;
inline constexpr std::uint8_t SmFromPhone = 0x0A;
inline constexpr std::uint8_t SmToPhone = 0x8A;

// The location area identity of a cell: PLMN and LAC.
inline void lai(report::Writer& w, const ScenarioCell& cell)
{
    w.bytes(report::PlmnOctets).u16(cell.lac);
}

inline void tmsiIdentity(report::Writer& w, std::uint32_t tmsi)
{
    w.u8(5).u8(0xF4).u32(tmsi);
}

// A TMSI when the phone has one, else its IMSI (001 01 0123456789).
inline void mobileIdentity(report::Writer& w, std::uint32_t tmsi)
{
    if (tmsi != 0xFFFFFFFF)
        tmsiIdentity(w, tmsi);
    else
        w.u8(8).bytes({0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98});
}

// A frequency list in bit map 0 form (channels 1 to 124), 16 octets.
template <typename Channels> void bitMap0(report::Writer& w, const Channels& channels)
{
    std::array<std::uint8_t, 16> map{};
    for (const unsigned arfcn : channels) {
        if (arfcn >= 1 && arfcn <= 124)
            map[15 - (arfcn - 1) / 8] |= static_cast<std::uint8_t>(1u << ((arfcn - 1) % 8));
    }
    w.bytes(map);
}

inline void rachControl(report::Writer& w)
{
    w.u8(0xB8).u8(0x00).u8(0x00);   // 4 retransmissions, tx-integer 14, no barred access class
}

inline void cellSelection(report::Writer& w)
{
    w.u8(2 << 5 | 5).u8(0x40 | 6);  // hysteresis 4 dB, max power 5, NECI, access minimum -104 dBm
}

// No NCH, and the band indicator that reads channels 512 to 810 as DCS 1800 ones (the cell's
// are GSM 900 channels): the spare padding alone.
inline void si1RestOctets(report::Writer& w)
{
    report::BitWriter bits;
    bits.low().low();
    w.bytes(bits.padded(1));
}

// The cell's reselection parameters (as its layer-1 reports give them: reselect offset, no
// temporary offset, penalty time 20 s) and its GPRS indicator (RA colour, SI13 on the
// normal BCCH).
inline void si3RestOctets(report::Writer& w, const ScenarioCell& cell)
{
    report::BitWriter bits;
    bits.optionalLH(true, [&](report::BitWriter& b) { b.put(0, 1).put(cell.reselectOffsetCode, 6).put(0, 3).put(0, 5); });
    bits.low().low().low().low();   // power offset, SI2ter, early classmark sending, scheduling
    bits.optionalLH(true, [&](report::BitWriter& b) { b.put(cell.raColour, 3).put(0, 1); });
    bits.low().low();               // 3G early classmark sending restriction, SI2quater
    w.bytes(bits.padded(4));
}

// Every option of them absent: the spare padding alone, over their seven octets.
inline void si6RestOctets(report::Writer& w)
{
    w.bytes(report::BitWriter().padded(7));
}

inline Bytes systemInformation(unsigned type, const ScenarioState& s)
{
    const ScenarioCell& cell = s.serving;
    report::Writer w;
    switch (type) {
    case 1:
        w.u8(Rr).u8(0x19);
        bitMap0(w, std::array<unsigned, 4>{cell.arfcn, cell.trafficCarriers()[0], cell.trafficCarriers()[1], cell.trafficCarriers()[2]});
        rachControl(w);
        si1RestOctets(w);
        break;
    case 2:
        w.u8(Rr).u8(0x1A);
        bitMap0(w, s.baList);
        w.u8(0xFF);                 // every NCC permitted
        rachControl(w);
        break;
    case 3:
        w.u8(Rr).u8(0x1B).u16(cell.cellId);
        lai(w, cell);
        w.u8(0x48).u8(0x00).u8(Registration::T3212Code);   // ATT, 1 reserved AGCH block; T3212 in decihours
        w.u8(0x1F);                 // DTX, radio link timeout 64
        cellSelection(w);
        rachControl(w);
        si3RestOctets(w, cell);
        break;
    case 4:
        w.u8(Rr).u8(0x1C);
        lai(w, cell);
        cellSelection(w);
        rachControl(w);
        break;
    case 5:
        w.u8(Rr).u8(0x1D);
        bitMap0(w, s.baList);
        break;
    case 6:
        w.u8(Rr).u8(0x1E).u16(cell.cellId);
        lai(w, cell);
        w.u8(0x1F).u8(0xFF);
        si6RestOctets(w);
        break;
    default:                        // 13: the GPRS parameters in its rest octets, which fill
                                    // their 20 octets with the spare padding 0x2B
        w.u8(Rr).u8(0x00).bytes({0x90, 0x00, 0x18, 0x5A, 0x6F, 0xC9, 0xF0});
        for (int i = 7; i < 20; ++i)
            w.u8(0x2B);
        break;
    }
    return w.take();
}

inline Bytes pagingRequest(std::uint32_t tmsi)
{
    report::Writer w;
    w.u8(Rr).u8(0x21).u8(0x00);
    tmsiIdentity(w, tmsi);
    return w.take();
}

// The access burst: establishment cause and random reference in one octet.
inline Bytes channelRequest(std::uint8_t cause, const ScenarioState& s)
{
    return {static_cast<std::uint8_t>(cause | (s.step & 0x1F))};
}

// A dedicated channel description: channel type and timeslot, TSC, then the carrier or the
// hopping parameters.
inline void channelDescription(report::Writer& w, const ScenarioState& s)
{
    const DedicatedChannel& c = s.channel;
    const unsigned tsc = s.serving.bsic & 0x07;
    const unsigned type = c.traffic ? 0x01 : 0x08 | (c.channelType & 0x07);
    w.u8(type << 3 | c.timeslot);
    if (c.hopping)
        w.u8(tsc << 5 | 0x10 | c.maio >> 2).u8((c.maio & 0x03) << 6 | c.hsn);
    else
        w.arfcn(c.arfcn, tsc << 5);
}

// The assignment after a channel request: the SDCCH of the dedicated channel, or for a packet
// access the serving cell's packet data channel (timeslot 3 of its first traffic carrier).
inline Bytes immediateAssignment(const ScenarioState& s, std::uint8_t requestCause, bool packet)
{
    report::Writer w;
    w.u8(Rr).u8(0x3F).u8(packet ? 0x10 : 0x00);
    if (packet)
        w.u8(0x01 << 3 | 3).arfcn(s.serving.trafficCarriers()[0], (s.serving.bsic & 0x07u) << 5);
    else
        channelDescription(w, s);
    w.bytes(channelRequest(requestCause, s)).u16(static_cast<unsigned>(s.step & 0xFFFF));   // request reference
    w.u8(s.timingAdvance).u8(0);    // no mobile allocation
    return w.take();
}

inline Bytes rrMessage(std::uint8_t type, std::initializer_list<std::uint8_t> body = {})
{
    report::Writer w;
    w.u8(Rr).u8(type).bytes(body);
    return w.take();
}

inline Bytes cipheringModeCommand()
{
    return rrMessage(0x35, {0x01});  // start ciphering with A5/1
}

inline Bytes assignmentCommand(const ScenarioState& s)
{
    report::Writer w;
    w.u8(Rr).u8(0x2E);
    channelDescription(w, s);
    w.u8(s.powerLevel).u8(0x63).u8(0x41);   // power command; channel mode: AMR full rate speech
    if (s.channel.hopping)
        w.u8(0x72).u8(1).u8(0x07);          // mobile allocation: the cell's three traffic carriers
    return w.take();
}

inline Bytes handoverCommand(const ScenarioState& s)
{
    report::Writer w;
    w.u8(Rr).u8(0x2B);
    w.arfcn(s.serving.arfcn, static_cast<unsigned>(s.serving.bsic) << 2);   // cell description
    channelDescription(w, s);
    w.u8(static_cast<unsigned>(s.step & 0xFF)).u8(s.powerLevel);           // reference, power
    return w.take();
}

// The measurement results of the SACCH period: serving levels and qualities, then the six
// neighbours with their level, their position in the BA list and their BSIC.
inline Bytes measurementReport(const ScenarioState& s)
{
    report::BitWriter bits;
    const DedicatedChannel& c = s.channel;
    bits.put(0, 1);                                     // BA-USED
    bits.put(c.dtx ? 1 : 0, 1);
    bits.put(report::levelCode(c.rxLevelFullDbm), 6);
    bits.put(0, 1);                                     // 3G-BA-USED
    bits.put(0, 1);                                     // MEAS-VALID: valid
    bits.put(report::levelCode(c.rxLevelSubDbm), 6);
    bits.put(0, 1);
    bits.put(c.rxQualFull, 3);
    bits.put(c.rxQualSub, 3);
    bits.put(static_cast<unsigned>(s.neighbours.size()), 3);
    for (const ScenarioCell& cell : s.neighbours) {
        const auto at = std::find(s.baList.begin(), s.baList.end(), cell.arfcn);
        bits.put(cell.rxLevelCode(), 6);
        bits.put(static_cast<unsigned>(at - s.baList.begin()), 5);
        bits.put(cell.bsic, 6);
    }
    report::Writer w;
    w.u8(Rr).u8(0x15).bytes(bits.take());
    return w.take();
}

inline Bytes locationUpdatingRequest(const ScenarioState& s)
{
    const Registration& r = s.registration;
    const unsigned kind = r.locationUpdates == 0 ? 2 : r.lac != s.serving.lac ? 0 : 1;   // IMSI attach, normal, periodic
    report::Writer w;
    w.u8(Mm).u8(0x08).u8(static_cast<unsigned>(r.cksn) << 4 | kind);
    if (r.lac == 0xFFFE)
        w.bytes(report::PlmnOctets).u16(0xFFFE);        // no previous location area
    else
        w.bytes(report::PlmnOctets).u16(r.lac);
    w.u8(0x57);                                         // classmark 1
    mobileIdentity(w, r.tmsi);
    return w.take();
}

inline Bytes locationUpdatingAccept(const ScenarioState& s)
{
    report::Writer w;
    w.u8(Mm).u8(0x02);
    lai(w, s.serving);
    w.u8(0x17);
    tmsiIdentity(w, s.registration.tmsi);
    return w.take();
}

inline Bytes cmServiceRequest(const ScenarioState& s)
{
    report::Writer w;
    w.u8(Mm).u8(0x24).u8(static_cast<unsigned>(s.registration.cksn) << 4 | 1);   // mobile originating call
    w.u8(3).bytes({0x33, 0x19, 0xA2});                  // classmark 2
    mobileIdentity(w, s.registration.tmsi);
    return w.take();
}

inline Bytes ccMessage(std::uint8_t discriminator, std::uint8_t type, std::initializer_list<std::uint8_t> body = {})
{
    report::Writer w;
    w.u8(discriminator).u8(type).bytes(body);
    return w.take();
}

inline Bytes setup()
{
    // Speech bearer, called number 0123456 (international numbering plan).
    return ccMessage(CcFromPhone, 0x05, {0x04, 0x01, 0x60, 0x5E, 0x05, 0x81, 0x10, 0x32, 0x54, 0xF6});
}

inline void routingArea(report::Writer& w, std::uint16_t lac, std::uint8_t rac)
{
    w.bytes(report::PlmnOctets).u16(lac).u8(rac);
}

// The radio access capability of the phone, in one GSM 900 entry: power class 4, A5/1 and
// A5/3, the GPRS multislot class in use and, on an EDGE phone, the EGPRS one and 8-PSK power
// class E2; release 99 onwards.
inline void radioAccessCapability(report::Writer& w, PhoneContext& phone)
{
    const bool edge = report::hasTechnology(phone, report::TechnologyEdge);
    const PhoneSettings& classes = phone.settings();
    report::BitWriter content;
    content.put(4, 3);
    content.optional(true, [](report::BitWriter& b) { b.put(0b1010000, 7); });
    content.put(1, 1).put(0, 1).put(0, 1).put(0, 1);   // early classmark sending; no PS, VGCS, VBS
    content.optional(true, [&](report::BitWriter& b) {
        b.bit(false);                                   // no HSCSD
        b.optional(true, [&](report::BitWriter& g) { g.put(classes.gprsMultislotClass, 5).put(0, 1); });
        b.bit(false).bit(false);                        // no switch-measure values, no ECSD
        b.optional(edge, [&](report::BitWriter& e) { e.put(classes.edgeMultislotClass, 5).put(0, 1); });
        b.bit(false);                                   // no DTM
    });
    content.optional(edge, [](report::BitWriter& b) { b.put(2, 2); });
    content.put(0, 1).put(1, 1).put(0, 3);              // no COMPACT; release 99 onwards; no UMTS, CDMA 2000
    report::BitWriter bits;
    bits.put(1, 4).put(static_cast<unsigned>(content.size()), 7).bits(content).bit(false);
    const Bytes value = bits.take();
    w.u8(static_cast<unsigned>(value.size())).bytes(value);
}

inline Bytes attachRequest(const ScenarioState& s, PhoneContext& phone)
{
    const Registration& r = s.registration;
    report::Writer w;
    w.u8(Gmm).u8(0x01).u8(2).bytes({0xE5, 0xE0});      // network capability
    w.u8(static_cast<unsigned>(r.gprsCksn) << 4 | 0x03);   // combined attach
    w.u16(0x0000);                                      // DRX parameter
    mobileIdentity(w, r.ptmsi);
    routingArea(w, s.serving.lac, r.rac);
    radioAccessCapability(w, phone);
    return w.take();
}

inline Bytes attachAccept(const ScenarioState& s)
{
    const Registration& r = s.registration;
    report::Writer w;
    w.u8(Gmm).u8(0x02).u8(0x03).u8(0x49).u8(0x01);      // combined, T3312 54 min, radio priority
    routingArea(w, s.serving.lac, s.serving.rac);
    w.u8(0x18);
    tmsiIdentity(w, r.ptmsi);
    return w.take();
}

inline Bytes routingAreaUpdateRequest(const ScenarioState& s, PhoneContext& phone)
{
    const Registration& r = s.registration;
    report::Writer w;
    w.u8(Gmm).u8(0x08).u8(static_cast<unsigned>(r.gprsCksn) << 4 | 0x01);   // combined RA/LA updating
    routingArea(w, s.serving.lac, r.rac);
    radioAccessCapability(w, phone);
    return w.take();
}

inline Bytes routingAreaUpdateAccept(const ScenarioState& s)
{
    report::Writer w;
    w.u8(Gmm).u8(0x09).u8(0x01).u8(0x49);
    routingArea(w, s.serving.lac, s.serving.rac);
    w.u8(0x18);
    tmsiIdentity(w, s.registration.ptmsi);
    return w.take();
}

inline Bytes gmmMessage(std::uint8_t type)
{
    return {Gmm, type};
}

inline Bytes activatePdpContextRequest()
{
    report::Writer w;
    w.u8(SmFromPhone).u8(0x41).u8(0x05).u8(0x03);      // NSAPI 5, LLC SAPI 3
    w.u8(static_cast<unsigned>(RequiredQosOctets.size())).bytes(RequiredQosOctets);
    w.u8(2).bytes({0x01, 0x21});                        // a dynamic IPv4 address
    w.u8(0x28).u8(14).u8(8).text("internet").u8(4).text("test");
    return w.take();
}

inline Bytes activatePdpContextAccept(const ScenarioState& s)
{
    const DataSession& d = s.data;
    report::Writer w;
    w.u8(SmToPhone).u8(0x42).u8(0x03);
    w.u8(static_cast<unsigned>(d.negotiatedQos.size())).bytes(d.negotiatedQos);
    w.u8(0x01);                                         // radio priority
    w.u8(0x2B).u8(6).bytes({0x01, 0x21}).bytes(d.address);
    return w.take();
}

} // namespace vorn::l3
