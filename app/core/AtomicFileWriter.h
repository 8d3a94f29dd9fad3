#pragma once
// Writing a user file so that it is either whole or not there: the bytes go into a new
// temporary file in the target's folder with exact-count unbuffered writes, are flushed to
// the disk, and only then does the file take its name (an older file of that name is
// replaced in one step, or stays byte-identical when anything failed). Every failure keeps
// the system's reason ("No space left on device", "Permission denied").
//
// The file gets the permissions of the older file it replaces, or the usual ones of a new
// file (0666 less the umask).
#include <QByteArrayView>
#include <QString>

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(QString path);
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

    bool isOpen() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    // The system's reason for the last failure, empty when there was none.
    const QString& errorString() const { return error_; }

private:
    bool failed();
    bool usable();

    QString path_;
    QString temporary_;
    int fd_ = -1;
    bool synced_ = false;
    QString error_;
};

// Writes `bytes` as the whole file `path` in one step. Empty when the file was written whole;
// otherwise the system's reason, and an older file of that name stays byte-identical.
QString WriteFileAtomically(const QString& path, QByteArrayView bytes);
