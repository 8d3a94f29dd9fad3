// The GPS reports follow the scenario's route (coordinates, sentences and fix quality agree),
// and the WiFi and GAN reports follow its access points.
#include "ReportKinds.h"

#include <set>

using namespace simtest;

namespace {

// Both tests read one recorded drive of 170 s. The bitmaps ask for just the reports they use:
// subtypes 0 to 2 of type 9 for the position, subtype 3 of type 7 for WiFi and subtype 9 of type 2
// for GAN. Each decoded report is then compared with the scenario's state at its arrival time.
class LocationAndWifi : public SimPhone {
protected:
    void SetUp() override
    {
        SimPhone::SetUp();
        plug();
        switchOn(9, 0x07);
        switchOn(7, 0x08);
        switchOn(2, 0x200);
        runFor(170000);
    }
};

double degrees(const QString& text)
{
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return value;
}

} // namespace

TEST_F(LocationAndWifi, TheGpsReportsFollowTheRoute)
{
    const auto coordinates = of(9, 1);
    // This must stop the test if it fails, because front() is used inside and after the loop.
    ASSERT_GT(coordinates.size(), 150u);
    // The first report fills the first pair and every later one overwrites the last pair, which
    // leaves the two ends of the route.
    double firstLatitude = 0, lastLatitude = 0, firstLongitude = 0, lastLongitude = 0;
    for (const Received* r : coordinates) {
        const cLOCCoordinates c = decoded<cLOCCoordinates>(*r, version.get());
        const vorn::GpsFix& truth = truthAt(r->atMs).gps;
        const double latitude = degrees(c.sLatitudeEnDegre()), longitude = degrees(c.sLongitudeEnDegre());
        // 1e-5 degrees of latitude is about 1.1 m.
        EXPECT_NEAR(latitude, truth.latitude, 1e-5);
        EXPECT_NEAR(longitude, truth.longitude, 1e-5);
        EXPECT_EQ(c.Speed(), QString::number(std::lround(truth.speedKmh)));
        // The phone's clock is the UTC time.
        EXPECT_EQ(c.FormatedUTCDateTime(), QLocale::c().toString(QDateTime::fromSecsSinceEpoch(ClockAtPlug + r->atMs / 1000, Qt::UTC),
                                                                     QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        (r == coordinates.front() ? firstLatitude : lastLatitude) = latitude;
        (r == coordinates.front() ? firstLongitude : lastLongitude) = longitude;
    }
    // At 15 to 95 km/h, 170 s take the phone some hundreds of metres at least.
    const double metres = std::hypot(lastLatitude - firstLatitude, (lastLongitude - firstLongitude) * std::cos(firstLatitude * M_PI / 180)) * 111320;
    // This is the straight line between the two ends, not the way driven. A degree of longitude
    // shrinks with the cosine of the latitude: at 60 degrees, 0.006 north and 0.016 east count as
    // 0.006 and 0.008, together 0.010 degrees or about 1113 m.
    EXPECT_GT(metres, 500);

    // Every sentence kind comes in turn; the RMC position is the coordinates report's.
    std::set<int> kinds;
    int positions = 0;
    for (const Received* r : of(9, 0)) {
        const cLOCNmeaMessage sentence = decoded<cLOCNmeaMessage>(*r, version.get());
        // The kind is noted before the other sentences are skipped, since all four are expected
        // after the loop.
        kinds.insert(sentence.frameType());
        if (sentence.frameType() != 0)
            continue;
        cLOCCoordinates position;
        position.DecodeNMEA(sentence.Message());
        EXPECT_NEAR(degrees(position.sLatitudeEnDegre()), truthAt(r->atMs).gps.latitude, 1e-5);
        ++positions;
    }
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3}));
    EXPECT_GT(positions, 100);

    for (const Received* r : of(9, 2)) {
        const cLOCQos q = decoded<cLOCQos>(*r, version.get());
        EXPECT_LE(q.SatInUse().toInt(), q.SatInView().toInt());
        // Four satellites are the least for a fix with height, so 4 in use must read 3D and 3 must
        // read 2D.
        EXPECT_EQ(q.sFixMode(), q.SatInUse().toInt() >= 4 ? QStringLiteral("3D") : QStringLiteral("2D"));
    }
}

TEST_F(LocationAndWifi, TheWifiAndGanReportsFollowTheAccessPoints)
{
    std::set<QString> ssids;
    int associated = 0;
    for (const Received* r : of(7, 3)) {
        const cRLWifi wifi = decoded<cRLWifi>(*r, version.get());
        const vorn::WifiState& truth = truthAt(r->atMs).wifi;
        // A negative index means no access point. It has to be ruled out before the cast below,
        // which would turn it into a huge index.
        if (truth.associated < 0) {
            EXPECT_EQ(wifi.SSID(), QStringLiteral("***"));
            continue;
        }
        const vorn::AccessPoint& ap = truth.accessPoints[static_cast<std::size_t>(truth.associated)];
        EXPECT_EQ(wifi.SSID(), QString::fromStdString(ap.ssid));
        // The level is rounded to the nearest whole number, so -61.6 dBm is expected as -62.
        EXPECT_EQ(wifi.RSSI(), QString::number(std::lround(ap.levelDbm)));
        EXPECT_EQ(wifi.RadioChannel(), QString::number(ap.channel));
        EXPECT_TRUE(wifi.MACAddress().startsWith(QLatin1String("[02:00:5E:")));
        ssids.insert(wifi.SSID());
        ++associated;
    }
    EXPECT_GT(associated, 100);
    EXPECT_GE(ssids.size(), 2u) << "the phone moves from one access point to another";

    for (const Received* r : of(2, 9)) {
        const c2G5LSGARC gan = decoded<c2G5LSGARC>(*r, version.get());
        // The GAN report has to follow the WiFi state: REGISTERED while that state is 10, SCAN in
        // every other one.
        const bool registered = truthAt(r->atMs).wifi.state == 10;
        EXPECT_EQ(gan.State(), registered ? QStringLiteral("REGISTERED") : QStringLiteral("SCAN"));
        if (registered) {
            EXPECT_EQ(gan.GANCAddress(), QStringLiteral("10.20.0.1"));
            EXPECT_EQ(gan.SecureGatewayAddress(), QStringLiteral("segw.gan.test"));
        }
    }
}
