#pragma once
// The store of a control's design-time properties in its host window: named values,
// names matched without regard to case. Reading an absent name gives the default the reader
// passes; writing with a default omits a value equal to it (and forgets a value stored
// before), writing without one always stores. Names keep the spelling and the order of
// their first write, so that tests can compare what a control wrote.
//
// Hosts build the bags of their controls in code with the design values of the window:
//     PropertyBag bag{{"Style", 0}, {"Max", 8880}};
//     splitter->ReadProperties(bag);
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class PropertyBag {
public:
    PropertyBag() = default;
    PropertyBag(std::initializer_list<std::pair<QString, QVariant>> values);

    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = {}) const;
    // Typed reads: the default also when the stored value does not convert.
    bool readBool(const QString& name, bool defaultValue) const;
    std::int32_t readInt(const QString& name, std::int32_t defaultValue) const;
    std::uint32_t readColor(const QString& name, std::uint32_t defaultValue) const;
    double readDouble(const QString& name, double defaultValue) const;
    QString readString(const QString& name, const QString& defaultValue) const;

    void WriteProperty(const QString& name, const QVariant& value, const QVariant& defaultValue);
    void WriteProperty(const QString& name, const QVariant& value);

    bool contains(const QString& name) const;
    QStringList names() const;
    int count() const { return static_cast<int>(entries_.size()); }

private:
    int find(const QString& name) const;

    std::vector<std::pair<QString, QVariant>> entries_;
};
