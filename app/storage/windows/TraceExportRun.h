#pragma once
// One export run on a connector (the export window's own): opens the trace file as a port,
// plays it to its end at "Max" through the phone's trace and scanning services into a
// TraceExport, and disconnects. States: 0 idle or loading, 1 playing, 2 cancelling,
// 3 complete, 4 closing.
//
// The run reacts to the connector's Connected only for the file it opened itself (a
// connection another user of the connector makes while no export runs is left alone). A
// user's cancel keeps the rows written so far, each file ending with the cancel line. A write
// failure stops the run like a cancel, with the reason in `Failed`, and leaves no export file.
#include "TraceExport.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

class ClsMobile;
class ClsQuelmZeloConnector;

class TraceExportRun : public QObject {
    Q_OBJECT
public:
    enum : std::int32_t { Idle = 0, Playing = 1, Cancelling = 2, Complete = 3, Closing = 4 };

    explicit TraceExportRun(ClsQuelmZeloConnector& connector, QObject* parent = nullptr);
    ~TraceExportRun() override;

    // Starts the export of `sourcePath` into `folder`; `timeFormat` selects time texts
    // (1) or frame numbers (0) for the rows' time stamps. Ignored unless idle.
    void Start(const QString& sourcePath, const QString& folder, std::int32_t timeFormat, const QSet<QString>& ticked);
    // Stops a running export: its files keep their rows and end with the cancel line. Before
    // the file is open the port is closed as soon as it opens.
    void Cancel();
    std::int32_t State() const { return state_; }
    bool Active() const { return started_; }
    TraceExport& Exporter() { return exporter_; }
    std::int32_t FrameTotal() const { return frameTotal_; }

signals:
    void Started();                                  // the file is being opened
    void PlayStarted();                              // the file is open and plays
    void Progress(std::int32_t percent);
    void Completed(const QString& sourcePath);       // every file written under its name
    void Failed(const QString& reason);
    void Finished();                                 // back to idle, the port closed

private:
    void checkOpened();
    void onConnected();
    void onReplayStop();
    void onDisconnected();
    void onFrameCount(std::int32_t count);
    void onExportFailed();
    void disconnectPort();
    void unbind();

    ClsQuelmZeloConnector& connector_;
    TraceExport exporter_;
    std::int32_t state_ = Idle;
    bool started_ = false;
    bool cancelBeforeOpen_ = false;
    QString source_;
    QString folder_;
    std::int32_t timeFormat_ = 0;
    std::int32_t frameTotal_ = 0;
    std::int32_t step_ = 0;
    ClsMobile* zelo_ = nullptr;
    std::vector<QMetaObject::Connection> bound_;
};
