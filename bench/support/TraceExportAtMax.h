#pragma once
// Trace exports run to their end as fast as the events allow: a connector of their own on an
// in-process server with a virtual clock, each trace file replayed at "Max" into the export.
// The export benchmark times them; a test pins the files they write.
#include "ClsQuelmZeloConnector.h"
#include "PhoneSampleTrace.h"
#include "TraceExportRun.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <string>

namespace benchsupport {

class TraceExportAtMax {
public:
    // `recordFolder`: where the server keeps what it records (nothing, for a replay).
    explicit TraceExportAtMax(const QString& recordFolder)
        : server_(std::make_shared<vorn::InProcessServer>(clock_, recordFolder)), connector_(server_), run_(connector_)
    {
        QObject::connect(&run_, &TraceExportRun::Completed, &context_, [this] { completed_ = true; });
        QObject::connect(&run_, &TraceExportRun::Failed, &context_,
                         [this](const QString& reason) { failure_ = reason.toStdString(); });
    }

    // Exports the trace file `path` into `folder` with `leaves` ticked: "" once it completed,
    // otherwise why not.
    std::string exportTo(const QString& path, const QString& folder, const QStringList& leaves)
    {
        completed_ = false;
        failure_ = "the export did not complete";
        run_.Start(path, folder, 0, QSet<QString>(leaves.begin(), leaves.end()));
        runUntil(clock_, [&] { return !run_.Active(); });
        return completed_ ? std::string() : failure_;
    }

private:
    hclock::VirtualClock clock_;
    std::shared_ptr<vorn::InProcessServer> server_;
    ClsQuelmZeloConnector connector_;
    TraceExportRun run_;
    QObject context_;
    bool completed_ = false;
    std::string failure_;
};

} // namespace benchsupport
