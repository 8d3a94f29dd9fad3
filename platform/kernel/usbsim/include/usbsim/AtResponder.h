#pragma once
// The AT command interpreter behind a simulated phone's modem channel: bytes from the host go in,
// the transfers the phone sends back come out. Commands end with CR; with echo on (the default,
// ATE0/ATE1 switch it) every received byte is echoed as it arrives; replies are "\r\nOK\r\n",
// "\r\nERROR\r\n", an information line before OK for a few standard commands, or a reply the
// test scripted for a command.
#include "usbsim/Descriptors.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace usbsim {

class AtResponder {
public:
    enum class Chunking {
        Separate, // the echo of each received transfer, then each reply, in transfers of their own
        Together, // echo and reply of a command in one transfer
    };

    void setEcho(bool on);
    bool echo() const;
    void setChunking(Chunking chunking);
    // A scripted reply (sent as is) for a command, compared without case ("AT+CGSN").
    void setReply(const std::string& command, std::string reply);
    // Commands are taken (and echoed) but never answered.
    void setSilent(bool silent);

    // The host sent `data`; returns what the phone sends back, one entry per transfer.
    std::vector<Bytes> receive(const Bytes& data);
    std::vector<std::string> commands() const; // every command line received, in order

private:
    std::string answer(const std::string& line);

    mutable std::mutex mutex_;
    bool echo_ = true;
    bool silent_ = false;
    Chunking chunking_ = Chunking::Separate;
    std::string line_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> commands_;
};

Bytes bytesOf(const std::string& text);
std::string textOf(const Bytes& bytes);

} // namespace usbsim
