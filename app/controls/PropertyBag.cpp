/*
 * Stores named values in a list and converts them when they are read. Every access by name goes
 * through find, which ignores case. The typed readers ask ReadProperty without a default, so an
 * invalid QVariant means absent and they fall back to the caller's default. readInt and readColor
 * build on readDouble and add rounding and range checks.
 */
#include "PropertyBag.h"

#include <cmath>
#include <limits>

PropertyBag::PropertyBag(std::initializer_list<std::pair<QString, QVariant>> values)
{
    // A name given twice keeps its first place and spelling but takes the later value.
    for (const auto& [name, value] : values)
        WriteProperty(name, value);
}

int PropertyBag::find(const QString& name) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const
{
    const int i = find(name);
    return i < 0 ? defaultValue : entries_[static_cast<std::size_t>(i)].second;
}

bool PropertyBag::readBool(const QString& name, bool defaultValue) const
{
    const QVariant v = ReadProperty(name);
    if (!v.isValid())
        return defaultValue;
    // Text is read as a word first, then as a number: "false" gives false, "2" gives true, and
    // other text gives the default.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare("True", Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare("False", Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok ? d != 0 : defaultValue;
    }
    return v.canConvert<bool>() ? v.toBool() : defaultValue;
}

double PropertyBag::readDouble(const QString& name, double defaultValue) const
{
    const QVariant v = ReadProperty(name);
    if (!v.isValid())
        return defaultValue;
    // True counts as -1 in numeric reads, where QVariant's own conversion would give 1; readInt
    // therefore also returns -1 for a stored true.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Infinity and NaN give the default, which keeps them out of the integer casts in the callers
    // unless the default itself is one.
    return ok && std::isfinite(d) ? d : defaultValue;
}

std::int32_t PropertyBag::readInt(const QString& name, std::int32_t defaultValue) const
{
    // In the usual rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
    // range check must come before the cast, as casting a double that does not fit is undefined.
    const double d = std::nearbyint(readDouble(name, defaultValue));
    if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
        return defaultValue;
    return static_cast<std::int32_t>(d);
}

std::uint32_t PropertyBag::readColor(const QString& name, std::uint32_t defaultValue) const
{
    // Colours are 32-bit patterns; a system colour may come back as a negative number.
    const double d = std::nearbyint(readDouble(name, defaultValue));
    if (d >= 0 && d <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(d);
    // Going through the signed type keeps the bit pattern: -2147483633 becomes 0x8000000F, the
    // button face colour.
    if (d < 0 && d >= std::numeric_limits<std::int32_t>::min())
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
    return defaultValue;
}

QString PropertyBag::readString(const QString& name, const QString& defaultValue) const
{
    const QVariant v = ReadProperty(name);
    return v.isValid() && v.canConvert<QString>() ? v.toString() : defaultValue;
}

void PropertyBag::WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue)
{
    // Erasing the entry, rather than just skipping the write, keeps an older value from being read
    // back in place of the default.
    if (value == defaultValue) {
        const int i = find(name);
        if (i >= 0)
            entries_.erase(entries_.begin() + i);
        return;
    }
    WriteProperty(name, value);
}

void PropertyBag::WriteProperty(const QString& name, const QVariant& value)
{
    const int i = find(name);
    // Replacing in place keeps the entry's position and first spelling, which names() reports.
    if (i >= 0)
        entries_[static_cast<std::size_t>(i)].second = value;
    else
        entries_.emplace_back(name, value);
}

bool PropertyBag::contains(const QString& name) const
{
    return find(name) >= 0;
}

QStringList PropertyBag::names() const
{
    QStringList out;
    for (const auto& e : entries_)
        out << e.first;
    return out;
}
