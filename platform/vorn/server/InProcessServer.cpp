/*
 * Passes frames between clients, plugged devices and trace-file replays through ports, each owned
 * by the client that opened it. Incoming frames travel one path: a live device calls the port's
 * deliver(), fromDevice() filters and records, and push() queues the frame and notifies the owner,
 * who collects it with readFrame(). A replay calls push() directly. The client, device and port
 * tables are the shared state, and endPort() is the single place where a port leaves its table.
 * Listeners are called synchronously from inside these methods, so tables are brought up to date
 * before most notifications.
 */
#include "server/InProcessServer.h"

#include "ComponentVersions.h"
#include "VornError.h"
#include "phone/SimulatedPhone.h"
#include "server/Device.h"
#include "server/Recording.h"
#include "server/ReplaySession.h"
#include "server/TramellExtraction.h"

#include <QStandardPaths>

#include <algorithm>
#include <bitset>
#include <deque>

namespace vorn {
namespace {

// An IMEI is given as digits; anything else names a trace file.
bool isImeiText(const QString& text)
{
    // Empty text does not count as an IMEI and so goes to the trace-file branch, while "0" does
    // count and reaches openOnDevice(), where it selects a free phone.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool isMarkerFrame(std::span<const std::uint8_t> frame)
{
    return zelo::headerOf(frame) == zelo::Header{2, 6, 2, zelo::Information};
}

} // namespace

// One open port, acting as the link a device talks to and as the sink a replay fills. A live port
// has device and recording set and replay null; a trace-file port has the reverse. Members are
// destroyed in reverse order, so replay goes before the queue it delivers into.
struct InProcessServer::Port final : DeviceLink, ReplaySink {
    Port(InProcessServer& s, std::int32_t h, ClientId o) : server(s), handle(h), owner(o) {}

    void deliver(Bytes frame) override { server.fromDevice(*this, std::move(frame)); }
    std::size_t queued() const override { return queue.size(); }
    void push(ReceivedFrame frame) override
    {
        // Queued before the owner is told, so a listener may call readFrame() from inside
        // framesReceived() and find the frame.
        queue.push_back(std::move(frame));
        server.listener(owner).framesReceived(handle);
    }
    void clearQueue() override { queue.clear(); }
    void endOfFile() override { server.listener(owner).endOfFile(handle); }
    void damaged(const QString& why) override { server.listener(owner).serverEvent(EventReplayDamaged, 0, handle, why); }

    // One port can serve several applications, so the id is passed in while the rest is the same
    // for each of them.
    PortParam param(std::int32_t aid) const { return {handle, aid, parse, sourceKind, imei}; }

    InProcessServer& server;
    const std::int32_t handle;
    const ClientId owner;
    std::int32_t parse = 1;
    std::int32_t sourceKind = SourcePhone;
    QString imei;
    // One bit for each value a byte can hold, so testing it with a frame's application byte cannot
    // go out of range.
    std::bitset<256> applications;
    std::deque<ReceivedFrame> queue;
    std::shared_ptr<Device> device;           // live ports
    std::unique_ptr<Recording> recording;     // live ports
    std::unique_ptr<ReplaySession> replay;    // trace-file ports
};

InProcessServer::InProcessServer(hclock::Clock& clock, QString recordFolder)
    : clock_(clock), recordFolder_(std::move(recordFolder))
{
}

InProcessServer::~InProcessServer()
{
    // endPort() erases the entry, so the loop takes the first one afresh each time instead of
    // advancing an iterator. Listeners are not told.
    while (!ports_.empty())
        endPort(ports_.begin()->first, CauseClosed, false);
}

QString InProcessServer::defaultRecordFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvex4/Recordings");
}

template <typename F> void InProcessServer::toEveryClient(F&& f) const
{
    // A copy: a listener never changes the client list, but the list must not move under us.
    const auto clients = clients_;
    for (const auto& [id, listener] : clients)
        f(*listener);
}

void InProcessServer::checkOpen() const
{
    if (closed_)
        throw VornError(VornError::ServerClosed, "the connector server is closed");
}

ServerListener& InProcessServer::listener(ClientId client) const
{
    const auto it = clients_.find(client);
    if (it == clients_.end())
        throw VornError(VornError::InvalidArgument, "unknown client");
    return *it->second;
}

InProcessServer::Port& InProcessServer::portOf(ClientId client, std::int32_t port) const
{
    checkOpen();
    const auto it = ports_.find(port);
    // Another client's port gets the same answer as a missing one: if client 1 opened port 3,
    // client 2 asking for it hears "no open port 3".
    if (it == ports_.end() || it->second->owner != client)
        throw VornError(VornError::UnknownPort, QStringLiteral("no open port %1").arg(port));
    return *it->second;
}

SimulatedPhone& InProcessServer::plugPhone(const PhoneConfig& config)
{
    auto phone = std::make_shared<SimulatedPhone>(clock_, config);
    // Taken before the pointer is moved away. The phone is then owned by the device list, so the
    // reference must not be used after the phone is unplugged.
    SimulatedPhone& ref = *phone;
    plug(std::move(phone));
    return ref;
}

void InProcessServer::plug(std::shared_ptr<Device> device)
{
    checkOpen();
    const QString imei = device->imei();
    for (const auto& plugged : devices_) {
        if (plugged->imei() == imei)
            throw VornError(VornError::InvalidArgument, QStringLiteral("a phone with IMEI %1 is already plugged").arg(imei));
    }
    // Read now because the next line moves the pointer away, and the notification still needs the
    // value.
    const std::int32_t kind = device->kind();
    devices_.push_back(std::move(device));
    toEveryClient([&](ServerListener& l) { l.mobilePlugged(imei, kind); });
}

void InProcessServer::unplug(const QString& imei)
{
    checkOpen();
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->imei() == imei; });
    if (it == devices_.end())
        throw VornError(VornError::NoSuchPhone, QStringLiteral("no plugged phone has IMEI %1").arg(imei));
    // This copy keeps the device alive once it is erased from the list; kind() and the disconnect
    // in endPort() still use it.
    const std::shared_ptr<Device> device = *it;
    devices_.erase(it);
    toEveryClient([&](ServerListener& l) { l.mobileUnplugged(imei, device->kind()); });
    for (const auto& [handle, port] : ports_) {
        if (port->device == device) {
            // openOnDevice() allows one port per device, so the search can end here. It has to:
            // endPort() erases the map entry this loop stands on.
            endPort(handle, CauseDeviceRemoved, true);
            break;
        }
    }
}

SimulatedPhone* InProcessServer::phone(const QString& imei) const
{
    for (const auto& device : devices_) {
        // A plugged device that is not a SimulatedPhone gives nullptr, just as an unknown IMEI
        // does.
        if (device->imei() == imei)
            return dynamic_cast<SimulatedPhone*>(device.get());
    }
    return nullptr;
}

void InProcessServer::close(const QString& message)
{
    checkOpen();
    // Sent while the server is still open, so listeners can make their last calls from the event.
    // The ports then end without a Disconnected event.
    toEveryClient([&](ServerListener& l) { l.serverEvent(EventServerClosing, 0, -1, message); });
    closed_ = true;
    while (!ports_.empty())
        endPort(ports_.begin()->first, CauseClosed, false);
}

void InProcessServer::raiseServerEvent(std::int32_t type, std::int32_t code, std::int32_t port, const QString& message)
{
    checkOpen();
    toEveryClient([&](ServerListener& l) { l.serverEvent(type, code, port, message); });
}

void InProcessServer::raiseSystemError(std::int32_t type, const QString& message)
{
    checkOpen();
    toEveryClient([&](ServerListener& l) { l.systemError(type, message); });
}

ClientId InProcessServer::attach(ServerListener& listener)
{
    checkOpen();
    const ClientId id = nextClient_++;
    clients_.emplace(id, &listener);
    return id;
}

void InProcessServer::detach(ClientId client)
{
    // Handles are gathered first because endPort() erases from the map being walked. There is no
    // checkOpen() here, so a client can still detach after the server has closed.
    std::vector<std::int32_t> owned;
    for (const auto& [handle, port] : ports_) {
        if (port->owner == client)
            owned.push_back(handle);
    }
    for (const std::int32_t handle : owned)
        endPort(handle, CauseClosed, false);
    clients_.erase(client);
}

InProcessServer::Port& InProcessServer::addPort(ClientId client, std::int32_t aid, std::int32_t parse)
{
    // Handles count up and are not reused, so a stale one fails in portOf() instead of reaching a
    // newer port.
    const std::int32_t handle = nextPort_++;
    auto port = std::make_unique<Port>(*this, handle, client);
    port->parse = parse;
    port->applications.set(static_cast<std::size_t>(aid));
    return *ports_.emplace(handle, std::move(port)).first->second;
}

void InProcessServer::openPort(ClientId client, std::int32_t aid, const QString& imeiOrPath, std::int32_t parse)
{
    checkOpen();
    // Called for its exception alone: an unknown client is refused before a port is made.
    listener(client);
    if (aid < 0 || aid > 255)
        throw VornError(VornError::InvalidArgument, QStringLiteral("application id %1 is not 0 to 255").arg(aid));
    const QString target = imeiOrPath.trimmed();
    if (isImeiText(target))
        openOnDevice(client, aid, target, parse);
    else
        openOnFile(client, aid, target, parse);
}

void InProcessServer::openOnDevice(ClientId client, std::int32_t aid, const QString& imei, std::int32_t parse)
{
    const auto inUse = [&](const std::shared_ptr<Device>& device) {
        return std::any_of(ports_.begin(), ports_.end(), [&](const auto& p) { return p.second->device == device; });
    };
    std::shared_ptr<Device> device;
    for (const auto& plugged : devices_) {
        // "0" takes the first phone in plug order with no port: with A connected and B free, it
        // picks B. A real IMEI may match a busy phone, which the check further down refuses.
        if (imei == QLatin1String("0") ? !inUse(plugged) : plugged->imei() == imei) {
            device = plugged;
            break;
        }
    }
    if (!device)
        throw VornError(VornError::NoSuchPhone, imei == QLatin1String("0") ? QStringLiteral("no free phone is plugged")
                                                                          : QStringLiteral("no plugged phone has IMEI %1").arg(imei));
    if (inUse(device))
        throw VornError(VornError::PhoneInUse, QStringLiteral("the phone %1 is already connected").arg(device->imei()));
    Port& port = addPort(client, aid, parse);
    port.sourceKind = SourcePhone;
    port.imei = device->imei();
    port.device = device;
    // Created idle; frames are written once startRecording() is called. It must exist before
    // connect(), since fromDevice() uses it for each frame it accepts.
    port.recording = std::make_unique<Recording>(clock_, recordFolder_);
    device->connect(&port);
    listener(client).portConnected(aid, port.param(aid));
}

void InProcessServer::openOnFile(ClientId client, std::int32_t aid, const QString& path, std::int32_t parse)
{
    // Opened before the port is added, so an exception from the reader leaves no half-made port
    // behind.
    auto reader = std::make_unique<TraceFileReader>(path);
    Port& port = addPort(client, aid, parse);
    port.sourceKind = SourceTraceFile;
    // The header is read here because the next line hands the reader over to the replay.
    port.imei = reader->header().imei;
    port.replay = std::make_unique<ReplaySession>(std::move(reader), clock_, port);
    listener(client).portConnected(aid, port.param(aid));
    // Reported after portConnected(), so the client already knows the handle that the damage event
    // names.
    port.replay->reportDamageFoundAtOpen();
}

void InProcessServer::openApplications(ClientId client, std::int32_t handle, std::uint32_t applicationBits)
{
    Port& port = portOf(client, handle);
    // The mask reaches ids 0 to 31. With bits 0x6 and application 1 already open, only application
    // 2 is added and announced.
    for (std::size_t id = 0; id < 32; ++id) {
        if ((applicationBits >> id & 1) == 0 || port.applications.test(id))
            continue;
        port.applications.set(id);
        listener(client).portConnected(static_cast<std::int32_t>(id), port.param(static_cast<std::int32_t>(id)));
    }
}

void InProcessServer::closePort(ClientId client, std::int32_t handle)
{
    // Checks that the port exists and belongs to this client; endPort() does not look at
    // ownership.
    portOf(client, handle);
    endPort(handle, CauseClosed, true);
}

void InProcessServer::endPort(std::int32_t handle, std::int32_t cause, bool tell)
{
    const auto it = ports_.find(handle);
    if (it == ports_.end())
        return;
    // Taken out of the table before anyone is called, so a listener hearing Disconnected finds the
    // handle closed, and a repeated endPort() for it returns at once. The port itself lives until
    // this method returns.
    std::unique_ptr<Port> port = std::move(it->second);
    ports_.erase(it);
    if (port->device) {
        // The device drops its link first, then the recording is finished with the phone's own
        // time as its end.
        port->device->connect(nullptr);
        port->recording->stop(port->device->clockSeconds());
    }
    if (tell && clients_.count(port->owner))
        listener(port->owner).portDisconnected(cause, port->imei, handle);
}

bool InProcessServer::isOpen(ClientId client, std::int32_t handle) const
{
    const auto it = ports_.find(handle);
    // Unlike portOf(), this answers false instead of throwing when the server is closed or the
    // handle is unknown or foreign.
    return !closed_ && it != ports_.end() && it->second->owner == client;
}

bool InProcessServer::queueEmpty(ClientId client, std::int32_t handle)
{
    return portOf(client, handle).queue.empty();
}

std::optional<ReceivedFrame> InProcessServer::readFrame(ClientId client, std::int32_t handle)
{
    Port& port = portOf(client, handle);
    if (port.queue.empty())
        return std::nullopt;
    ReceivedFrame frame = std::move(port.queue.front());
    port.queue.pop_front();
    // Comes after the pop because the replay checks for room: a full queue of 256 now holds 255,
    // so waiting playback resumes.
    if (port.replay)
        port.replay->frameRead();
    return frame;
}

std::uint8_t InProcessServer::sendFrame(ClientId client, std::int32_t handle, std::int32_t aid,
                                        std::span<const std::uint8_t> body)
{
    Port& port = portOf(client, handle);
    if (!port.device)
        throw VornError(VornError::NotALivePort, "frames cannot be sent to a trace file");
    if (aid < 0 || aid > 255)
        throw VornError(VornError::InvalidArgument, QStringLiteral("application id %1 is not 0 to 255").arg(aid));
    const Bytes frame = zelo::frameBody(static_cast<std::uint8_t>(aid), body);
    port.device->receive(frame);
    return frame[frame.size() - 2];
}

void InProcessServer::fromDevice(Port& port, Bytes frame)
{
    // The whole-frame test comes first, so the application byte is read from complete frames only.
    // A frame for an application not opened on this port is dropped without being recorded, queued
    // or announced.
    if (!zelo::isWholeFrame(frame) || !port.applications.test(frame[1]))
        return;
    // A failed write ends the recording, not the delivery: the owner is told why and the frame is
    // still queued.
    if (const QString stopped = port.recording->record(frame); !stopped.isEmpty())
        listener(port.owner).serverEvent(EventRecordingStopped, 0, port.handle, stopped);
    // Worked out before the frame is moved into the queue. The owner then hears framesReceived()
    // first and markersReceived() second.
    const bool marker = isMarkerFrame(frame);
    port.push({std::move(frame), 0});
    if (marker)
        listener(port.owner).markersReceived(port.handle);
}

ReplayControl& InProcessServer::replay(ClientId client, std::int32_t handle)
{
    Port& port = portOf(client, handle);
    if (!port.replay)
        throw VornError(VornError::NotATracePort, QStringLiteral("port %1 is not a trace file").arg(handle));
    // The control belongs to the port and goes away with it, so callers must not keep it past
    // closePort().
    return *port.replay;
}

void InProcessServer::startRecording(ClientId client, std::int32_t handle)
{
    Port& port = portOf(client, handle);
    if (!port.device)
        throw VornError(VornError::NotALivePort, "a trace file cannot be recorded");
    port.recording->start(port.imei, port.device->clockSeconds());
}

void InProcessServer::stopRecording(ClientId client, std::int32_t handle)
{
    Port& port = portOf(client, handle);
    if (!port.device)
        throw VornError(VornError::NotALivePort, "a trace file cannot be recorded");
    port.recording->stop(port.device->clockSeconds());
}

QString InProcessServer::recordingFileName(ClientId client, std::int32_t handle) const
{
    const Port& port = portOf(client, handle);
    // The name stays available after the recording stops. A trace-file port has no recorder and
    // gives an empty string.
    return port.recording ? port.recording->fileName() : QString();
}

VornVersion InProcessServer::version() const
{
    checkOpen();
    VornVersion version;
    version.UsbDriver = component_versions::UsbDriver;
    version.Server = component_versions::Server;
    version.FrameToolkit = component_versions::FrameToolkit;
    version.FileToolkit = component_versions::FileToolkit;
    return version;
}

std::vector<PluggedDevice> InProcessServer::pluggedDevices() const
{
    checkOpen();
    std::vector<PluggedDevice> list;
    for (const auto& device : devices_)
        list.push_back({device->kind(), device->imei()});
    return list;
}

void InProcessServer::extractTramell(const QString& tracePath, const QString& outputPath)
{
    checkOpen();
    // The namespace is needed: the bare name would find this method and call itself without end.
    vorn::extractTramell(tracePath, outputPath);
}

} // namespace vorn
