#pragma once
// A small file system for the tests of what a full disk does to a save: `onSmallDisk` runs a
// body in a child process that has a fresh tmpfs of a given size mounted on a folder
// (FreshFileSystem.h). Where the machine allows none, it gives back nothing and the test is
// skipped.
#include "FreshFileSystem.h"

#include <QFile>
#include <QString>

namespace testsupport {

inline std::optional<std::string> onSmallDisk(const QString& folder, std::size_t bytes, const std::function<std::string()>& body)
{
    return onFreshFileSystem(QFile::encodeName(folder).toStdString(), bytes, body);
}

} // namespace testsupport
