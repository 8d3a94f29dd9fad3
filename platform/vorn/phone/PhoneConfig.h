#pragma once
// What makes one simulated phone: its identity, what it declares it can do, its clocks and
// how it answers. Everything has a default; only the IMEI differs between phones.
#include <QString>

#include <cstdint>
#include <map>
#include <tuple>

namespace vorn {

struct PhoneConfig {
    QString imei = defaultImei(1);
    QString productName = QStringLiteral("Simulated phone");
    QString softwareVersion = QStringLiteral("SIM.01.00");
    QString protocolVersion = QStringLiteral("4.08.00");

    // Declared in the capabilities reply.
    std::uint8_t bands = 0x1F;            // GSM 850, GSM 900, DCS 1800, PCS 1900, railway
    std::uint8_t technologies = 0x03;     // bit 0 GPRS, 1 EDGE, 2 GAN, 3 DVB-H, 4 WiFi
    std::uint8_t gprsMultislotClass = 12;
    std::uint8_t edgeMultislotClass = 12;
    std::uint8_t softwareFeatures = 0;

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
};

// True for 15 decimal digits whose last one is the check digit of the first 14.
bool isValidImei(const QString& imei);
// The check digit of 14 decimal digits (the Luhn digit).
int imeiCheckDigit(const QString& first14);

} // namespace vorn
