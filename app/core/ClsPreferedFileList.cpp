/*
 * Maintains a short list of recent file paths that lives in memory between construction and
 * destruction. The constructor loads it from the registry store and the destructor writes it back,
 * so changes made in between are not stored until then. Add and Remove signal Updated; loading and
 * clearing do not.
 */
#include "ClsPreferedFileList.h"

#include "AppError.h"
#include "MdlRegistry.h"
#include "PathProbe.h"

namespace {

QString ValueName(int position)
{
    return QStringLiteral("File_") + QString::number(position);
}

} // namespace

ClsPreferedFileList::ClsPreferedFileList(QObject* parent) : QObject(parent)
{
    LoadList();
}

ClsPreferedFileList::~ClsPreferedFileList()
{
    SaveList();
}

QString ClsPreferedFileList::Item(int index) const
{
    if (index < 1 || index > count())
        throw AppError::indexOutOfRange(QStringLiteral("ClsPreferedFileList"));
    return entries_[index - 1];
}

void ClsPreferedFileList::Remove(const QString& fileName)
{
    entries_.removeOne(fileName);
    emit Updated();
}

void ClsPreferedFileList::Add(const QString& fileName)
{
    // Removing the old entry first keeps each path listed once. The list then grows by at most
    // one, so dropping a single entry restores the limit.
    entries_.removeOne(fileName);
    entries_.prepend(fileName);
    if (entries_.size() > MaxCount)
        entries_.removeLast();
    emit Updated();
}

void ClsPreferedFileList::CLear()
{
    entries_.clear();
}

void ClsPreferedFileList::LoadList()
{
    const QString key = MdlRegistry::ProgramKey();
    for (int i = 1; i <= MaxCount; ++i) {
        const QString path = MdlRegistry::RegReadText(MdlRegistry::HKEY_LOCAL_MACHINE, key, ValueName(i), QString());
        if (path.isEmpty() || entries_.contains(path))
            continue; // a hand-edited store may list a file twice
        // A path that cannot even be examined (an unreachable mount, no access) is kept: the
        // file may be back later, and picking it tells the user then.
        const FctStd::PathKind what = FctStd::ProbePath(path);
        // A path that is missing or is not a file is dropped here, and the entries after it move
        // up.
        if (what == FctStd::PathKind::File || what == FctStd::PathKind::Unexaminable)
            entries_.append(path);
    }
}

void ClsPreferedFileList::SaveList() const
{
    const MdlRegistry::WriteBatch batch;
    const QString key = MdlRegistry::ProgramKey();
    // Every slot is written, the unused ones as empty text, which LoadList skips. With two
    // entries, File_3 to File_5 are blanked, so removed paths do not return at the next start.
    for (int i = 1; i <= MaxCount; ++i)
        MdlRegistry::RegWriteValue(MdlRegistry::HKEY_LOCAL_MACHINE, key, ValueName(i),
                                   i <= count() ? entries_[i - 1] : QString(), MdlRegistry::KindText);
}
