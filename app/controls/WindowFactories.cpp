/*
 * Maps window names to their kind and factory in one shared catalogue that is created on first
 * use.
 */
#include "WindowFactories.h"

WindowFactories& WindowFactories::global()
{
    static WindowFactories factories;
    return factories;
}

void WindowFactories::Register(const QString& name, WindowKind kind, Factory make)
{
    if (name.isEmpty() || !make)
        return;
    entries_[name] = Entry{kind, std::move(make)};
}

bool WindowFactories::IsRegistered(const QString& name) const
{
    return Find(name) != nullptr;
}

const WindowFactories::Entry* WindowFactories::Find(const QString& name) const
{
    const auto found = entries_.find(name);
    // Points into the map: later registrations leave it valid, Clear does not.
    return found == entries_.end() ? nullptr : &found->second;
}

QStringList WindowFactories::Names() const
{
    QStringList names;
    // Map order: names come out sorted, not in registration order.
    for (const auto& [name, entry] : entries_)
        names << name;
    return names;
}
