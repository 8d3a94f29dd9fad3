#pragma once
// The connector server, running inside the program's process. It owns the plugged devices
// (simulated phones) and the ports opened on them or on trace files, and runs everything on
// one clock: the phones' scenario and the replays' pacing.
//
// Beside the client interface it offers what tests and the program's start-up need: plugging
// and unplugging phones, closing the server and raising server events and system errors.
#include "Clock.h"
#include "VornServer.h"

#include <map>
#include <memory>
#include <vector>

namespace vorn {

class Device;
struct PhoneConfig;
class SimulatedPhone;

class InProcessServer final : public VornServer {
public:
    // `recordFolder` is where recorders write their files.
    InProcessServer(hclock::Clock& clock, QString recordFolder);
    ~InProcessServer() override;
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // The folder recorders write to when none is given, the user's own: "Halvex4/Recordings" in
    // the user's data folder ($XDG_DATA_HOME, by default ~/.local/share), made with mode 0700.
    static QString defaultRecordFolder();

    // Plugging: MobilePlugged reaches every client. An IMEI already plugged is refused.
    SimulatedPhone& plugPhone(const PhoneConfig& config);
    void plug(std::shared_ptr<Device> device);
    // MobileUnplugged reaches every client; a port open on the phone ends with cause 2.
    void unplug(const QString& imei);
    SimulatedPhone* phone(const QString& imei) const;

    // ServerEvent 7 reaches every client; from then on every call fails with ServerClosed.
    void close(const QString& message = QStringLiteral("The server is closing"));
    bool closed() const { return closed_; }
    // Events for tests: they reach every client and change nothing else.
    void raiseServerEvent(std::int32_t type, std::int32_t code, std::int32_t port, const QString& message);
    void raiseSystemError(std::int32_t type, const QString& message);

    hclock::Clock& clock() const { return clock_; }
    const QString& recordFolder() const { return recordFolder_; }

    // VornServer
    ClientId attach(ServerListener& listener) override;
    void detach(ClientId client) override;
    void openPort(ClientId client, std::int32_t aid, const QString& imeiOrPath, std::int32_t parse) override;
    void openApplications(ClientId client, std::int32_t port, std::uint32_t applicationBits) override;
    void closePort(ClientId client, std::int32_t port) override;
    bool isOpen(ClientId client, std::int32_t port) const override;
    bool queueEmpty(ClientId client, std::int32_t port) override;
    std::optional<ReceivedFrame> readFrame(ClientId client, std::int32_t port) override;
    std::uint8_t sendFrame(ClientId client, std::int32_t port, std::int32_t aid, std::span<const std::uint8_t> body) override;
    ReplayControl& replay(ClientId client, std::int32_t port) override;
    void startRecording(ClientId client, std::int32_t port) override;
    void stopRecording(ClientId client, std::int32_t port) override;
    QString recordingFileName(ClientId client, std::int32_t port) const override;
    VornVersion version() const override;
    std::vector<PluggedDevice> pluggedDevices() const override;
    void extractTramell(const QString& tracePath, const QString& outputPath) override;
    std::int32_t tramellExtractionAvailable() const override { return 1; }

private:
    struct Port;
    friend struct Port;

    void checkOpen() const;
    Port& portOf(ClientId client, std::int32_t port) const;
    ServerListener& listener(ClientId client) const;
    // Ends a port: its recording is finished, its phone released; the owner hears
    // Disconnected with `cause` unless `tell` is false.
    void endPort(std::int32_t port, std::int32_t cause, bool tell);
    void openOnDevice(ClientId client, std::int32_t aid, const QString& imei, std::int32_t parse);
    void openOnFile(ClientId client, std::int32_t aid, const QString& path, std::int32_t parse);
    void fromDevice(Port& port, Bytes frame);
    Port& addPort(ClientId client, std::int32_t aid, std::int32_t parse);
    template <typename F> void toEveryClient(F&& f) const;

    hclock::Clock& clock_;
    QString recordFolder_;
    bool closed_ = false;
    ClientId nextClient_ = 1;
    std::int32_t nextPort_ = 1;
    std::map<ClientId, ServerListener*> clients_;
    std::vector<std::shared_ptr<Device>> devices_;   // in plug order
    std::map<std::int32_t, std::unique_ptr<Port>> ports_;
};

} // namespace vorn
