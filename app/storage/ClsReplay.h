#pragma once
// The program's handle on the replay of a trace file that the connector opened as a port:
// playback, speed and position, the file's times, kind and name, and the header lines of an
// export file. The connector creates one with itself; every member works on the replay
// object of the connector's current trace-file port, looked up at the moment of the call,
// so the one object serves every trace file in turn.
//
// Without a trace-file connection (no phone object, or its port not an open trace file)
// every member but State and Parent fails with an AppError (a VornError from the server
// when the port has closed).
#include <QObject>
#include <QString>

#include <cstdint>

class ReplayLink;

namespace vorn {
class VornReplay;
}

class ClsReplay : public QObject {
    Q_OBJECT
public:
    // ReplayState.
    enum : std::int32_t { Stopped = 0, Playing = 1, Paused = 2 };

    // The file name without its folder and without its last four characters ("run1").
    QString ZF2FileName() const;
    // "File name ;", "Source ID;", "Start date/hour;", "End date/hour;" and "IMEI;" lines
    // with their values, joined by CR LF.
    QString HeaderToExport() const;
    std::int32_t State() const { return state_; }
    // "Halvex 4 trace file", "Limited stored trace file", "Full SD Stored trace file", or "".
    QString Source() const;
    // "dd/mm/YYYY hh:mm:ss" and "hh:mm:ss" of the file's times; "***" when unknown.
    QString StartDateHour() const;
    QString StartTime() const;
    QString EndDateHour() const;
    QString EndTime() const;
    // The owning connector (hides QObject::setParent: the replay has no Qt parent).
    void setParent(ReplayLink* parent) { parent_ = parent; }
    std::int32_t Speed() const;
    void setSpeed(std::int32_t code);
    void PlayAsync();
    void Play();
    void SetCursorOnTime(std::int32_t ms);
    void Pause();
    void Stop_();
    std::int32_t NbFrame() const;
    void GetNextFrame();
    // The phone object whose end-of-file this replay follows; bound at the first Play.
    QObject* Mobile() const { return mobile_; }

signals:
    void ReplayPlay();
    void ReplayPause();
    void ReplayStop();

private:
    vorn::VornReplay& replay() const;
    void bindMobile();
    void Mobile_TraceFileEnded();

    ReplayLink* parent_ = nullptr;
    std::int32_t state_ = Stopped;
    QObject* mobile_ = nullptr;
};

// "dd/mm/yyyy hh:mm:ss" (withDate) or "hh:mm:ss" of seconds since 1970 with no time-zone
// conversion; "***" for -1 (unknown).
QString ReplayTimeText(std::int64_t seconds, bool withDate);
