/*
 * Makes folders in one held walk, then judges what that walk holds, so kind and owner are read
 * from the folder it reached, not from a second lookup.
 */
#include "OwnFolder.h"

#include "Reasons.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace hfiles {

int makeFolders(const std::string& path, unsigned mode, HeldPath* held)
{
    HeldPath walk;
    int why = 0;
    // A last folder removed again as soon as made is missing.
    if (holdMakingFolders(path, walk, why, mode))
        why = !walk.exists() ? ENOENT : S_ISDIR(walk.info().st_mode) ? 0 : ENOTDIR;
    // Handed over on failure too: walkFailure needs the refused link it carries.
    if (held)
        *held = std::move(walk);
    return why;
}

int makeOwnFolder(const std::string& path, HeldPath* held)
{
    HeldPath walk;
    int why = makeFolders(path, 0700, &walk);
    if (why == 0 && walk.info().st_uid != ::geteuid())
        why = FolderOfAnotherUser;
    if (held)
        *held = std::move(walk);
    return why;
}

} // namespace hfiles
