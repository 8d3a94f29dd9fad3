#pragma once
// Whether a path leads where only the user can make it lead: for the folders the program keeps
// the user's own files in below a folder it was given ($XDG_CACHE_HOME), before anything is
// made or removed there. A walk follows links as the kernel does (FollowLinks.h): another user
// who may write in a folder it goes through can put a link of his own there, or move a link of
// the user's into the name walked, and so send the walk into any folder of the user's, whose
// files the program would then remove or overwrite as its own. And where no other user can
// change any folder on the way, none can change where a later walk of the same path leads.
#include <string>

#include <sys/stat.h>

namespace hfiles {

// Whether another user than root and the user (the effective user) can change the entries of
// the folder `folder`: it is his, or he may write in it (others' write bit, or the group's for a
// group that is not the user's own) and it is not sticky. In a sticky folder only the owner of
// an entry, or of the folder, may rename or remove it.
bool othersMayChange(const struct stat& folder);

// Empty when the route of `path` is the user's: no other user can change a folder the walk
// looks a name up in, nor the folder it ends in (othersMayChange), and every link it follows
// belongs to the user or to root. Otherwise what is not, in the user's words, naming the folder
// or link ('Other users may write in the folder "/srv/open"'), or why the walk failed. A name
// missing on the way ends the walk: what would follow is the user's to make.
std::string routeOpenToOthers(const std::string& path);

} // namespace hfiles
