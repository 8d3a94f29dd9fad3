#pragma once
// What the replay control of a trace-file port (ClsReplay) asks of the connector that owns
// it. The connector of the phone link implements it, so that the replay control, which lies
// below the link, needs no dependency on it.
#include <QMetaObject>
#include <QString>

#include <functional>

class QObject;

namespace vorn {
class VornReplay;
}

class ReplayLink {
public:
    virtual ~ReplayLink() = default;
    // The connected phone object (nullptr without a connection).
    virtual QObject* ConnectedPhone() const = 0;
    // The replay object of the connected phone's trace-file port; throws the server's error
    // when that port is no open trace file. Only called with a connected phone.
    virtual vorn::VornReplay& ReplayOfConnectedPhone() = 0;
    // The connected phone's IMEI as its information service shows it; before the phone has
    // told it, the IMEI the connection was opened with (a trace file's own).
    virtual QString ConnectedIMEI() const = 0;
    // Calls handler, in context's thread, each time the connected phone's trace file ends.
    virtual QMetaObject::Connection OnTraceFileEnded(QObject* context, std::function<void()> handler) = 0;
    // Sets the connector's frame count back to 0.
    virtual void ResetNbFrame() = 0;
};
