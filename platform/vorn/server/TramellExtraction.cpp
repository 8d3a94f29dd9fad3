#include "server/TramellExtraction.h"

#include "VornError.h"
#include "tracefile/TraceFileReader.h"
#include "tracefile/TraceFileWriter.h"

#include <QFile>
#include <QFileInfo>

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
        if (QFile::exists(output.absoluteFilePath()) && !QFile::remove(output.absoluteFilePath()))
            throw VornError(VornError::FileError, QStringLiteral("cannot replace %1").arg(outputPath));
        if (!QFile::rename(partial, output.absoluteFilePath()))
            throw VornError(VornError::FileError, QStringLiteral("cannot write %1").arg(outputPath));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

} // namespace vorn
