#pragma once
// The members every report class offers under the same names, so that the trace service,
// the windows and the CSV exporter can treat reports alike.
//
// TimedReport: a report decoded from one frame and stamped with its time by the service
// that created it. `Decode` reads exactly one frame; it raises an AppError when the frame
// does not hold the report, and the caller then drops the object (no event).
// `mobileInfo` is the phone's information object for the classes whose layout depends on
// the protocol version; it may be null, and the others ignore it.
//
// ExportableReport: adds the export members. `TraceName` is "SubType" + type + subtype
// digits, `ExportFileName` the short name that ends the export file's name.
#include "ClsFrame.h"
#include "MobileInfo.h"

#include <QString>

class TimedReport {
public:
    virtual ~TimedReport() = default;
    virtual void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) = 0;
    const QString& TimeStamp() const { return timeStamp_; }
    void setTimeStamp(const QString& text) { timeStamp_ = text; }

private:
    QString timeStamp_;
};

class ExportableReport : public TimedReport {
public:
    virtual QString TraceName() const = 0;
    virtual QString ExportFileName() const = 0;
    virtual QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const = 0;
    virtual QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const = 0;
};
