#pragma once
// The client component of the connector server: how the program opens phones and trace
// files, exchanges frames, replays, records and hears about plugged phones.
//
// Calls are synchronous and throw VornError when they fail. Events are Qt signals, queued on
// the client's (user-interface) thread: they are never delivered inside the call that caused
// them, only when the event loop runs. Several clients may be open on one server; each one
// sees the ports it opened, and every client hears about phones and the server itself.
#include "VornError.h"
#include "VornRecorder.h"
#include "VornReplay.h"
#include "VornServer.h"

#include <QObject>

#include <map>
#include <memory>
#include <set>

namespace vorn {

// The plugged devices: a count and items numbered from 1.
class VornDeviceList {
public:
    explicit VornDeviceList(std::vector<PluggedDevice> devices) : devices_(std::move(devices)) {}
    std::int32_t Count() const { return static_cast<std::int32_t>(devices_.size()); }
    // Fails with InvalidArgument outside 1 to Count().
    const PluggedDevice& Item(std::int32_t index) const;

private:
    std::vector<PluggedDevice> devices_;
};

class VornClient : public QObject, private ServerListener {
    Q_OBJECT
public:
    // A client of the program's default server.
    explicit VornClient(QObject* parent = nullptr);
    explicit VornClient(std::shared_ptr<VornServer> server, QObject* parent = nullptr);
    ~VornClient() override;

    // Opens a port for application `zeloAid` on the phone with IMEI `imeiOrPath` ("0": the
    // first free phone) or on the trace file at that path. Connected follows. The parse flag
    // is handed back in the port parameters and changes nothing else.
    void OpenPort(std::int32_t zeloAid, const QString& imeiOrPath, std::int32_t parse = 1);
    // Lets frames of further application ids (bit n = id n) travel on the port; a Connected
    // follows for each id newly opened.
    void OpenApplications(std::int32_t port, std::uint32_t applicationBits);
    // Closes the port; Disconnected with cause 1 follows.
    void ClosePort(std::int32_t port);
    // Non-zero when the port's queue holds no frame.
    std::int32_t IsQueueEmpty(std::int32_t port);
    // Takes one frame from the queue: its bytes, its length (0 when the queue was empty) and
    // its elapsed milliseconds (0 for a live phone, the file's value for a trace file).
    void ReadFrame(std::int32_t port, Bytes& frame, std::int32_t& length, std::int32_t& elapsedMs);
    // Sends `count` bytes of `bytes` (type byte to last content byte) as a frame of
    // application `aid` to the port's phone; returns the checksum the server computed.
    std::uint8_t SendFrame(std::int32_t port, std::int32_t aid, const Bytes& bytes, std::int32_t count);
    // The replay object of a trace-file port (NotATracePort for a live port).
    VornReplay& ReplayOf(std::int32_t port);
    // The recorder of a port; starting it on a trace file fails with NotALivePort.
    VornRecorder& RecorderOf(std::int32_t port);
    // The server's version information with the client's own version; Version.Server.Major
    // is the server's major version. Fails once the server is gone.
    VornVersion Version() const;
    // The server this client talks to, for a further client of the same server (the mapping
    // window's private connection).
    const std::shared_ptr<VornServer>& Server() const { return server_; }
    VornDeviceList PluggedDevices() const;
    void ExtractTramell(const QString& traceFile, const QString& outputFile);
    std::int32_t TramellExtractionAvailable() const;

signals:
    // A port of that application id is open (source kind 1 phone, 10 trace file).
    void Connected(std::int32_t zeloAid, const vorn::PortParam& pPortParam);
    // The port ended: cause 1 closed by the client, 2 the phone was unplugged.
    void Disconnected(std::int32_t Cause, const QString& IMEI, std::int32_t hSourcePort);
    // The port's queue holds frames; one event stands for all frames queued before it arrives.
    void FramesReceived(std::int32_t hSourcePort);
    // A marker information frame (application 2, type 6, subtype 2) entered a live port's queue.
    void MarquersReceived(std::int32_t hSourcePort);
    // A device came or went (sType 1: a phone); every client hears it.
    void MobilePlugged(const QString& IMEI, std::int32_t sType);
    void MobileUnplugged(const QString& IMEI, std::int32_t sType);
    // Server events (type 7: the server is closing) and system errors (7 closing, 9 replay
    // unavailable) reach every client.
    void ServerEvent(std::int32_t lEventType, std::int32_t lEventCode, std::int32_t hSourcePort, const QString& strMessage);
    void SystemError(std::int32_t lErrorType, const QString& strMessage);
    // A trace-file port delivered its last frame (or was played with no frame left).
    void EOFReached(std::int32_t hSourcePort);

private:
    // ServerListener: each call queues its signal.
    void portConnected(std::int32_t aid, const PortParam& param) override;
    void portDisconnected(std::int32_t cause, const QString& imei, std::int32_t port) override;
    void framesReceived(std::int32_t port) override;
    void markersReceived(std::int32_t port) override;
    void endOfFile(std::int32_t port) override;
    void mobilePlugged(const QString& imei, std::int32_t kind) override;
    void mobileUnplugged(const QString& imei, std::int32_t kind) override;
    void serverEvent(std::int32_t type, std::int32_t code, std::int32_t port, const QString& message) override;
    void systemError(std::int32_t type, const QString& message) override;

    template <typename F> void later(F&& emitIt);
    // Queues a port event, dropped if the port has closed by the time it is delivered.
    template <typename F> void laterForPort(std::int32_t port, F&& emitIt);

    std::shared_ptr<VornServer> server_;
    ClientId id_ = 0;
    std::set<std::int32_t> framesQueued_;   // ports with a FramesReceived not yet delivered
    std::map<std::int32_t, std::unique_ptr<VornReplay>> replays_;
    std::map<std::int32_t, std::unique_ptr<VornRecorder>> recorders_;
};

} // namespace vorn
