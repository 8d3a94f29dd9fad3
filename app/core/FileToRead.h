#pragma once
// Opening a user file to read through hfiles::openToRead: a FIFO, a device or a socket named
// as the file is refused before anything can wait on it ("Not a regular file"), and a folder
// with the system's reason ("Is a directory").
#include <QFile>
#include <QString>

// Opens `file`, whose name is set, to read; false with the reason's text in `reason`.
bool OpenToRead(QFile& file, QString* reason = nullptr);
