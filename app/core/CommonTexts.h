#pragma once
// Texts many parts of the program share.
#include <QString>

// What every report shows for a value the phone did not report or marked as not valid.
inline const QString kNotReported = QStringLiteral("***");
// The line break of message texts and of the files the program writes.
inline const QString kCrLf = QStringLiteral("\r\n");
