/*
 * Walks to the name, refuses a missing entry or a folder, and removes the rest bound to the
 * identity the walk recorded.
 */
#include "RemoveFile.h"

#include "FollowLinks.h"
#include "HeldEntries.h"

#include <cerrno>

#include <sys/stat.h>

namespace hfiles {

int removeFile(const std::string& path)
{
    HeldPath held;
    int why = 0;
    if (!holdPath(path, held, why, false))
        return why;
    if (!held.exists())
        return ENOENT;
    if (S_ISDIR(held.info().st_mode))
        return EISDIR;
    // Taken from the walk's own look, so a later exchange shows.
    const FileIdentity found{held.info().st_dev, held.info().st_ino};
    return removeEntryAt(held.folder(), held.name(), &found);
}

} // namespace hfiles
