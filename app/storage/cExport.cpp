/*
 * Holds the export files twice over: a vector owns them and keeps the order of adding, and a hash
 * maps each trace name to the same object. Add and Remove change both together, so the hash points
 * only at files the vector owns.
 */
#include "cExport.h"

#include "AppError.h"

#include <algorithm>

namespace {
const QString kCExportSource = QStringLiteral("cExport");
}

void cExport::Add(std::unique_ptr<cExportFile> ExportFile, const QString& TraceName)
{
    if (!ExportFile || Exist(TraceName))
        throw AppError(457, kCExportSource, QStringLiteral("This key is already associated with an element of this collection"));
    byKey_.insert(TraceName, ExportFile.get());
    files_.push_back(std::move(ExportFile));
}

cExportFile& cExport::Item(int index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(kCExportSource);
    return *files_[static_cast<std::size_t>(index - 1)];
}

cExportFile& cExport::Item(const QString& key) const
{
    cExportFile* file = Find(key);
    if (!file)
        throw AppError::invalidArgument(kCExportSource);
    return *file;
}

cExportFile* cExport::Find(const QString& key) const
{
    return byKey_.value(key, nullptr);
}

void cExport::Remove(const QString& TraceName)
{
    // An unknown name gives null here, which matches no entry because Add refuses null files, so
    // nothing is removed.
    cExportFile* const held = byKey_.take(TraceName);
    files_.erase(std::remove_if(files_.begin(), files_.end(), [&](const auto& file) { return file.get() == held; }),
                 files_.end());
}

void cExport::Cancel()
{
    for (const auto& file : files_)
        file->Cancel();
}
