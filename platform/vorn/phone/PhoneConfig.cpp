/*
 * Builds the default identities and DVB-H service list of simulated phones; validation and
 * generation of an IMEI share one check digit routine, so generated numbers pass the check.
 */
#include "phone/PhoneConfig.h"

#include <algorithm>

namespace vorn {

int imeiCheckDigit(const QString& first14)
{
    int sum = 0;
    for (int i = 0; i < first14.size(); ++i) {
        int digit = first14[i].digitValue();
        // Counting from 0, odd positions are doubled, so the last of the 14 digits is too.
        if (i % 2 == 1) {
            digit *= 2;
            if (digit > 9)
                digit -= 9;
        }
        sum += digit;
    }
    // The outer modulo turns 10 into 0 when the sum is a multiple of 10.
    return (10 - sum % 10) % 10;
}

bool isValidImei(const QString& imei)
{
    // Only ASCII digits pass, since digitValue() also accepts other scripts' digits.
    if (imei.size() != 15 || !std::all_of(imei.begin(), imei.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    return imeiCheckDigit(imei.left(14)) == imei[14].digitValue();
}

QString PhoneConfig::defaultImei(int n)
{
    // The width is a minimum: n above 99999999 would give more than 14 digits. For n = 1 the sum
    // is 16, so the check digit is 4.
    const QString first14 = QStringLiteral("004401%1").arg(n, 8, 10, QLatin1Char('0'));
    return first14 + QString::number(imeiCheckDigit(first14));
}

PhoneConfig PhoneConfig::dvbhPhone(int n)
{
    PhoneConfig config;
    config.imei = defaultImei(n);
    config.productName = QStringLiteral("Simulated DVB-H phone");
    config.technologies = 0x1B;   // GPRS, EDGE, DVB-H, WiFi
    return config;
}

std::vector<DvbhService> PhoneConfig::defaultDvbhServices()
{
    // Service numbers have gaps, so a number is not a list index.
    return {{1, 1, QStringLiteral("urn:dvb:svc:1"), QStringLiteral("News 24"), 0x0F},
            {2, 1, QStringLiteral("urn:dvb:svc:2"), QStringLiteral("Sport Live"), 0x0C},
            {5, 2, QStringLiteral("urn:dvb:svc:5"), QStringLiteral("Classic Radio"), 0x03},
            {9, 3, QStringLiteral("urn:dvb:svc:9"), QStringLiteral("Programme Guide"), 0x00}};
}

} // namespace vorn
