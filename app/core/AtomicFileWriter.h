#pragma once
// Writing a user file so that it is either whole or not there (hfiles::WholeFileWriter, whose
// rules hold here: the bytes take the file's name only once all of them reached the disk, a
// link is followed and stays a link (but not another user's in a sticky folder open to all),
// the folder checked is the folder written, a file the user may not write is refused, exactly
// the older file's rights and attributes are kept, and the temporaries of killed saves are
// removed). Every failure keeps its reason ("No space left on device", "Permission denied", the
// writer's own of hfiles/Reasons.h). Every writer says what a file it creates may be: the
// user's alone, or what the umask lets a new file be.
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace hfiles {
class WholeFileWriter;
}

class AtomicFileWriter {
public:
    // What a link at the file's name does: followed, or the save refused ("The name is a link,
    // which is not followed") and the link left as it is.
    enum class LastLink { Followed, Refused };
    // The rights of a file a first save creates, less the umask: Private (0600) for what carries
    // trace content, UmaskDefault (0666) for the other files. A save over an older file keeps
    // that file's rights.
    enum class NewFile { Private, UmaskDefault };

    AtomicFileWriter(QString path, NewFile newFile, LastLink lastLink = LastLink::Followed);
    ~AtomicFileWriter();   // an uncommitted file is discarded
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file; false with the reason when it cannot.
    bool open();
    // Writes every byte or fails; after a failure the writer stays failed.
    bool write(QByteArrayView bytes);
    // Flushes the written bytes to the disk; false with the reason.
    bool sync();
    // sync, then the file takes its name. After a failure nothing is left but the older file.
    bool commit();
    // Removes the temporary file; the older file stays as it was.
    void discard();
    // Moves the whole file `from` into the file's place (hfiles::WholeFileWriter::moveIn: a
    // rename, or a copy on another file system); a failed move leaves `from` as it was.
    bool moveIn(const QString& from);
    // Saves a copy of the whole file `from` as the file, as open, write and commit would; `from`
    // stays as it is.
    bool copyFrom(const QString& from);

    bool isOpen() const;
    const QString& path() const { return path_; }
    // The reason of the last failure (an errno or an hfiles::Reason), 0 when there was none.
    int error() const;
    // Its text, empty when there was none.
    QString errorString() const;

private:
    QString path_;
    std::unique_ptr<hfiles::WholeFileWriter> file_;
};

// Writes `bytes` as the whole file `path` in one step, a new file with the rights `newFile` says.
// Empty when the file was written whole; otherwise the system's reason, and an older file of
// that name stays byte-identical.
QString WriteFileAtomically(const QString& path, QByteArrayView bytes, AtomicFileWriter::NewFile newFile);
