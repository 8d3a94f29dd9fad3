#pragma once
// The open export files of one export, keyed by trace name, in the order they were added.
#include "cExportFile.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class cExport {
public:
    using Files = std::vector<std::unique_ptr<cExportFile>>;

    // Adds the file under `TraceName`; a key already held is an error (test Exist first).
    void Add(std::unique_ptr<cExportFile> ExportFile, const QString& TraceName);
    int count() const { return static_cast<int>(files_.size()); }
    // The file at 1-based `index`, or under `key`; an error when there is none.
    cExportFile& Item(int index) const;
    cExportFile& Item(const QString& key) const;
    // The file under `key`, or null.
    cExportFile* Find(const QString& key) const;
    // Removes the file under that key without closing it (it is dropped unwritten).
    void Remove(const QString& TraceName);
    bool Exist(const QString& TraceName) const { return Find(TraceName) != nullptr; }
    // Cancel on every file, in order.
    void Cancel();

    Files::const_iterator begin() const { return files_.begin(); }
    Files::const_iterator end() const { return files_.end(); }

private:
    Files files_;
    QHash<QString, cExportFile*> byKey_;
};
