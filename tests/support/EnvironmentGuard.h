#pragma once
// An environment variable set for the life of an object, then given back its value or unset
// again: for the folders of the user's own that the program takes from the environment
// ($XDG_CACHE_HOME, $XDG_DATA_HOME).
#include <QByteArray>
#include <QtGlobal>

namespace testsupport {

class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* name_;
    QByteArray saved_;
};

} // namespace testsupport
