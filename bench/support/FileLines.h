#pragma once
// The number of lines of a file, counted as it is read in blocks: counting the rows of an
// exported file must not hold the file in memory, or the benchmark's peak memory would be
// that of the count and not of the export.
#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

namespace benchsupport {

// -1 when the file cannot be read.
inline qint64 fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    std::vector<char> block(std::size_t{1} << 20);
    qint64 lines = 0;
    for (qint64 got; (got = file.read(block.data(), static_cast<qint64>(block.size()))) > 0;)
        lines += std::count(block.data(), block.data() + got, '\n');
    return lines;
}

} // namespace benchsupport
