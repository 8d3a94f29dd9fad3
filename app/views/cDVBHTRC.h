#pragma once
// The DVB-H trace service (application 3, frame type 7): the subtype bitmap of each trace
// type as the phone last reported it (only type 7 is used), switching the coverage trace on
// and off, and the coverage reports the trace frames carry.
//
// Created by cAIdDVBH, which hands it every application-3 frame of type 7. The bitmaps
// follow the phone's replies only: Activate and ChangeConfig never change them themselves.
#include "cDVBHRLCoverageReport.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <memory>

class ClsFrame;
class ApplicationLink;

class cDVBHTRC : public QObject {
    Q_OBJECT
public:
    static constexpr int TraceTypeCount = 10;   // trace types 0 to 9; only 7 is used
    static constexpr std::int32_t CoverageTraceType = 7;

    explicit cDVBHTRC(ApplicationLink* parent = nullptr) : parent_(parent) {}

    // The owning cAIdDVBH (hides QObject::setParent: the services have no Qt parent).
    ApplicationLink* Parent() const { return parent_; }
    void setParent(ApplicationLink* parent) { parent_ = parent; }
    // The bitmap last stored for trace type 0 to 9; another type is an index error.
    std::int32_t Config(std::int32_t traceType) const;
    // Frames of type 7: a reply or information frame of subtype 31 stores the reported bitmap
    // and raises ConfigChange (a failed reply is ignored); a trace frame of subtype 0 or 1
    // becomes a coverage report stamped with the phone's time-stamp form and raises
    // RLCoverageReportChange. A frame too short for its report raises the frame's index
    // error and raises no event.
    void Decode(const ClsFrame& frame);
    // Sends the bitmap of the trace type when it differs from the stored one.
    void Activate(std::int32_t TraceType, std::int32_t ConfigurationBitmap);
    // Sends the stored bitmap with bit SubType set or cleared, changed or not.
    void ChangeConfig(std::int32_t TraceType, std::int32_t SubType, bool TraceState);
    // Asks for the type-7 bitmap.
    void request();
    // The type-7 bitmap to 0, then ConfigChange(7, 0).
    void Reset();
    // Sends bitmap 0 for type 7.
    void DeactivateAll();

signals:
    void ConfigChange(std::int32_t TraceType, std::int32_t ConfigurationBitmap);              // 1
    void RLCoverageReportChange(const std::shared_ptr<cDVBHRLCoverageReport>& DVBHRLFrame);  // 2

private:
    void DecodeTraceConfig(const ClsFrame& frame);
    void DecodeTraceData(const ClsFrame& frame);
    void DecodeCoverageReport(const ClsFrame& frame);
    std::int32_t tsFormat() const;

    ApplicationLink* parent_;
    std::array<std::int32_t, TraceTypeCount> config_{};
};
