/*
 * Holds the destination of one retrieval and undoes what was made there. Examine walks the folders
 * first; then Overwrite serves a session folder that was there and Make one that was not. Each
 * file saved is recorded with its identity, and RemoveSaved works from these records and from the
 * two flags for folders made. A step that fails leaves its reason in problem_ and returns false.
 */
#include "RetrievalFolder.h"

#include "OwnFolder.h"
#include "Reasons.h"
#include "RetrievalPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace RetrievalPaths;

namespace {

constexpr char kCannotBeWritten[] = "The folder \"%1\" cannot be written: %2.";
constexpr char kCannotBeCreated[] = "The folder \"%1\" cannot be created: %2.";
constexpr char kNotOverwritten[] = "The folder \"%1\" is not overwritten: %2.";

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A marker file of an earlier retrieval: "Marker_", anything, ".vm2".
bool IsMarkerFileName(const std::string& name)
{
    // The shortest name accepted is "Marker_.vm2": 7 + 4 = 11 characters, with nothing between
    // prefix and suffix.
    static const std::string prefix = "Marker_", suffix = ".vm2";
    return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0
           && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Removes the folder held as `held` where it is left empty and still the folder held.
void RemoveHeldFolder(const hfiles::HeldPath& held)
{
    hfiles::FileIdentity identity;
    if (held.exists() && hfiles::identityOf(held.file(), identity))
        hfiles::removeFolderAt(held.folder(), held.name(), &identity);
}

} // namespace

RetrievalFolder::RetrievalFolder(QString path) : path_(std::move(path)) {}

bool RetrievalFolder::Refuse(const char* what, const QString& folder, const std::string& reason)
{
    // Both values go into one arg call, so a "%2" within the folder's name stays as it is and is
    // not replaced by the reason.
    problem_ = QString::fromLatin1(what).arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(reason));
    return false;
}

bool RetrievalFolder::IsOwnFolder(const hfiles::HeldPath& held, const QString& folder)
{
    if (!S_ISDIR(held.info().st_mode))
        return Refuse(kCannotBeCreated, folder, hfiles::reasonText(ENOTDIR));
    if (held.info().st_uid != ::geteuid())
        return Refuse(kNotOverwritten, folder, hfiles::reasonText(hfiles::FolderOfAnotherUser));
    return true;
}

QString RetrievalFolder::MarkersPath() const
{
    return QDir(path_).filePath(MarkerFolderName);
}

bool RetrievalFolder::Examine()
{
    int why = 0;
    if (!hfiles::holdPath(Native(path_), session_, why)) {
        // A destination folder gone meanwhile is made again with the session folder.
        if (why == ENOENT)
            return true;
        return Refuse(kCannotBeWritten, path_, hfiles::walkFailure(why, session_));
    }
    existed_ = session_.exists();
    // A missing session folder passes without a look at its markers, since Make then makes both
    // folders.
    return !existed_ || (IsOwnFolder(session_, path_) && HoldMarkers(false));
}

bool RetrievalFolder::HoldMarkers(bool make)
{
    const std::string markers = session_.path() + '/' + Native(MarkerFolderName);
    int why = 0;
    if (make) {
        if ((why = hfiles::makeOwnFolder(markers, &markers_)) != 0)
            return Refuse(kCannotBeCreated, MarkersPath(), hfiles::reasonText(why));
        // Set before the checks below, so that RemoveSaved also takes away a marker folder that
        // was made and then refused.
        madeMarkers_ = true;
    } else if (!hfiles::holdPath(markers, markers_, why, false)) {
        return Refuse(kCannotBeWritten, MarkersPath(), hfiles::walkFailure(why, markers_));
    }
    // The name looked at is the one in the session folder held, whatever changed on the path
    // meanwhile; a link there is then followed as the walk follows links.
    hfiles::FileIdentity held, above;
    // The path is walked anew for the marker folder, so its parent may no longer be the session
    // folder held. Without comparing the two identities, markers could be saved into or removed
    // from a different folder.
    if (!hfiles::identityOf(session_.file(), held) || !hfiles::identityOf(markers_.folder(), above) || !(held == above))
        return Refuse(kCannotBeWritten, MarkersPath(), "It changed while it was examined");
    if (markers_.exists() && S_ISLNK(markers_.info().st_mode) && !hfiles::holdPath(markers, markers_, why))
        return Refuse(kCannotBeWritten, MarkersPath(), hfiles::walkFailure(why, markers_));
    return !markers_.exists() || IsOwnFolder(markers_, MarkersPath());
}

bool RetrievalFolder::Overwrite()
{
    // What cannot be removed stays for the save of its name to replace, or to refuse.
    hfiles::removeEntryAt(session_.file(), Native(TraceFileName));
    if (!markers_.exists())
        return HoldMarkers(true);
    hfiles::removeEntriesAt(markers_.file(), IsMarkerFileName);
    return true;
}

bool RetrievalFolder::Make()
{
    if (const int why = hfiles::makeOwnFolder(Native(path_), &session_); why != 0)
        return Refuse(kCannotBeCreated, path_, hfiles::reasonText(why));
    // Set before the marker folder is made: if that fails, RemoveSaved still removes the new
    // session folder.
    madeSession_ = true;
    return HoldMarkers(true);
}

int RetrievalFolder::FolderOf(File file) const
{
    return file == File::Trace ? session_.file() : markers_.file();
}

QString RetrievalFolder::PathOf(File file, std::int32_t marker) const
{
    const hfiles::HeldPath& folder = file == File::Trace ? session_ : markers_;
    return QDir(QFile::decodeName(QByteArray::fromStdString(folder.path()))).filePath(file == File::Trace ? TraceFileName : MarkerFileName(marker));
}

void RetrievalFolder::Saved(File file, std::int32_t marker)
{
    const std::string name = Native(file == File::Trace ? TraceFileName : MarkerFileName(marker));
    hfiles::FileIdentity identity;
    // A file whose identity cannot be read is not recorded: RemoveSaved leaves it in place and it
    // does not set traceSaved_.
    if (!hfiles::identityAt(FolderOf(file), name, identity))
        return;
    saved_.push_back({file, name, identity});
    traceSaved_ = traceSaved_ || file == File::Trace;
}

void RetrievalFolder::RemoveSaved()
{
    // Files go first, then the marker folder, then the session folder that contains it, because a
    // folder is removed only when empty. The recorded identity goes along with each name, so that
    // a file put there later under the same name is kept.
    for (const SavedFile& saved : saved_)
        hfiles::removeEntryAt(FolderOf(saved.file), saved.name, &saved.identity);
    saved_.clear();
    traceSaved_ = false;
    if (madeMarkers_)
        RemoveHeldFolder(markers_);
    if (madeSession_)
        RemoveHeldFolder(session_);
}
