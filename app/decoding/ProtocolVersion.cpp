/*
 * Decides whether one dotted version text is later than another by comparing their components as
 * numbers.
 */
#include "ProtocolVersion.h"

#include <QStringList>

#include <algorithm>

namespace {

long long LeadingDigits(const QString& component)
{
    long long value = 0;
    for (QChar c : component) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // The cap of 2^40 keeps long digit runs from overflowing; two components that both reach
        // it compare as equal.
        value = std::min<long long>(value * 10 + (c.unicode() - '0'), 1LL << 40);
    }
    return value;
}

} // namespace

bool IsLaterProtocolVersion(const QString& phoneVersion, const QString& reference)
{
    if (phoneVersion.isEmpty())
        return false;
    const QStringList phone = phoneVersion.split(QLatin1Char('.'));
    const QStringList ref = reference.split(QLatin1Char('.'));
    // Only components present in both texts count, so "2.1.5" is not later than "2.1".
    const qsizetype n = std::min(phone.size(), ref.size());
    for (qsizetype i = 0; i < n; ++i) {
        const long long a = LeadingDigits(phone[i]), b = LeadingDigits(ref[i]);
        if (a != b)
            return a > b;
    }
    return false;
}
