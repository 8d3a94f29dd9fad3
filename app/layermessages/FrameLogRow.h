#pragma once
// One row of the protocol frame log: the picture key of the frame's kind and the texts of
// its eight columns (column 0, the picture's, stays empty), as the message log window shows
// a frame sent to or received from the phone.
#include "ClsFrame.h"

#include <QString>
#include <QStringList>

struct FrameLogRow {
    static constexpr int ColumnCount = 8;
    static constexpr int ContentColumn = 7;

    // "Command", "Request", "Reply", "Nack", "Info", "Error", "Ack" or "Empty".
    QString icon;
    // Column texts 0 to 7: (picture), application, category, type, subtype, outcome, time, bytes.
    QStringList columns;

    // The row of a frame; the time reads as elapsed time ("hh:mm:ss'mmm") when `tsInMs`,
    // else as the frame's own time stamp. A frame too short for its header fields shows
    // its bytes alone, as a frame of an unknown application does.
    static FrameLogRow FromFrame(const ClsFrame& frame, bool tsInMs);
};
