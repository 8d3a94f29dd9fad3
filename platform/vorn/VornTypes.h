#pragma once
// Values the connector server hands to its clients.
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace vorn {

// Source kind of a port, fourth field of the port parameters.
inline constexpr std::int32_t SourcePhone = 1;
inline constexpr std::int32_t SourceTraceFile = 10;

// Kind of a plugged device.
inline constexpr std::int32_t DevicePhone = 1;

// Causes of Disconnected.
inline constexpr std::int32_t CauseClosed = 1;        // the client closed the port
inline constexpr std::int32_t CauseDeviceRemoved = 2; // the phone went away

// Server event and system error types.
inline constexpr std::int32_t EventServerClosing = 7;
// A trace file being replayed is damaged: its record stream went wrong part-way when it was
// opened (it replays up to there), or it holds a frame no longer, cut or changed since.
// Raised once per replay, to the port's client, right after Connected or at the first
// frame lost, with the damage as the message; the frames that can still be read go on.
inline constexpr std::int32_t EventReplayDamaged = 8;
// A recording ended by a write that failed (a full or vanished disk): the file keeps its
// records up to the last whole one. Raised to the port's client, the system's reason as
// the message.
inline constexpr std::int32_t EventRecordingStopped = 9;
inline constexpr std::int32_t ErrorServerClosing = 7;
inline constexpr std::int32_t ErrorReplayUnavailable = 9;

// The port parameters that come with Connected, in the order of their fields.
struct PortParam {
    std::int32_t PortHandle = -1;     // field 1
    std::int32_t ApplicationId = 0;   // field 2: the application id the event is about
    std::int32_t ParseFlag = 1;       // field 3: as the client passed it when opening
    std::int32_t SourceKind = 0;      // field 4: SourcePhone or SourceTraceFile
    QString IMEI;                     // field 5: the phone's IMEI, or the trace file's
    bool operator==(const PortParam&) const = default;
};

struct PluggedDevice {
    std::int32_t Kind = DevicePhone;
    QString IMEI;
    bool operator==(const PluggedDevice&) const = default;
};

struct VersionNumbers {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Revision = 0;
    std::int32_t Build = 0;
};

// The version information of the connector client: the USB drivers the server reaches the
// phones through, the server, the client itself, and the frame and trace-file handling.
struct VornVersion {
    VersionNumbers UsbDriver;
    VersionNumbers Server;
    VersionNumbers Client;
    VersionNumbers FrameToolkit;
    VersionNumbers FileToolkit;
};

} // namespace vorn

Q_DECLARE_METATYPE(vorn::PortParam)
