/*
 * Turns the byte stream a host writes into AT command lines and returns the echo and replies as
 * separate chunks of bytes. receive gathers characters up to a CR, records the line and asks
 * answer for the reply text. An unfinished line survives between calls, so a command may arrive
 * split over several writes. Settings, scripted replies and the command record share one mutex
 * with receive.
 */
#include "usbsim/AtResponder.h"

#include <algorithm>
#include <cctype>

namespace usbsim {

namespace {

std::string upper(std::string s)
{
    // toupper is undefined for negative values, so a plain char above 0x7F must pass through
    // unsigned char first.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

// Commands answered with an information line before OK.
const std::map<std::string, std::string>& informationLines()
{
    static const std::map<std::string, std::string> lines = {
        {"ATI", "Simulated phone"},   {"ATI0", "Simulated phone"}, {"AT+CGMI", "SIMULATED"},
        {"AT+CGMM", "SIMPHONE"},      {"AT+CGMR", "1.0"},          {"AT+CGSN", "350000000000018"},
        {"AT+CSQ", "+CSQ: 20,99"},    {"AT+GCAP", "+GCAP: +CGSM"},
    };
    return lines;
}

// Commands that only answer OK.
bool plainOk(const std::string& c)
{
    static const char* const ok[] = {"AT", "ATZ", "AT&F", "ATH", "ATH0", "AT&C1", "AT&D2", "ATV1", "ATQ0", "ATX4"};
    return std::find(std::begin(ok), std::end(ok), c) != std::end(ok);
}

} // namespace

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void AtResponder::setEcho(bool on)
{
    std::lock_guard lock(mutex_);
    echo_ = on;
}

bool AtResponder::echo() const
{
    std::lock_guard lock(mutex_);
    return echo_;
}

void AtResponder::setChunking(Chunking chunking)
{
    std::lock_guard lock(mutex_);
    chunking_ = chunking;
}

void AtResponder::setReply(const std::string& command, std::string reply)
{
    std::lock_guard lock(mutex_);
    // Keyed in upper case because answer looks up the upper-cased line; a second reply for the
    // same command replaces the first.
    replies_[upper(command)] = std::move(reply);
}

void AtResponder::setSilent(bool silent)
{
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

std::vector<std::string> AtResponder::commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

// Runs with mutex_ already held by receive and takes no lock itself. Scripted replies come first,
// so one set for ATE0 also keeps the echo from being switched off.
std::string AtResponder::answer(const std::string& line)
{
    const std::string c = upper(line);
    if (const auto it = replies_.find(c); it != replies_.end())
        return it->second;
    if (c == "ATE0" || c == "ATE" || c == "ATE1") {
        echo_ = c == "ATE1";
        return kOk;
    }
    if (plainOk(c))
        return kOk;
    if (const auto it = informationLines().find(c); it != informationLines().end())
        return "\r\n" + it->second + "\r\n" + kOk;
    return kError;
}

std::vector<Bytes> AtResponder::receive(const Bytes& data)
{
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    std::string echoed, pendingEcho;
    for (std::uint8_t byte : data) {
        const char c = static_cast<char>(byte);
        if (echo_)
            pendingEcho += c;
        // Only an LF at the start of a line is dropped; one inside a line becomes part of the
        // command. Its echo has already been queued.
        if (c == '\n' && line_.empty())
            continue; // the LF of a CR LF line end
        if (c != '\r') {
            line_ += c;
            continue;
        }
        std::string line;
        line.swap(line_);
        if (line.empty())
            continue;
        // Recorded as typed, before the silent check, so unanswered commands are listed too.
        commands_.push_back(line);
        if (silent_)
            continue;
        const std::string reply = answer(line); // may switch the echo for what follows
        if (chunking_ == Chunking::Together) {
            out.push_back(bytesOf(pendingEcho + reply));
        } else {
            if (!pendingEcho.empty())
                out.push_back(bytesOf(pendingEcho));
            out.push_back(bytesOf(reply));
        }
        pendingEcho.clear();
    }
    // Echo of an unfinished, empty or silenced line still goes out: "AT" without CR returns "AT"
    // now, and a later CR returns its own echo plus the reply.
    if (!pendingEcho.empty())
        out.push_back(bytesOf(pendingEcho));
    return out;
}

} // namespace usbsim
