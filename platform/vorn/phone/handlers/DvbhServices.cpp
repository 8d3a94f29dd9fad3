// DVB-H services and procedures (application 3, type 8), on a phone that declares DVB-H:
//  - subtype 0: the TV: a request is answered (1, state); a command (state, 0) switches it
//    on (1) or off (0, which also stops the service playing);
//  - subtype 1: the service state: a request is answered (4, state, 2, index high, index
//    low), state 0 stopped, 1 playing, 2 buffering; a command (1, 2, index high, index low)
//    plays a service while the TV is on: it buffers for 1.5 s, then plays; (0, 0) stops it;
//  - subtype 2 request: the number of services (2, high, low);
//  - subtype 3 request (index high, index low): that service's details: a length, the
//    index, the number with its valid bit (bit 7 of the first byte), the type with its valid
//    bit, the service id and the name each after a length, the access byte.
// A command that succeeded is confirmed by an information frame with the new state.
#include "phone/handlers/DvbhReceiver.h"

#include "phone/emitters/ReportBytes.h"

using namespace vorn;
using namespace vorn::dvbh;

namespace {

constexpr std::uint8_t kServicesType = 8;
constexpr std::uint8_t kTV = 0;
constexpr std::uint8_t kServiceState = 1;
constexpr std::uint8_t kNumberOfServices = 2;
constexpr std::uint8_t kServiceDetails = 3;
constexpr std::size_t kMaxTextLength = 64;

Bytes tvItems(const Receiver& r)
{
    return counted({r.tvState});
}

Bytes serviceStateItems(const Receiver& r)
{
    return counted({r.serviceState, 2, static_cast<std::uint8_t>(r.serviceIndex >> 8), static_cast<std::uint8_t>(r.serviceIndex)});
}

Bytes details(std::uint16_t index, const DvbhService& s)
{
    report::Writer w;
    w.block([&](report::Writer& b) {
        b.u16(index).u16(0x8000 | (s.number & 0x7FFF)).u8(0x80 | (s.type & 0x7F));
        b.block([&](report::Writer& t) { t.bytes(phonevalue::text(s.id.left(kMaxTextLength))); });
        b.block([&](report::Writer& t) { t.bytes(phonevalue::text(s.name.left(kMaxTextLength))); });
        b.u8(s.access);
    });
    return w.take();
}

void setServiceState(PhoneContext& phone, std::uint8_t state, std::uint16_t index)
{
    Receiver& r = receiver(phone);
    r.serviceState = state;
    r.serviceIndex = index;
    phone.inform(AidDvbh, kServicesType, kServiceState, serviceStateItems(r));
}

void stopService(PhoneContext& phone)
{
    Receiver& r = receiver(phone);
    if (r.buffering)
        r.buffering->cancel();
    setServiceState(phone, ServiceStopped, r.serviceIndex);
}

std::int32_t tvCommand(PhoneContext& phone, const Bytes& c)
{
    if (c.size() != 2 || c[1] != 0)
        return WrongLength;
    if (c[0] > 1)
        return InvalidActionCode;
    Receiver& r = receiver(phone);
    if (c[0] == 0 && r.serviceState != ServiceStopped)
        stopService(phone);
    r.tvState = c[0];
    phone.inform(AidDvbh, kServicesType, kTV, tvItems(r));
    return 0;
}

std::int32_t playCommand(PhoneContext& phone, const Bytes& c)
{
    if (c == Bytes{0, 0}) {
        stopService(phone);
        return 0;
    }
    if (c.size() != 4 || c[0] != 1 || c[1] != 2)
        return c.size() == 4 || c.size() == 2 ? InvalidActionCode : WrongLength;
    Receiver& r = receiver(phone);
    const std::uint16_t index = static_cast<std::uint16_t>(c[2] << 8 | c[3]);
    if (r.tvState != 1)
        return InvalidActionCode;
    if (index >= phone.config().dvbhServices.size())
        return UnknownService;
    if (!r.buffering)
        r.buffering = std::make_unique<ScheduledCall>(phone.clock());
    setServiceState(phone, ServiceBuffering, index);
    r.buffering->start(BufferingMs, [&phone, index] { setServiceState(phone, ServicePlaying, index); });
    return 0;
}

} // namespace

VORN_PHONE_TABLE(DvbhServices)
{
    tables.addHandler({AidDvbh, kServicesType, kTV, zelo::Request}, dvbhOnly([](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, tvItems(receiver(phone)));
        return 0;
    }));
    tables.addHandler({AidDvbh, kServicesType, kTV, zelo::Command},
                      dvbhOnly([](PhoneContext& phone, const PhoneRequest& command) { return tvCommand(phone, command.content); }));
    tables.addHandler({AidDvbh, kServicesType, kServiceState, zelo::Request}, dvbhOnly([](PhoneContext& phone, const PhoneRequest& request) {
        phone.reply(request, serviceStateItems(receiver(phone)));
        return 0;
    }));
    tables.addHandler({AidDvbh, kServicesType, kServiceState, zelo::Command},
                      dvbhOnly([](PhoneContext& phone, const PhoneRequest& command) { return playCommand(phone, command.content); }));
    tables.addHandler({AidDvbh, kServicesType, kNumberOfServices, zelo::Request}, dvbhOnly([](PhoneContext& phone, const PhoneRequest& request) {
        const std::size_t count = phone.config().dvbhServices.size();
        phone.reply(request, counted({static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)}));
        return 0;
    }));
    tables.addHandler({AidDvbh, kServicesType, kServiceDetails, zelo::Request}, dvbhOnly([](PhoneContext& phone, const PhoneRequest& request) {
        const Bytes& c = request.content;
        if (c.size() != 2)
            return WrongLength;
        const std::uint16_t index = static_cast<std::uint16_t>(c[0] << 8 | c[1]);
        const std::vector<DvbhService>& services = phone.config().dvbhServices;
        if (index >= services.size())
            return UnknownService;
        phone.reply(request, details(index, services[index]));
        return 0;
    }));
}
