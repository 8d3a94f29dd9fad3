/*
 * Pairs each type and subtype of frame with a function that decodes it and returns an error text,
 * so a test can run through the kinds without naming a report class. Two adapters bring the
 * classes to that one signature: a template for those that fail by throwing, a plain function for
 * the one that returns a code. A separate template hands back the decoded report itself.
 */
#pragma once
// The program's report class of every kind of frame the simulated phone sends, to decode a
// received frame as the trace and scanning services would.
#include "SimPhoneFixture.h"

#include "AppError.h"
#include "Cls2G5L1.h"
#include "Cls2G5LLC.h"
#include "Cls2G5MAC.h"
#include "Cls2G5QOSLLC.h"
#include "Cls2G5QOSRLC.h"
#include "Cls2G5RLC.h"
#include "Cls2G5RLSNR.h"
#include "Cls2G5RR.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5SNDCP.h"
#include "Cls2G5ScannedBCCH.h"
#include "Cls2G5ServiceState.h"
#include "ClsBAList.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "ClsNASGMM.h"
#include "ClsNASMM.h"
#include "ClsNASSM.h"
#include "ClsQoSGSM.h"
#include "c2G5LSGARC.h"
#include "c2G5QoSAMR.h"
#include "c2G5SCNWifi.h"
#include "cLOCCoordinates.h"
#include "cLOCNmeaMessage.h"
#include "cLOCQos.h"
#include "cRLWifi.h"

#include <functional>
#include <string>

namespace simtest {

struct ReportKind {
    std::uint8_t type;
    std::uint8_t subtype;
    const char* name;
    // Decodes the frame; returns what went wrong, or an empty text.
    std::function<std::string(const ClsFrame&, const MobileInfo*)> decode;
};

// What Decode returns is ignored: an exception is the one sign of failure here. An AppError with
// code -1000 and description "Index out of bound" gives "-1000 Index out of bound". The report is
// dropped on return.
template <class Report> std::string decodeAs(const ClsFrame& frame, const MobileInfo* info)
{
    try {
        Report report;
        report.Decode(frame, info);
        return {};
    } catch (const AppError& e) {
        return std::to_string(e.code()) + " " + e.description().toStdString();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// This class answers with a code, 0 for success, so decodeAs would miss its refusals. The unused
// second parameter keeps the signature the table needs.
inline std::string decodeBlockHeaders(const ClsFrame& frame, const MobileInfo*)
{
    ClsLM2G5RLCBlockHeaders report;
    return report.Decode(frame) == 0 ? std::string() : "block headers refused";
}

inline const std::vector<ReportKind>& reportKinds()
{
    // Built on the first call and shared afterwards. Types 0, 1, 2, 7 and 9 match the bitmaps of
    // allTraceSubtypes bit for bit, so a new subtype belongs in both; type 5 holds the scans,
    // which are started by command.
    static const std::vector<ReportKind> kinds = {
        {0, 0, "RR message", decodeAs<ClsLM>},
        {0, 1, "RLC/MAC control block", decodeAs<ClsLM>},
        {0, 2, "NAS message", decodeAs<ClsLM>},
        {0, 3, "LAPDm frame", decodeAs<ClsLM>},
        {0, 4, "RLC/MAC block headers", decodeBlockHeaders},
        {1, 0, "QoS RLC", decodeAs<Cls2G5QOSRLC>},
        {1, 1, "QoS LLC", decodeAs<Cls2G5QOSLLC>},
        {1, 2, "QoS GSM", decodeAs<ClsQoSGSM>},
        {1, 3, "AMR QoS", decodeAs<c2G5QoSAMR>},
        {2, 0, "service state", decodeAs<Cls2G5ServiceState>},
        {2, 1, "MAC", decodeAs<Cls2G5MAC>},
        {2, 2, "RLC", decodeAs<Cls2G5RLC>},
        {2, 3, "RR", decodeAs<Cls2G5RR>},
        {2, 4, "LLC", decodeAs<Cls2G5LLC>},
        {2, 5, "MM", decodeAs<ClsNASMM>},
        {2, 6, "GMM", decodeAs<ClsNASGMM>},
        {2, 7, "SM", decodeAs<ClsNASSM>},
        {2, 8, "SNDCP", decodeAs<Cls2G5SNDCP>},
        {2, 9, "GAN", decodeAs<c2G5LSGARC>},
        {5, 1, "RF scan result", decodeAs<Cls2G5SCNRFResult>},
        {5, 2, "BCCH scan result", decodeAs<Cls2G5ScannedBCCH>},
        {5, 3, "WiFi scan result", decodeAs<c2G5SCNWifi>},
        {7, 0, "layer 1", decodeAs<Cls2G5L1>},
        {7, 1, "C/I", decodeAs<Cls2G5RLSNR>},
        {7, 2, "BA list", decodeAs<ClsBAList>},
        {7, 3, "WiFi radio link", decodeAs<cRLWifi>},
        {9, 0, "NMEA sentence", decodeAs<cLOCNmeaMessage>},
        {9, 1, "GPS coordinates", decodeAs<cLOCCoordinates>},
        {9, 2, "GPS quality", decodeAs<cLOCQos>},
    };
    return kinds;
}

// Decodes a received frame into a report of class `Report`, failing the test when it cannot.
template <class Report> Report decoded(const Received& r, const MobileInfo* info)
{
    // Nothing is caught here: an exception from Decode leaves the calling test, and GoogleTest
    // reports it as a failure.
    Report report;
    report.Decode(r.frame, info);
    return report;
}

} // namespace simtest
