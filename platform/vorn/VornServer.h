#pragma once
// The interface between the client component and the connector server. The server runs in
// the program's process for now (InProcessServer), but everything a client does or hears
// goes through this interface, so that the server could move into a process of its own.
//
// Every call names the client that makes it: a port belongs to the client that opened it,
// and no other client sees it. A failing call throws VornError; once the server has closed,
// every call fails with VornError::ServerClosed.
#include "VornTypes.h"
#include "frame/ZeloFrame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

using ClientId = std::uint64_t;

// What the server tells one client. Calls arrive synchronously, inside the server call or
// clock tick that caused them; the client queues them for its own user-interface thread.
class ServerListener {
public:
    virtual ~ServerListener() = default;
    virtual void portConnected(std::int32_t aid, const PortParam& param) = 0;
    virtual void portDisconnected(std::int32_t cause, const QString& imei, std::int32_t port) = 0;
    virtual void framesReceived(std::int32_t port) = 0;
    virtual void markersReceived(std::int32_t port) = 0;
    virtual void endOfFile(std::int32_t port) = 0;
    virtual void mobilePlugged(const QString& imei, std::int32_t kind) = 0;
    virtual void mobileUnplugged(const QString& imei, std::int32_t kind) = 0;
    virtual void serverEvent(std::int32_t type, std::int32_t code, std::int32_t port, const QString& message) = 0;
    virtual void systemError(std::int32_t type, const QString& message) = 0;
};

// One frame taken from a port's queue: live frames carry 0, trace-file frames the elapsed
// milliseconds of the file (-1 when unknown).
struct ReceivedFrame {
    Bytes frame;
    std::int32_t elapsedMs = 0;
};

// The replay control of a trace-file port.
class ReplayControl {
public:
    // Replay speed codes: "1:8", "1:4", "1:2", "1:1", "2:1", "4:1", "Max".
    static constexpr std::int32_t SlowestSpeed = 1;
    static constexpr std::int32_t NormalSpeed = 4;
    static constexpr std::int32_t MaxSpeed = 7;

    virtual ~ReplayControl() = default;
    virtual void play() = 0;
    virtual void playAsync() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void nextFrame() = 0;
    virtual std::int32_t frameCount() const = 0;
    virtual std::int32_t speed() const = 0;
    virtual void setSpeed(std::int32_t code) = 0;
    virtual std::int64_t startTime() const = 0;
    virtual std::int64_t endTime() const = 0;
    virtual std::int32_t sourceKind() const = 0;
    virtual void setCursorTime(std::int32_t ms) = 0;
    virtual QString filePath() const = 0;
    virtual void setAsyncValue(std::int32_t value) = 0;
    virtual Bytes readFrame(std::int32_t position) const = 0;
    virtual std::vector<std::int32_t> findFrames(std::uint8_t aid, std::uint8_t category, std::uint8_t type,
                                                 std::uint8_t subtype, std::int32_t first, std::int32_t last) const = 0;
};

class VornServer {
public:
    virtual ~VornServer() = default;

    // A client joins and leaves; leaving closes its ports without telling it.
    virtual ClientId attach(ServerListener& listener) = 0;
    virtual void detach(ClientId client) = 0;

    // Opens a port for application `aid` on a plugged phone (its IMEI, or "0" for the first
    // free phone) or on a trace file (any other text is a path). Connected follows.
    virtual void openPort(ClientId client, std::int32_t aid, const QString& imeiOrPath, std::int32_t parse) = 0;
    // Lets the frames of further application ids (bit n = id n) travel on the port.
    virtual void openApplications(ClientId client, std::int32_t port, std::uint32_t applicationBits) = 0;
    // Closes the port; Disconnected (cause 1) follows.
    virtual void closePort(ClientId client, std::int32_t port) = 0;
    // True while the port is open for this client (false once the server has closed).
    virtual bool isOpen(ClientId client, std::int32_t port) const = 0;
    virtual bool queueEmpty(ClientId client, std::int32_t port) = 0;
    virtual std::optional<ReceivedFrame> readFrame(ClientId client, std::int32_t port) = 0;
    // Frames `body` (type byte to last content byte) for application `aid`, hands it to the
    // phone and returns the checksum it computed.
    virtual std::uint8_t sendFrame(ClientId client, std::int32_t port, std::int32_t aid,
                                   std::span<const std::uint8_t> body) = 0;

    // The replay control of a trace-file port; valid while the port stays open.
    virtual ReplayControl& replay(ClientId client, std::int32_t port) = 0;

    // The recorder of a live port.
    virtual void startRecording(ClientId client, std::int32_t port) = 0;
    virtual void stopRecording(ClientId client, std::int32_t port) = 0;
    virtual QString recordingFileName(ClientId client, std::int32_t port) const = 0;

    // The versions of the server and of the drivers, frame and file handling it works with;
    // the client adds its own.
    virtual VornVersion version() const = 0;
    virtual std::vector<PluggedDevice> pluggedDevices() const = 0;
    // Writes the Tramell frames (application ids 4 and 5) of a trace file as a trace file.
    virtual void extractTramell(const QString& tracePath, const QString& outputPath) = 0;
    virtual std::int32_t tramellExtractionAvailable() const = 0;
};

} // namespace vorn
