// Which phones the server plugs, and the IMEIs they get.
#include "VornTestSupport.h"

#include "server/ServerSettings.h"

namespace settingstest {

using namespace vorntest;
using vorn::ServerSettings;

namespace {

std::vector<QString> imeis(const std::vector<vorn::PhoneConfig>& phones)
{
    // Reduces the phones to their IMEIs, so a list can be compared in one step without looking at
    // the other settings.
    std::vector<QString> out;
    for (const auto& phone : phones)
        out.push_back(phone.imei);
    return out;
}

} // namespace

TEST(PhoneImei, ChecksTheCheckDigit)
{
    struct Case {
        const char* imei;
        bool valid;
    };
    // The check digit makes the sum a multiple of 10 when every second digit is doubled and the
    // digits of the products are added. For 49015420323751 the sum is 52, so 8 is right and 9 is
    // wrong. The other cases fail on length or on a character that is no digit.
    const Case cases[] = {
        {"490154203237518", true}, {"490154203237519", false}, {"49015420323751", false},
        {"4901542032375180", false}, {"49015420323751A", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vorn::isValidImei(QString::fromLatin1(c.imei)), c.valid) << c.imei;
    for (int n : {1, 2, 17, 99})
        EXPECT_TRUE(vorn::isValidImei(vorn::PhoneConfig::defaultImei(n))) << n;
    // The same sum for phone 1 is 16, hence the final 4.
    EXPECT_EQ(vorn::PhoneConfig::defaultImei(1), QStringLiteral("004401000000014"));
    EXPECT_NE(vorn::PhoneConfig::defaultImei(1), vorn::PhoneConfig::defaultImei(2));
}

TEST(ServerSettingsTest, ParsesTheListOfPhones)
{
    const QString a = vorn::PhoneConfig::defaultImei(5);
    const QString b = QStringLiteral("490154203237518");
    struct Case {
        const char* name;
        QString text;
        std::vector<QString> expected;
        int warnings;
    };
    // A bare number asks for that many default phones, and blanks around it do not matter. A blank
    // followed by a comma counts as one separator and leaves no empty entry. In the last case the
    // three warnings are for the wrong check digit, the repeated IMEI and the short entry; the
    // first IMEI is kept.
    const Case cases[] = {
        {"empty: no phone", QStringLiteral(""), {}, 0},
        {"zero phones", QStringLiteral("0"), {}, 0},
        {"a count", QStringLiteral(" 3 "),
         {vorn::PhoneConfig::defaultImei(1), vorn::PhoneConfig::defaultImei(2), vorn::PhoneConfig::defaultImei(3)}, 0},
        {"IMEIs with mixed separators", a + QStringLiteral(" ,") + b, {a, b}, 0},
        {"invalid and repeated IMEIs skipped", a + QStringLiteral(";490154203237519;") + a + QStringLiteral(";12"), {a}, 3},
    };
    for (const Case& c : cases) {
        QStringList warnings;
        EXPECT_EQ(imeis(ServerSettings::parsePhones(c.text, &warnings)), c.expected) << c.name;
        EXPECT_EQ(warnings.size(), c.warnings) << c.name << ": " << warnings.join(QLatin1Char('|')).toStdString();
    }
    QStringList warnings;
    // A count above 32 is cut down to 32, with the single warning checked further down.
    EXPECT_EQ(ServerSettings::parsePhones(QStringLiteral("40"), &warnings).size(), 32u);
    // The caller may pass no list when it does not want the warnings.
    const std::vector<vorn::PhoneConfig> three = ServerSettings::parsePhones(QStringLiteral("3"), nullptr);
    // In a counted list the second phone is the DVB-H one; its neighbours keep the default
    // technologies.
    EXPECT_EQ(three[1].technologies, vorn::PhoneConfig::dvbhPhone(2).technologies);
    EXPECT_EQ(three[0].technologies, vorn::PhoneConfig().technologies);
    EXPECT_EQ(three[2].technologies, vorn::PhoneConfig().technologies);
    EXPECT_EQ(warnings.size(), 1);
    // Every phone offered to the program stores sessions and sets markers along its drive, the
    // default one included.
    std::vector<vorn::PhoneConfig> offered = three;
    for (const vorn::PhoneConfig& phone : ServerSettings::parsePhones(QStringLiteral("004401000000014"), nullptr))
        offered.push_back(phone);
    for (const vorn::PhoneConfig& phone : ServerSettings().phones)
        offered.push_back(phone);
    // Three phones from the count, one from the IMEI list and one from the default settings.
    ASSERT_EQ(offered.size(), 5u);
    for (const vorn::PhoneConfig& phone : offered) {
        EXPECT_EQ(phone.softwareFeatures & 0x10, 0x10) << phone.imei.toStdString();
        EXPECT_EQ(phone.driveMarkerPeriodMs, 20000) << phone.imei.toStdString();
    }
}

TEST(ServerSettingsTest, ReadsTheEnvironment)
{
    ensureApp();
    // Cleared first, because a value set in the shell would otherwise decide the result. An unset
    // variable gives one default phone, whereas an empty list parses to none.
    qunsetenv("HALVEX4_VORN_PHONES");
    qputenv("HALVEX4_VORN_RECORD_DIR", "/tmp/vorn-records-test");
    ServerSettings settings = ServerSettings::fromEnvironment();
    EXPECT_EQ(imeis(settings.phones), (std::vector<QString>{vorn::PhoneConfig::defaultImei(1)}));
    EXPECT_EQ(settings.recordFolder, QStringLiteral("/tmp/vorn-records-test"));

    qputenv("HALVEX4_VORN_PHONES", "2");
    qunsetenv("HALVEX4_VORN_RECORD_DIR");
    settings = ServerSettings::fromEnvironment();
    EXPECT_EQ(settings.phones.size(), 2u);
    // The settings leave the folder empty when nothing is set; the server made from them puts its
    // default folder in, as checked below.
    EXPECT_TRUE(settings.recordFolder.isEmpty());
    qunsetenv("HALVEX4_VORN_PHONES");

    hclock::VirtualClock clock;
    const auto server = vorn::makeServer(clock, settings);
    EXPECT_EQ(server->pluggedDevices().size(), 2u);
    EXPECT_EQ(server->recordFolder(), vorn::InProcessServer::defaultRecordFolder());
    EXPECT_NE(server->phone(vorn::PhoneConfig::defaultImei(2)), nullptr);
}

TEST(ServerSettingsTest, TheProgramsClientsShareTheDefaultServer)
{
    ensureApp();
    // Declared before the clients, so the folder is removed only after they are gone.
    QTemporaryDir records;
    qputenv("HALVEX4_VORN_PHONES", qPrintable(vorn::PhoneConfig::defaultImei(4) + QStringLiteral(",") + vorn::PhoneConfig::defaultImei(6)));
    qputenv("HALVEX4_VORN_RECORD_DIR", qPrintable(records.path()));
    vorn::VornClient first, second;
    // The variables are gone before the first call, yet the devices below follow them, so they
    // have been read by the time the clients exist.
    qunsetenv("HALVEX4_VORN_PHONES");
    qunsetenv("HALVEX4_VORN_RECORD_DIR");
    const vorn::VornDeviceList devices = first.PluggedDevices();
    ASSERT_EQ(devices.Count(), 2);
    // Items are numbered from 1 and keep the order of the list.
    EXPECT_EQ(devices.Item(1).IMEI, vorn::PhoneConfig::defaultImei(4));
    EXPECT_EQ(devices.Item(2).IMEI, vorn::PhoneConfig::defaultImei(6));

    EventLog log(first);
    first.OpenPort(2, vorn::PhoneConfig::defaultImei(4));
    EXPECT_THROW(second.OpenPort(2, vorn::PhoneConfig::defaultImei(4)), vorn::VornError);   // the same server
    // Lets the Connected event through, which brings the port handle.
    QCoreApplication::processEvents();
    const std::int32_t port = log.lastParam.PortHandle;
    first.RecorderOf(port).Start();
    // The recording goes to the folder from the environment, so that setting reaches the shared
    // server as well.
    EXPECT_TRUE(first.RecorderOf(port).FileName().startsWith(QDir::toNativeSeparators(records.path())));
    first.ClosePort(port);
}

} // namespace settingstest
