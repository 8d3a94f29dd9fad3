#pragma once
// The folder a session is retrieved into and its "VocalMarker" folder, held open from before
// the overwrite question to the end of the session's clean-up. Both are walked as a save walks
// its folder (hfiles::holdPath: a link of another user in a sticky folder open to all is not
// followed), and both must be the user's own: another user's session folder is not overwritten,
// since its owner could have put anything at its names (a link to a folder of the user's among
// them). Whatever the retrieval removes goes by its name in a folder held, never by a path: the
// older files an overwrite replaces, and at a clean-up only the files this retrieval saved
// (while they are still those files) and the folders it made, when they are left empty.
#include "FollowLinks.h"
#include "HeldEntries.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class RetrievalFolder {
public:
    enum class File { Trace, Marker };

    // The session folder `path`: destination folder, "/", session folder name.
    explicit RetrievalFolder(QString path);

    // Walks the session folder and, where it is there, its marker folder. False with the
    // Problem() to tell when the retrieval may not go there; nothing is changed either way.
    bool Examine();
    // Whether the session folder was there at Examine.
    bool Existed() const { return existed_; }
    // Yes to the overwrite question: removes the older trace file and the marker files
    // ("Marker_*.vm2") of the folders held, and makes the marker folder where it is missing.
    bool Overwrite();
    // Makes the session folder that was not there, and its marker folder (mode 0700).
    bool Make();
    // Why Examine, Overwrite or Make failed, as the window tells it.
    const QString& Problem() const { return problem_; }

    // The session folder as the user named it.
    const QString& Path() const { return path_; }
    // Where the trace or marker file `marker` is saved: in the folder held, by its path walked.
    QString PathOf(File file, std::int32_t marker = 0) const;
    // That file was saved whole: a clean-up removes it.
    void Saved(File file, std::int32_t marker = 0);
    // Whether this retrieval saved the trace file.
    bool TraceSaved() const { return traceSaved_; }
    // Removes what this retrieval saved, then the folders it made where they are left empty.
    void RemoveSaved();

private:
    struct SavedFile {
        File file;
        std::string name;
        hfiles::FileIdentity identity;
    };

    bool Refuse(const char* what, const QString& folder, const std::string& reason);
    bool IsOwnFolder(const hfiles::HeldPath& held, const QString& folder);
    bool HoldMarkers(bool make);
    QString MarkersPath() const;
    int FolderOf(File file) const;

    QString path_;
    hfiles::HeldPath session_;   // file(): the session folder; folder(): the folder it is in
    hfiles::HeldPath markers_;   // file(): the marker folder, once there
    bool existed_ = false;
    bool madeSession_ = false;
    bool madeMarkers_ = false;
    bool traceSaved_ = false;
    std::vector<SavedFile> saved_;
    QString problem_;
};
