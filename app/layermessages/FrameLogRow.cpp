#include "FrameLogRow.h"

#include "AppError.h"
#include "DefMessageType.h"
#include "MdlError.h"

namespace {

// The smallest frame whose header fields (application to subtype) and checksum and end
// byte are all present.
constexpr int kHeaderBytes = 8;

struct Kind {
    const char* icon;
    bool outcome;       // the result text is shown
    bool successText;   // code 0 reads "success" (replies and acknowledgements) or the code's text
};

Kind KindOf(int category, std::int32_t code)
{
    switch (category) {
    case 0:
        return {"Command", false, false};
    case 1:
        return {"Request", false, false};
    case 2:
        return {code == 0 ? "Reply" : "Nack", true, true};
    case 4:
        return {"Info", false, false};
    case 5:
        return {"Error", true, false};
    case 6:
        return {code == 0 ? "Ack" : "Nack", true, true};
    default:
        return {"Empty", false, false};
    }
}

// Result codes sit after the 32-bit time stamp: a reply, error or acknowledgement cut
// short before them reads as code 0.
std::int32_t ResultCode(const ClsFrame& frame)
{
    try {
        return frame.ErrorCode();
    } catch (const AppError&) {
        return 0;
    }
}

} // namespace

FrameLogRow FrameLogRow::FromFrame(const ClsFrame& frame, bool tsInMs)
{
    FrameLogRow row;
    row.columns.fill(QString(), ColumnCount);
    row.columns[ContentColumn] = frame.formatToString();
    const bool whole = frame.bytes().size() >= static_cast<std::size_t>(kHeaderBytes);
    const int aid = whole ? frame.AID() : -1;
    const int category = whole ? frame.Category() : 3;
    const std::int32_t code = whole ? ResultCode(frame) : 0;
    const Kind kind = KindOf(category, code);
    row.icon = QString::fromLatin1(kind.icon);
    if (aid != 2 && aid != 3) {
        row.columns[1] = aid == 5 ? QStringLiteral("tramell") : QStringLiteral("other");
        return row;
    }
    const int type = frame.lType();
    const int subtype = frame.SubType();
    row.columns[1] = DefMessageType::AIDName(aid);
    row.columns[2] = DefMessageType::CategoryText(category, true);
    if (aid == 2) {
        row.columns[3] = DefMessageType::TypeText2G5(type, true, false);
        row.columns[4] = DefMessageType::MessageTypeText(type, subtype, true, false);
    } else {
        row.columns[3] = DefMessageType::TypeTextDVBH(type, true, false);
        row.columns[4] = DefMessageType::SubtypeTextDVBH(type, subtype, true, false);
    }
    if (kind.outcome)
        row.columns[5] = kind.successText && code == 0 ? QStringLiteral("success") : MdlError::ErrorCodeToText(code);
    // Commands and requests are the program's own: the phone gave them no time.
    if (category >= 2) {
        try {
            row.columns[6] = frame.FormatedTS(tsInMs ? 1 : 0);
        } catch (const AppError&) {
            row.columns[6].clear();
        }
    }
    return row;
}
