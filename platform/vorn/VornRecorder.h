#pragma once
// The recorder of one port, as VornClient::RecorderOf hands it out: it writes what a live
// port receives as a trace file (docs/trace-file.md).
#include "VornServer.h"

#include <memory>

namespace vorn {

class VornRecorder {
public:
    VornRecorder(std::shared_ptr<VornServer> server, ClientId client, std::int32_t port)
        : server_(std::move(server)), client_(client), port_(port) {}

    // Starts writing a new trace file of what the port receives (nothing while recording).
    void Start() { server_->startRecording(client_, port_); }
    // Finishes the file; it also ends when the port closes.
    void Stop() { server_->stopRecording(client_, port_); }
    // The full path of the file being (or last) written; empty before the first Start.
    QString FileName() const { return server_->recordingFileName(client_, port_); }

private:
    std::shared_ptr<VornServer> server_;
    ClientId client_;
    std::int32_t port_;
};

} // namespace vorn
