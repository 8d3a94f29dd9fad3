#include "server/TramellExtraction.h"

#include "VornError.h"
#include "tracefile/TraceFileReader.h"
#include "tracefile/TraceFormat.h"

#include "WholeFileWriter.h"

#include <QFile>
#include <QFileInfo>

namespace vorn {
namespace {

// Records are handed to the output in blocks of about this size.
constexpr std::size_t kTramellBlock = std::size_t{64} << 10;

} // namespace

void extractTramell(const QString& tracePath, const QString& outputPath)
{
    const QFileInfo input(tracePath);
    const QFileInfo output(outputPath);
    if (outputPath.isEmpty() || output.absoluteFilePath() == input.absoluteFilePath()
        || (output.exists() && output.canonicalFilePath() == input.canonicalFilePath()))
        throw VornError(VornError::InvalidArgument, "the Tramell file must not replace the trace file");

    const TraceFileReader reader(tracePath);
    // The extraction carries the trace's frames: a new one is the user's alone.
    hfiles::WholeFileWriter out(QFile::encodeName(outputPath).toStdString(), hfiles::NewFile::Private);
    const auto failed = [&] {
        return VornError(VornError::FileError,
                         QStringLiteral("cannot write %1: %2").arg(outputPath, QString::fromLocal8Bit(out.reason())));
    };
    if (!out.open())
        throw failed();
    Bytes block = tracefile::encodeHeader(reader.header());
    for (std::int32_t i = 0; i < reader.frameCount(); ++i) {
        const Bytes frame = reader.readFrame(i);
        if (frame.empty())
            throw VornError(VornError::FileError, QStringLiteral("%1 changed while it was read").arg(reader.filePath()));
        if (frame[1] == 4 || frame[1] == 5)
            tracefile::appendRecord(block, reader.elapsed(i), frame);
        if (block.size() >= kTramellBlock) {
            if (!out.write(block.data(), block.size()))
                throw failed();
            block.clear();
        }
    }
    // One rename replaces an older output: it is there whole until the new one is.
    if (!out.write(block.data(), block.size()) || !out.commit())
        throw failed();
}

} // namespace vorn
