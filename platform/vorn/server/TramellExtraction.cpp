#include "server/TramellExtraction.h"

#include "VornError.h"
#include "tracefile/TraceFileReader.h"
#include "tracefile/TraceFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorn {

void extractTramell(const QString& tracePath, const QString& outputPath)
{
    const QFileInfo input(tracePath);
    const QFileInfo output(outputPath);
    if (outputPath.isEmpty() || output.absoluteFilePath() == input.absoluteFilePath()
        || (output.exists() && output.canonicalFilePath() == input.canonicalFilePath()))
        throw VornError(VornError::InvalidArgument, "the Tramell file must not replace the trace file");

    const TraceFileReader reader(tracePath);
    const QString partial = output.absoluteFilePath() + QStringLiteral(".part");
    try {
        TraceFileWriter writer;
        writer.create(partial, reader.header());
        for (std::int32_t i = 0; i < reader.frameCount(); ++i) {
            const Bytes frame = reader.readFrame(i);
            if (frame.empty())
                throw VornError(VornError::FileError, QStringLiteral("%1 changed while it was read").arg(reader.filePath()));
            if (frame[1] == 4 || frame[1] == 5)
                writer.append(reader.elapsed(i), frame);
        }
        writer.finish(reader.header().endTime);
        // One rename replaces an older output: it is there whole until the new one is.
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(output.absoluteFilePath()).constData()) != 0)
            throw VornError(VornError::FileError,
                            QStringLiteral("cannot write %1: %2").arg(outputPath, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

} // namespace vorn
