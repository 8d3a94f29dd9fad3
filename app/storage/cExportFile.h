#pragma once
// One CSV export file of a trace export. The bytes go into a temporary file in the target's
// folder (AtomicFileWriter) with exact-count writes; the file takes its name "<FileName>.csv"
// only once every byte has reached the disk (`closeFile`), so a failed export never leaves
// a torn file where a whole one would be, and an older file of the same name stays
// byte-identical until the new one is complete.
//
// Lines end with CR LF and are UTF-8. Rows are gathered in blocks before they are written.
// Failures of the open, a write or the final rename raise an AppError naming the file and
// giving the system's reason.
#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <memory>

class AtomicFileWriter;

class cExportFile {
public:
    cExportFile();
    ~cExportFile();
    cExportFile(const cExportFile&) = delete;
    cExportFile& operator=(const cExportFile&) = delete;

    // Opens "<FileName>.csv" (FileName without extension) and writes `Header` and
    // `ColumnHeader` as lines. A second Create starts the file again.
    void Create(const QString& Header, const QString& ColumnHeader, const QString& FileName, const QString& TraceName);
    // Appends to the pending text; two characters or more are written as one line at once,
    // a shorter text waits (with its line break) in front of the next text.
    void AddData(const QString& DataToAdd);
    // AddData of the text made of `pieces`, written without building the text when nothing
    // is pending.
    void AddRow(std::initializer_list<QStringView> pieces);
    // A row written straight into the file's block: the bytes of one line go after the
    // returned block's end, then EndRow ends the line. A row of fewer than two characters
    // (a report that gives the empty text) waits as AddData's short text does.
    QByteArray& BeginRow();
    void EndRow();
    // Writes the pending text as a line, when there is one.
    void Flush();
    // Flush, and every byte written so far reaches the disk; the file keeps no name yet.
    void Sync();
    // Sync, then the file takes its final name. Closing a closed file does nothing.
    void closeFile();
    // Flush, then the line "Export canceled by user!"; the file stays open.
    void Cancel();
    // Drops the file: nothing is written under the final name.
    void Abandon();

    const QString& TraceName() const { return traceName_; }
    // The final path, "<FileName>.csv".
    const QString& Path() const { return path_; }
    bool IsOpen() const { return file_ != nullptr; }

private:
    void writeLine(QStringView text);
    void endLine();
    void encode(QStringView text);
    void writeOut();
    void requireOpen();
    [[noreturn]] void fail(const QString& what);
    [[noreturn]] void failWriting();

    std::unique_ptr<AtomicFileWriter> file_;
    QString traceName_;
    QString path_;
    QString pending_;
    QByteArray buffer_;
    // Where the row begun by BeginRow starts in the block, when nothing was pending in front
    // of it; -1 otherwise.
    qsizetype rowStart_ = -1;
};
