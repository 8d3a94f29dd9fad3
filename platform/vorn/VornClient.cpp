/*
 * Passes each client call to the server under the id that attach returned, and turns the server's
 * synchronous listener calls into queued Qt signals. Events tied to an open port are checked again
 * at delivery, while connection, phone and server events go out unconditionally. Replay and
 * recorder objects are made on first request and kept per port until the client is destroyed.
 */
#include "VornClient.h"

#include "ComponentVersions.h"
#include "server/ServerSettings.h"

#include <QMetaObject>

namespace vorn {

const PluggedDevice& VornDeviceList::Item(std::int32_t index) const
{
    // Items count from 1, so Item(1) is devices_[0], and an empty list refuses every index.
    if (index < 1 || index > Count())
        throw VornError(VornError::InvalidArgument, QStringLiteral("no plugged device %1").arg(index));
    return devices_[static_cast<std::size_t>(index - 1)];
}

VornClient::VornClient(QObject* parent) : VornClient(defaultServer(), parent) {}

VornClient::VornClient(std::shared_ptr<VornServer> server, QObject* parent)
    : QObject(parent), server_(std::move(server))
{
    // The server may call the listener from here on; such calls only queue, so no signal handler
    // runs before id_ is set.
    id_ = server_->attach(*this);
}

VornClient::~VornClient()
{
    // Detached first, while the members the listener calls use still exist. Events still queued
    // are dropped by Qt along with this object.
    server_->detach(id_);
}

template <typename F> void VornClient::later(F&& emitIt)
{
    // Queued even when called on the client's own thread, so the lambda must own copies of its
    // data: the caller's references may be gone when it runs.
    QMetaObject::invokeMethod(this, std::forward<F>(emitIt), Qt::QueuedConnection);
}

template <typename F> void VornClient::laterForPort(std::int32_t port, F&& emitIt)
{
    // The port is tested at delivery, not here, since it can close while the event waits.
    later([this, port, emitIt = std::forward<F>(emitIt)] {
        if (server_->isOpen(id_, port))
            emitIt();
    });
}

void VornClient::OpenPort(std::int32_t zeloAid, const QString& imeiOrPath, std::int32_t parse)
{
    server_->openPort(id_, zeloAid, imeiOrPath, parse);
}

void VornClient::OpenApplications(std::int32_t port, std::uint32_t applicationBits)
{
    server_->openApplications(id_, port, applicationBits);
}

void VornClient::ClosePort(std::int32_t port)
{
    server_->closePort(id_, port);
}

std::int32_t VornClient::IsQueueEmpty(std::int32_t port)
{
    return server_->queueEmpty(id_, port) ? 1 : 0;
}

void VornClient::ReadFrame(std::int32_t port, Bytes& frame, std::int32_t& length, std::int32_t& elapsedMs)
{
    std::optional<ReceivedFrame> received = server_->readFrame(id_, port);
    if (!received) {
        // An empty queue is no error; all three outputs are reset so that no earlier frame's
        // values remain.
        frame.clear();
        length = 0;
        elapsedMs = 0;
        return;
    }
    frame = std::move(received->frame);
    // Taken from frame, because the received one has been moved from.
    length = static_cast<std::int32_t>(frame.size());
    elapsedMs = received->elapsedMs;
}

std::uint8_t VornClient::SendFrame(std::int32_t port, std::int32_t aid, const Bytes& bytes, std::int32_t count)
{
    // The negative test comes first, as the cast would turn -1 into a huge size. A count below the
    // size is allowed: 3 of 5 bytes sends the first three.
    if (count < 0 || static_cast<std::size_t>(count) > bytes.size())
        throw VornError(VornError::InvalidArgument, QStringLiteral("%1 bytes to send, %2 given").arg(count).arg(bytes.size()));
    return server_->sendFrame(id_, port, aid, std::span(bytes).first(static_cast<std::size_t>(count)));
}

VornReplay& VornClient::ReplayOf(std::int32_t port)
{
    // Called for its exception alone, before the map is touched, so a refused port leaves no empty
    // entry behind.
    server_->replay(id_, port);   // fails for a live or unknown port
    auto& replay = replays_[port];
    if (!replay)
        replay = std::make_unique<VornReplay>(server_, id_, port);
    // The object is held by pointer and stays in the map after the port closes, so the reference
    // remains valid as long as this client.
    return *replay;
}

VornRecorder& VornClient::RecorderOf(std::int32_t port)
{
    server_->recordingFileName(id_, port);   // fails for an unknown port
    auto& recorder = recorders_[port];
    if (!recorder)
        recorder = std::make_unique<VornRecorder>(server_, id_, port);
    return *recorder;
}

VornVersion VornClient::Version() const
{
    VornVersion version = server_->version();
    // The server fills in the rest; only the client's own field is set here.
    version.Client = component_versions::Client;
    return version;
}

VornDeviceList VornClient::PluggedDevices() const
{
    return VornDeviceList(server_->pluggedDevices());
}

void VornClient::ExtractTramell(const QString& traceFile, const QString& outputFile)
{
    server_->extractTramell(traceFile, outputFile);
}

std::int32_t VornClient::TramellExtractionAvailable() const
{
    return server_->tramellExtractionAvailable();
}

void VornClient::portConnected(std::int32_t aid, const PortParam& param)
{
    later([this, aid, param] { emit Connected(aid, param); });
}

void VornClient::portDisconnected(std::int32_t cause, const QString& imei, std::int32_t port)
{
    // A FramesReceived still waiting for this port is dropped without clearing its mark; a mark
    // left behind would silence a later port with the same number.
    framesQueued_.erase(port);
    // Not laterForPort: the port is no longer open by then, and the signal would be lost.
    later([this, cause, imei, port] { emit Disconnected(cause, imei, port); });
}

void VornClient::framesReceived(std::int32_t port)
{
    // One FramesReceived stands for every frame queued before it is delivered.
    if (!framesQueued_.insert(port).second)
        return;
    laterForPort(port, [this, port] {
        // Cleared before the signal, so that frames arriving while its handlers run queue a new
        // event.
        framesQueued_.erase(port);
        emit FramesReceived(port);
    });
}

void VornClient::markersReceived(std::int32_t port)
{
    // Unlike FramesReceived these are not merged: each call queues its own signal.
    laterForPort(port, [this, port] { emit MarquersReceived(port); });
}

void VornClient::endOfFile(std::int32_t port)
{
    laterForPort(port, [this, port] { emit EOFReached(port); });
}

void VornClient::mobilePlugged(const QString& imei, std::int32_t kind)
{
    later([this, imei, kind] { emit MobilePlugged(imei, kind); });
}

void VornClient::mobileUnplugged(const QString& imei, std::int32_t kind)
{
    later([this, imei, kind] { emit MobileUnplugged(imei, kind); });
}

void VornClient::serverEvent(std::int32_t type, std::int32_t code, std::int32_t port, const QString& message)
{
    later([this, type, code, port, message] { emit ServerEvent(type, code, port, message); });
}

void VornClient::systemError(std::int32_t type, const QString& message)
{
    later([this, type, message] { emit SystemError(type, message); });
}

} // namespace vorn
