// Mapping files (".qm2") as the mapping window opens them: each input is a whole file. What
// is read is written again and read back, and must then write the same text: a mapping read
// from a file is never changed by keeping it.
#include "FuzzSupport.h"

#include "MappingFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MappingFile::ReadResult read = MappingFile::Parse(text);
    if (read.status == MappingFile::ReadResult::Refused && read.reason.isEmpty())
        fuzz::fail("a refused file gives no reason");
    if (read.status != MappingFile::ReadResult::Read)
        return 0;
    (void)MappingFile::Match({QStringLiteral("Marker 1"), QStringLiteral("Marker 1"), QStringLiteral("Marker 2")},
                             read.document.markers);
    // Full paths are kept only by the old version; the writer's version names files beside it.
    if (read.document.version == MappingFile::kOldVersion)
        return 0;
    const std::string first = MappingFile::Text(read.document);
    const MappingFile::ReadResult again = MappingFile::Parse(QByteArray::fromStdString(first));
    if (again.status != MappingFile::ReadResult::Read)
        fuzz::fail("a written mapping does not read back");
    if (again.document.markers != read.document.markers || again.document.QzfFile != read.document.QzfFile
        || again.document.MapFile != read.document.MapFile)
        fuzz::fail("a written mapping reads back different");
    if (MappingFile::Text(again.document) != first)
        fuzz::fail("a mapping read back writes differently");
    return 0;
}
