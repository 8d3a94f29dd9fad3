#pragma once
// The trace-storage and export windows in the program's window catalogue.
#include <QString>

#include <functional>

class WindowFactories;

void RegisterStorageWindows(WindowFactories& windows);

// What the storage window shares with the main window beyond the catalogue's host: the
// folder the program's file dialogs start in (the storage window's destination folder at
// opening, and the folder the user picks there), and the recent-file list a retrieved trace
// file is added to. Without a sink nothing is recorded.
struct StorageWindowLinks {
    QString initialFolder;
    std::function<void(const QString&)> addRecentFile;

    static StorageWindowLinks& global();
};
