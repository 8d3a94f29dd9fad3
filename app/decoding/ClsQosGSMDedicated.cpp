#include "ClsQosGSMDedicated.h"

#include "BigEndian.h"
#include "FrameItems.h"
#include "MobileInfo.h"

#include <QStringList>

void ClsQosGSMDedicated::Decode(const ClsFrame& frame, const MobileInfo* mobileInfo)
{
    const bool full = mobileInfo && mobileInfo->LaterProtocolVersion(QStringLiteral("4.06.00"));
    const auto b = FrameItems::Range(frame, 2, full ? 8 : 7);
    dtx_ = b[0] & 0x80;
    fer_ = b[0] & 0x7F;
    maxRlt_ = b[1];
    rlt_ = b[2];
    attemptedHo_ = BigEndian::U16(b, 3);
    successfulHo_ = BigEndian::U16(b, 5);
    ferFullValid_ = full;
    if (full)
        ferFull_ = b[7] & 0x7F;
}

QString ClsQosGSMDedicated::FERFull() const
{
    return ferFullValid_ ? QString::number(ferFull_) + QStringLiteral(" %") : QStringLiteral("***");
}

QString ClsQosGSMDedicated::FormatToExport() const
{
    return QStringList{QStringLiteral("***"), QStringLiteral("***"), RLTCounter(), MaxRLTCounter(), AttemptedHO(),
                       SuccessfulHO(), FER(), DTX(), FERFull()}
        .join(QLatin1Char(';'));
}
