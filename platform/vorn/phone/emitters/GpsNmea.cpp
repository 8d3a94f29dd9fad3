// NMEA report (application 2, type 9, subtype 0), every 250 ms: the receiver's sentences in
// turn, RMC, GGA, GSA and GSV, each with its checksum and line end, made from the scenario's
// fix and the phone's clock. The RMC sentence of a fix goes out with the fix's coordinates
// and quality reports, just before them (GpsReceiver).
#include "GpsValues.h"

#include <QDateTime>

using namespace vorn;

namespace {

// Degrees as NMEA writes them: (d)ddmm.mmmm and the hemisphere letter.
QString nmeaAngle(double value, int degreeDigits, char positive, char negative)
{
    const gps::Angle a = gps::angleOf(value);
    return QStringLiteral("%1%2.%3,%4")
        .arg(a.degrees, degreeDigits, 10, QLatin1Char('0'))
        .arg(a.minutes, 2, 10, QLatin1Char('0'))
        .arg(a.fraction, 4, 10, QLatin1Char('0'))
        .arg(QLatin1Char(a.negative ? negative : positive));
}

// The PRN number of the k-th satellite in view.
int satellite(int k)
{
    return 3 + (4 * k) % 29;
}

QString sentence(const PhoneContext& phone, const GpsFix& g, int kind)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(phone.clockSeconds(), Qt::UTC);
    const QString time = utc.toString(QStringLiteral("hhmmss")) + QStringLiteral(".00");
    const QString position = nmeaAngle(g.latitude, 2, 'N', 'S') + QLatin1Char(',') + nmeaAngle(g.longitude, 3, 'E', 'W');
    switch (kind) {
    case 0:
        return QStringLiteral("GPRMC,%1,%2,%3,%4,%5,%6,,,A")
            .arg(time, QLatin1String(g.fixMode >= 2 ? "A" : "V"), position)
            .arg(g.speedKmh / 1.852, 0, 'f', 1)
            .arg(g.headingDeg, 0, 'f', 1)
            .arg(utc.toString(QStringLiteral("ddMMyy")));
    case 1:
        return QStringLiteral("GPGGA,%1,%2,1,%3,%4,%5,M,47.0,M,,")
            .arg(time, position)
            .arg(g.satellitesInUse, 2, 10, QLatin1Char('0'))
            .arg(g.hdop / 10.0, 0, 'f', 1)
            .arg(g.altitudeM, 0, 'f', 1);
    case 2: {
        QString used;
        for (int k = 0; k < 12; ++k)
            used += k < g.satellitesInUse ? QStringLiteral("%1,").arg(satellite(k), 2, 10, QLatin1Char('0')) : QStringLiteral(",");
        return QStringLiteral("GPGSA,A,%1,%2%3,%4,%5")
            .arg(g.fixMode)
            .arg(used)
            .arg(g.pdop / 10.0, 0, 'f', 1)
            .arg(g.hdop / 10.0, 0, 'f', 1)
            .arg(g.vdop / 10.0, 0, 'f', 1);
    }
    default: {
        QString view = QStringLiteral("GPGSV,1,1,%1").arg(g.satellitesInView, 2, 10, QLatin1Char('0'));
        for (int k = 0; k < 4; ++k) {
            view += QStringLiteral(",%1,%2,%3,%4")
                        .arg(satellite(k), 2, 10, QLatin1Char('0'))
                        .arg(20 + 15 * k)
                        .arg((90 * k + 40) % 360, 3, 10, QLatin1Char('0'))
                        .arg(g.bestSnrDb - 3 * k);
        }
        return view;
    }
    }
}

} // namespace

VORN_PHONE_TABLE(GpsNmea)
{
    tables.addEmitter({Aid2G5, 9, 0}, 250, [](PhoneContext& phone) -> std::optional<Bytes> {
        const GpsFix& g = phone.scenario().gps;
        // One sentence a quarter of a second, the RMC sentence on the whole second of the fix.
        const int kind = static_cast<int>(phone.inStepMs(Aid2G5, 9) / 250 % 4);
        const QByteArray body = sentence(phone, g, kind).toLatin1();
        std::uint8_t sum = 0;
        for (const char c : body)
            sum ^= static_cast<std::uint8_t>(c);
        const QByteArray line = '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
        report::Writer w;
        w.u8(0).u16(static_cast<unsigned>(line.size())).text(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
        return w.take();
    });
}
