#pragma once
// What makes one simulated phone: its identity, what it declares it can do, its clocks and
// how it answers. Everything has a default; only the IMEI differs between phones.
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace vorn {

// The settings a phone reports and the host may change (application 2, type 4).
struct PhoneSettings {
    std::uint8_t gprsMultislotClass = 10;   // in use, at most the declared class
    std::uint8_t edgeMultislotClass = 10;
    std::uint8_t release = 2;
    bool traceRestore = false;              // restores its trace configuration itself
    bool forcingRestore = false;
    std::array<std::uint8_t, 5> gprsExtended{0, 1, 0, 1, 0};   // by setting id 0 to 4
    std::uint8_t audioPath = 0;
    std::uint8_t usbCharging = 1;
};

// One service (a TV, radio or data programme) a DVB-H receiver finds on air.
struct DvbhService {
    std::uint16_t number = 0;
    std::uint8_t type = 1;      // 1 TV, 2 radio, 3 data
    QString id;
    QString name;
    std::uint8_t access = 0;    // bits 3-2 set: broadcast in clear; bits 1-0 set: free to air
};

struct PhoneConfig {
    QString imei = defaultImei(1);
    QString productName = QStringLiteral("Simulated phone");
    QString softwareVersion = QStringLiteral("SIM.01.00");
    QString protocolVersion = QStringLiteral("4.08.00");
    QString imsi = QStringLiteral("001010123456789");   // test network 001-01

    // Declared in the capabilities reply.
    std::uint8_t bands = 0x1F;            // GSM 850, GSM 900, DCS 1800, PCS 1900, railway
    std::uint8_t technologies = 0x03;     // bit 0 GPRS, 1 EDGE, 2 GAN, 3 DVB-H, 4 WiFi
    std::uint8_t gprsMultislotClass = 12;
    std::uint8_t edgeMultislotClass = 12;
    std::uint8_t softwareFeatures = 0;
    static constexpr std::uint8_t FullTraceStorage = 0x10;   // software feature 4
    // Trace storage, listed in the media list only with software feature 0 ("Limited Trace
    // storage") or 4 ("Full Trace storage"): the media in list order, and the ids of the
    // sessions stored on each medium when the phone is plugged (recorded along the drive
    // before it, with numeric and vocal markers).
    std::vector<std::uint8_t> storageMedia{1, 2, 0};
    std::map<std::uint8_t, std::vector<std::uint8_t>> storedSessions{{1, {1, 2}}, {2, {7}}};
    // Markers along the live drive: while a connection is open, the phone sets one every
    // period, numeric and vocal in turn (numeric first), as a user pressing its marker keys
    // would; 0 sets none.
    std::int64_t driveMarkerPeriodMs = 0;
    // Supported-subtype bitmaps declared by frame type of application 2 instead of what the
    // phone's tables answer or report (a type mapped to 0 is not declared; types 11 to 15,
    // which have no bitmap, make a faulty declaration).
    std::map<std::uint8_t, std::uint32_t> declaredSubtypes;
    // The settings when plugged; commands of the host change the phone's own copy.
    PhoneSettings settings;
    // The DVB-H receiver of a phone that declares DVB-H (technology bit 3): its software
    // features (bit 0: the TV service) and the services it finds on air, by index.
    std::uint8_t dvbhSoftwareFeatures = 0x01;
    std::vector<DvbhService> dvbhServices = defaultDvbhServices();

    // The phone's clock (seconds since 1970) when it is plugged; -1 takes the system time.
    std::int64_t clockAtPlugSeconds = -1;
    // The TDMA frame number when it is plugged.
    std::uint32_t firstFrameNumber = 0;
    // Time between a request or command and its answer.
    std::int64_t answerDelayMs = 20;
    // Seed of the drive-test scenario; 0 derives one from the IMEI.
    std::uint64_t scenarioSeed = 0;

    // Result codes the phone answers instead of 0, by (application id, type, subtype):
    // commands are acknowledged with them and requests get a failed reply.
    std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>, std::int32_t> resultCodes;

    // The IMEI of default phone n (1, 2, ...): a test-range type allocation code, a serial
    // number and its check digit.
    static QString defaultImei(int n);
    // Default phone n of the DVB-H kind: the default phone with a DVB-H receiver and WiFi.
    static PhoneConfig dvbhPhone(int n);
    static std::vector<DvbhService> defaultDvbhServices();
};

// True for 15 decimal digits whose last one is the check digit of the first 14.
bool isValidImei(const QString& imei);
// The check digit of 14 decimal digits (the Luhn digit).
int imeiCheckDigit(const QString& first14);

} // namespace vorn
