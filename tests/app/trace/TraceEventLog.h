/*
 * Subscribes to the signals of one c2G5TRC and appends a TraceEvent for each one received, in the
 * order the handlers run. The constructor makes the connections; most go through exported(), which
 * takes the text from the report's FormatToExport, and the others build it from getters, block
 * headers or signal arguments. Both paths end in add(), which fills events_. A caller reads the
 * events in place or moves them out with take(), and can compare two sessions by name and values
 * alone.
 */
#pragma once
// A written-down record of every event a trace service raises: the event's number and name,
// the report object it carried and a text of the report's decoded values (its export row, or
// its own getters for the reports that are not exported), so that tests compare sessions.
#include "c2G5TRC.h"

#include "Cls2G5L1.h"
#include "Cls2G5LLC.h"
#include "Cls2G5MAC.h"
#include "Cls2G5QOSLLC.h"
#include "Cls2G5QOSRLC.h"
#include "Cls2G5RLC.h"
#include "Cls2G5RLSNR.h"
#include "Cls2G5RR.h"
#include "Cls2G5SNDCP.h"
#include "Cls2G5ServiceState.h"
#include "ClsBAList.h"
#include "ClsFrame.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "ClsNASGMM.h"
#include "ClsNASMM.h"
#include "ClsNASSM.h"
#include "ClsQoSGSM.h"
#include "MobileInfo.h"
#include "c2G5LSGARC.h"
#include "c2G5QoSAMR.h"
#include "cLOCCoordinates.h"
#include "cLOCNmeaMessage.h"
#include "cLOCQos.h"
#include "cRLWifi.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

namespace tracetest {

struct TraceEvent {
    int number = 0;          // the event's number in the service's interface
    std::string name;
    std::string values;      // the decoded values, see TraceEventLog
    // Shared ownership keeps the object alive as long as the event, while values was written on
    // arrival and does not follow later changes to it.
    std::shared_ptr<void> report;   // the object the event carried (none for 1 and 25)
    // The type named by the signal, kept because the void pointer no longer tells it; null for
    // events 1 and 25.
    const std::type_info* reportClass = nullptr;

    // The cast is unchecked, so the caller picks Report by number, for example Cls2G5RR for 7.
    // Events 1 and 25 give a null pointer.
    template <class Report> std::shared_ptr<Report> as() const { return std::static_pointer_cast<Report>(report); }
};

// context_ is the receiver of every connection, so destroying the log disconnects it and no lambda
// is left with a dangling this.
class TraceEventLog {
public:
    // Records the events of `trace`; `info` is handed to the export members that take it.
    // With `withConfig` false the configuration changes are not recorded.
    TraceEventLog(c2G5TRC& trace, const MobileInfo* info = nullptr, bool withConfig = true) : info_(info)
    {
        using T = c2G5TRC;
        if (withConfig) {
            QObject::connect(&trace, &T::ConfigChange, &context_, [this](std::int32_t type, std::int32_t bitmap) {
                // Type 9 set to bitmap 0 reads "9 0".
                add(1, "ConfigChange", nullptr, std::to_string(type) + ' ' + std::to_string(bitmap));
            });
        }
        exported(trace, 2, "LayerMessageChange", &T::LayerMessageChange);
        QObject::connect(&trace, &T::RLCBlockHeaderChange, &context_, [this](const std::shared_ptr<ClsLM2G5RLCBlockHeaders>& r) {
            // A report can hold headers of different classes, so each is visited for its own row;
            // rows A and B give "A|B", an empty report an empty text.
            QStringList rows;
            for (const RlcMacBlockHeader& header : *r)
                rows << std::visit([](const auto& h) { return h.FormatToExport(); }, header);
            add(3, "RLCBlockHeaderChange", r, rows.join(QLatin1Char('|')).toStdString());
        });
        QObject::connect(&trace, &T::LS2G5ServiceStateChange, &context_, [this](const std::shared_ptr<Cls2G5ServiceState>& r) {
            add(4, "LS2G5ServiceStateChange", r, (r->TimeStamp() + QLatin1Char(';') + r->State()).toStdString());
        });
        exported(trace, 5, "LS2G5MACChange", &T::LS2G5MACChange);
        exported(trace, 6, "LS2G5RLCChange", &T::LS2G5RLCChange);
        exported(trace, 7, "LS2G5RRChange", &T::LS2G5RRChange);
        exported(trace, 8, "LS2G5LLCChange", &T::LS2G5LLCChange);
        exported(trace, 9, "LSGMMChange", &T::LSGMMChange);
        exported(trace, 10, "LSMMChange", &T::LSMMChange);
        exported(trace, 11, "LSSMChange", &T::LSSMChange);
        exported(trace, 12, "LS2G5SNDCPChange", &T::LS2G5SNDCPChange);
        exported(trace, 13, "LS2G5GARCChange", &T::LS2G5GARCChange);
        exported(trace, 14, "QOSGSMChange", &T::QOSGSMChange);
        exported(trace, 15, "QOSRLCChange", &T::QOSRLCChange);
        exported(trace, 16, "QOSLLCChange", &T::QOSLLCChange);
        exported(trace, 17, "QOSAMRChange", &T::QOSAMRChange);
        exported(trace, 18, "RL2G5Layer1ReportChange", &T::RL2G5Layer1ReportChange);
        exported(trace, 19, "RL2G5CoverIChange", &T::RL2G5CoverIChange);
        exported(trace, 20, "RL2G5BAListChange", &T::RL2G5BAListChange);
        exported(trace, 21, "RL2G5WifiChange", &T::RL2G5WifiChange);
        QObject::connect(&trace, &T::CoordinatesChange, &context_, [this](const std::shared_ptr<cLOCCoordinates>& r) {
            add(22, "CoordinatesChange", r,
                QStringList{r->sLatitude(), r->sLongitude(), r->Speed(), r->Altitude(), r->FormatedUTCDateTime()}
                    .join(QLatin1Char(';')).toStdString());
        });
        QObject::connect(&trace, &T::NMEAFrameReceived, &context_, [this](const std::shared_ptr<cLOCNmeaMessage>& r) {
            add(23, "NMEAFrameReceived", r, r->Message().toStdString());
        });
        QObject::connect(&trace, &T::LocationQOSChange, &context_, [this](const std::shared_ptr<cLOCQos>& r) {
            add(24, "LocationQOSChange", r,
                QStringList{r->sFixMode(), r->BestSNR(), r->SatInUse(), r->SatInView(), r->PDOP(), r->HDOP(), r->VDOP()}
                    .join(QLatin1Char(';')).toStdString());
        });
        QObject::connect(&trace, &T::DecodingError, &context_, [this](const ClsFrame& frame) {
            // Only the frame's text is kept, so nothing refers to the frame after the handler
            // returns.
            add(25, "DecodingError", nullptr, frame.formatToString().toStdString());
        });
    }

    std::vector<TraceEvent> take()
    {
        // The swap hands the events over without copying and leaves the log empty but still
        // connected, so the next call returns only newer events.
        std::vector<TraceEvent> out;
        out.swap(events_);
        return out;
    }
    // Refers to the live list, which later events extend and take() empties; copy it to keep a
    // snapshot.
    const std::vector<TraceEvent>& events() const { return events_; }

    // The names of the events recorded, in order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const TraceEvent& e : events_)
            out.push_back(e.name);
        return out;
    }

private:
    // Report is deduced from the signal's parameter type, so the member pointer alone decides
    // whose FormatToExport runs.
    template <class Report>
    void exported(c2G5TRC& trace, int number, const char* name, void (c2G5TRC::*event)(const std::shared_ptr<Report>&))
    {
        // The lambda keeps name as a bare pointer, so it must outlive the connection, as the
        // string literals passed above do.
        QObject::connect(&trace, event, &context_, [this, number, name](const std::shared_ptr<Report>& r) {
            add(number, name, r, r->FormatToExport(info_).toStdString());
        });
    }

    template <class Report> void add(int number, const char* name, const std::shared_ptr<Report>& report, std::string values)
    {
        events_.push_back({number, name, std::move(values), report, &typeid(Report)});
    }
    // Report cannot be deduced from a plain nullptr, so events without a report object need this
    // overload.
    void add(int number, const char* name, std::nullptr_t, std::string values)
    {
        events_.push_back({number, name, std::move(values), nullptr, nullptr});
    }

    // Not owned, and read again at every exported event, so a non-null object must outlive the
    // log.
    const MobileInfo* info_;
    QObject context_;
    std::vector<TraceEvent> events_;
};

} // namespace tracetest
