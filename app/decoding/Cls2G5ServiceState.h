#pragma once
// The service-state report (trace type 2, subtype 0): the kind of service the phone has
// from the network. Shown in the main window's status bar, never exported.
#include "ReportMemberSet.h"

#include <cstdint>

class Cls2G5ServiceState : public TimedReport {
public:
    // "No service", "Emergency service", "Normal service" or "undetermined service".
    QString State() const;
    // The service code is bits 1-0 of content byte 0; a frame without content raises the
    // frame's index error and leaves the report as it was.
    void Decode(const ClsFrame& ServiceSatetFrame, const MobileInfo* mobileInfo = nullptr) override;

private:
    std::uint8_t service_ = 0;
};
