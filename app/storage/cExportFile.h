#pragma once
// One CSV export file of a trace export. The file is written under a temporary name beside
// its final one and takes the final name only when it is closed whole (`closeFile`), so a
// cancelled or failed export never leaves a half-written file where a finished one would be,
// and an older file of the same name stays until the new one is complete.
//
// Lines end with CR LF and are UTF-8. Rows are buffered and written in blocks.
// Failures of the open, a write or the final rename raise an AppError naming the file.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>

class QSaveFile;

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
    // AddData of the text made of `pieces` followed by `padding` separators ";", written
    // without building the text when nothing is pending.
    void AddRow(std::initializer_list<QStringView> pieces, qsizetype padding = 0);
    // Writes the pending text as a line, when there is one.
    void Flush();
    // Flush, then the file takes its final name. Closing a closed file does nothing.
    void closeFile();
    // Flush, then the line "Export canceled by user!"; the file stays open.
    void Cancel();
    // Drops the file: nothing is written under the final name.
    void Abandon();

    const QString& TraceName() const { return traceName_; }
    // The final path, "<FileName>.csv".
    const QString& Path() const { return path_; }
    bool IsOpen() const { return file_ != nullptr; }
    // The number of ";" separators of the column-header line given to Create.
    qsizetype Separators() const { return separators_; }

private:
    void writeLine(const QString& text);
    void encode(QStringView text);
    void writeOut();
    [[noreturn]] void fail(const QString& what);

    std::unique_ptr<QSaveFile> file_;
    QString traceName_;
    QString path_;
    QString pending_;
    QByteArray buffer_;
    qsizetype separators_ = 0;
};

// The ";" separators of a CSV line that lie outside quoted fields.
qsizetype CsvSeparators(QStringView line);
