// ptybridge: a COM port of a serial driver on the kernel substitute, served on a Linux
// pseudo-terminal, with a simulated phone behind it.
//
//   ptybridge --driver build/release/drivers/UsbKwtCom_x64.so [--service UsbKwtCom]
//             [--phone at|loopback] [--personality acm|wmc] [--link /tmp/ttyPHONE]
//             [--control /tmp/ptybridge.sock]
//
// The first line printed is "terminal <path>", the link programs open (--link, or one in a
// private folder made for it; both are removed at the end); then one line for each event of the
// port and of the phone (the line coding, control lines and break the driver sent it). SIGINT
// or SIGTERM end the bridge: the port is closed, the phone unplugged, the driver unloaded, and
// the kernel's end-of-session check runs (anything it finds is printed and the exit status is 1).
#include "PtyBridge.h"

#include "hkernel/ComPorts.h"
#include "hkernel/Kernel.h"
#include "hkernel/Loader.h"
#include "usbsim/Phones.h"
#include "usbsim/PnpManager.h"
#include "usbsim/PnpHarness.h"
#include "usbsim/UsbHub.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// What the phone's bulk-IN FIFO holds.
constexpr std::size_t kPhoneFifoBytes = 4096;

void onSignal(int) { stopRequested = 1; }

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int usage(const char* why)
{
    std::fprintf(stderr,
                 "ptybridge: %s\n"
                 "usage: ptybridge --driver <image.so> [--service <name>] [--phone at|loopback]\n"
                 "                 [--personality acm|wmc] [--link <path>] [--control <socket path>]\n",
                 why);
    return 2;
}

struct Options {
    std::string driver, service, phone = "at", personality = "acm", link, control;
};

std::optional<Options> parse(int argc, char** argv, std::string& error)
{
    Options o;
    const std::map<std::string, std::string*> fields = {{"--driver", &o.driver},   {"--service", &o.service},
                                                        {"--phone", &o.phone},     {"--personality", &o.personality},
                                                        {"--link", &o.link},       {"--control", &o.control}};
    for (int i = 1; i < argc; ++i) {
        const auto it = fields.find(argv[i]);
        if (it == fields.end() || i + 1 >= argc) {
            error = it == fields.end() ? std::string("unknown argument ") + argv[i]
                                       : std::string(argv[i]) + " needs a value";
            return std::nullopt;
        }
        *it->second = argv[++i];
    }
    if (o.driver.empty()) {
        error = "--driver is required";
        return std::nullopt;
    }
    if (o.phone != "at" && o.phone != "loopback") {
        error = "--phone is at or loopback";
        return std::nullopt;
    }
    if (o.personality != "acm" && o.personality != "wmc") {
        error = "--personality is acm or wmc";
        return std::nullopt;
    }
    if (o.service.empty()) { // the image's name up to its architecture suffix
        std::string name = o.driver.substr(o.driver.find_last_of('/') + 1);
        name = name.substr(0, name.find('.'));
        if (const auto at = name.rfind("_x64"); at != std::string::npos)
            name.resize(at);
        o.service = name;
    }
    return o;
}

// Reports the class requests the driver sent the phone: line coding set and asked, control
// lines, break.
void watchPhone(usbsim::SimPhone& phone)
{
    for (const usbsim::LogEntry& e : phone.device().takeLog()) {
        if (e.kind != usbsim::LogEntry::Kind::Control)
            continue;
        if (e.setup.requestType == 0xA1 && e.setup.request == usbsim::cdc::kGetLineCoding)
            say("phone line coding asked");
        if (e.setup.requestType != 0x21)
            continue;
        switch (e.setup.request) {
        case usbsim::cdc::kSetLineCoding:
            if (e.data.size() >= 7) {
                const unsigned rate = e.data[0] | e.data[1] << 8 | e.data[2] << 16 | static_cast<unsigned>(e.data[3]) << 24;
                const char* stop[] = {"1", "1.5", "2"};
                say("phone line coding " + std::to_string(rate) + " " + std::to_string(e.data[6]) +
                    (e.data[5] < 5 ? "NOEMS"[e.data[5]] : '?') + (e.data[4] < 3 ? stop[e.data[4]] : "?"));
            }
            break;
        case usbsim::cdc::kSetControlLineState:
            say(std::string("phone control lines") + ((e.setup.value & 1) ? " DTR" : "") +
                ((e.setup.value & 2) ? " RTS" : "") + ((e.setup.value & 3) ? "" : " none"));
            break;
        case usbsim::cdc::kSendBreak:
            say(e.setup.value ? "phone break on" : "phone break off");
            break;
        default:
            break;
        }
    }
}

int serve(const Options& o)
{
    const hkernel::LoadResult loaded = hkernel::loadDriver(o.driver, o.service);
    if (!loaded.driver) {
        std::fprintf(stderr, "ptybridge: %s does not load (status 0x%08X) %s\n", o.driver.c_str(),
                     static_cast<unsigned>(loaded.status), loaded.message.c_str());
        return 1;
    }
    usbsim::FunctionOptions function;
    function.personality = o.personality == "wmc" ? usbsim::Personality::WmcModem : usbsim::Personality::AcmModem;
    int status = 1;
    {
        auto hub = std::make_unique<usbsim::UsbHub>();
        auto phone = std::make_unique<usbsim::SimPhone>(usbsim::PhoneOptions{.functions = {function}});
        PDEVICE_OBJECT pdo = phone->plugInto(*hub, hkernel::PhysicalDevice{"USB\\VID_1234&PID_5678\\1", std::string(usbsim::kPortsClassGuid) + "\\0000"});
        const unsigned com = hkernel::installComPort(pdo);
        usbsim::PnpHarness pnp(loaded.driver, pdo);
        const NTSTATUS added = pnp.addDevice();
        const NTSTATUS started = added == STATUS_SUCCESS ? pnp.start() : added;
        if (started == STATUS_SUCCESS) {
            // The phone's FIFO toward the host is a real one's size: full, it takes no more from
            // the host, so a program that writes without reading is held back at once.
            const auto& modem = phone->function(0);
            phone->device().limitIn(modem.bulkIn, kPhoneFifoBytes, modem.bulkOut);
            if (o.phone == "loopback") {
                const auto& f = phone->function(0);
                // An escape-coded stream comes back plain, as the phone reads it.
                phone->device().onOut(f.bulkOut, [&phone, in = f.bulkIn](const usbsim::Bytes& d) {
                    phone->device().pushIn(in, phone->escapeMode(0) ? usbsim::unescapeTransfer(d) : d);
                });
            }
            ptybridge::PtyBridge bridge("\\DosDevices\\COM" + std::to_string(com), say);
            std::string error;
            const bool created = bridge.create(o.link, o.control, error);
            if (!error.empty())
                std::fprintf(stderr, "ptybridge: %s\n", error.c_str());
            if (created) {
                say("terminal " + bridge.terminal() + " COM" + std::to_string(com));
                bridge.onTurn([&phone] { watchPhone(*phone); });
                // The phone's FIFO toward the host is emptied with each session's end: what the
                // closed port left in it would reach the next program.
                bridge.onPortClosed([&phone, in = modem.bulkIn] { phone->device().dropIn(in); });
                status = bridge.run(stopRequested);
            }
        } else {
            std::fprintf(stderr, "ptybridge: the driver did not start the phone (status 0x%08X)\n",
                         static_cast<unsigned>(started));
        }
        if (added == STATUS_SUCCESS)
            pnp.remove();
        hub->deletePdo(pdo);
        phone.reset();
        hub.reset();
    }
    hkernel::unloadDriver(loaded.driver);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<Options> options = parse(argc, argv, error);
    if (!options)
        return usage(error.c_str());
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    hkernel::Session session;
    int status = serve(*options);
    const std::string report = session.finish();
    if (!report.empty()) {
        std::fprintf(stderr, "ptybridge: the kernel was left with:\n%s\n", report.c_str());
        status = 1;
    }
    say("bridge stopped");
    return status;
}
