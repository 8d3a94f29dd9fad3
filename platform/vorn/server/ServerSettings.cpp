#include "server/ServerSettings.h"

#include "server/InProcessServer.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace vorn {
namespace {

constexpr int kMaxDefaultPhones = 32;

std::shared_ptr<InProcessServer>& programServer()
{
    static std::shared_ptr<InProcessServer> server;
    return server;
}

void releaseProgramServer()
{
    programServer().reset();
}

// The phones offered to the program store sessions ("Full Trace storage") and set numeric and
// vocal markers along their live drive, so that trace storage, session retrieval and the
// replay of markers, of a stored session or of a recording, can be tried without a real phone.
constexpr std::int64_t kProgramDriveMarkerPeriodMs = 20000;

PhoneConfig forTheProgram(PhoneConfig phone)
{
    phone.softwareFeatures |= PhoneConfig::FullTraceStorage;
    phone.driveMarkerPeriodMs = kProgramDriveMarkerPeriodMs;
    return phone;
}

} // namespace

std::vector<PhoneConfig> ServerSettings::parsePhones(const QString& text, QStringList* warnings)
{
    const auto warn = [warnings](const QString& message) {
        if (warnings)
            warnings->append(message);
    };
    std::vector<PhoneConfig> phones;
    const QString trimmed = text.trimmed();
    static const QRegularExpression count(QStringLiteral("^\\d{1,2}$"));
    if (count.match(trimmed).hasMatch()) {
        int n = trimmed.toInt();
        if (n > kMaxDefaultPhones) {
            warn(QStringLiteral("at most %1 phones; %2 asked").arg(kMaxDefaultPhones).arg(n));
            n = kMaxDefaultPhones;
        }
        // The second default phone is the DVB-H one, so that a count of 2 or more offers both kinds.
        for (int i = 1; i <= n; ++i) {
            PhoneConfig phone = i == 2 ? PhoneConfig::dvbhPhone(i) : PhoneConfig();
            phone.imei = PhoneConfig::defaultImei(i);
            phones.push_back(forTheProgram(phone));
        }
        return phones;
    }
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& imei : trimmed.split(separators, Qt::SkipEmptyParts)) {
        if (!isValidImei(imei)) {
            warn(QStringLiteral("\"%1\" is not a valid IMEI").arg(imei));
            continue;
        }
        if (std::any_of(phones.begin(), phones.end(), [&](const PhoneConfig& p) { return p.imei == imei; })) {
            warn(QStringLiteral("IMEI %1 is given twice").arg(imei));
            continue;
        }
        PhoneConfig phone;
        phone.imei = imei;
        phones.push_back(forTheProgram(phone));
    }
    return phones;
}

ServerSettings ServerSettings::fromEnvironment(QStringList* warnings)
{
    ServerSettings settings;
    if (qEnvironmentVariableIsSet("HALVEX4_VORN_PHONES"))
        settings.phones = parsePhones(qEnvironmentVariable("HALVEX4_VORN_PHONES"), warnings);
    settings.recordFolder = qEnvironmentVariable("HALVEX4_VORN_RECORD_DIR");
    return settings;
}

std::shared_ptr<InProcessServer> makeServer(hclock::Clock& clock, const ServerSettings& settings)
{
    auto server = std::make_shared<InProcessServer>(
        clock, settings.recordFolder.isEmpty() ? InProcessServer::defaultRecordFolder() : settings.recordFolder);
    for (const PhoneConfig& phone : settings.phones)
        server->plugPhone(phone);
    return server;
}

std::shared_ptr<VornServer> defaultServer()
{
    // The real clock first, so that it outlives the server should the application object
    // never go away.
    hclock::Clock& clock = hclock::realClock();
    std::shared_ptr<InProcessServer>& server = programServer();
    if (!server) {
        QStringList warnings;
        const ServerSettings settings = ServerSettings::fromEnvironment(&warnings);
        for (const QString& warning : warnings)
            qWarning("HALVEX4_VORN_PHONES: %s", qPrintable(warning));
        server = makeServer(clock, settings);
        // The server's timers live on the application's event loop: it goes with it.
        qAddPostRoutine(releaseProgramServer);
    }
    return server;
}

} // namespace vorn
