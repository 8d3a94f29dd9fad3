/*
 * Turns the decoded fields of an idle-mode cell into display text and into the shared tail of its
 * export row. The getters test their validity gates first and fall back to the Stars text. A
 * derived record's Decode fills the gates and values and ends with DecodePlmn, so it has to run
 * before the texts carry data.
 */
#include "Cls2G5L1IdleCell.h"

QString Cls2G5L1IdleCell::PLMN() const
{
    if (!(plmnDecoded_ && valid_ && lacValid_))
        return Stars();
    return plmn_.MCC() + QLatin1Char(' ') + plmn_.MNC();
}

QString Cls2G5L1IdleCell::GprsIndicator() const
{
    if (!(valid_ && selectionValid_))
        return Stars();
    if (!gprs_)
        return QStringLiteral("NO");
    return edge_ ? QStringLiteral("E-GPRS") : QStringLiteral("YES");
}

QString Cls2G5L1IdleCell::PenaltyTime() const
{
    if (!(valid_ && reselectionValid_))
        return Stars();
    // Code 0 gives 20 and code 30 gives 620.
    return penaltyTime_ == 31 ? QStringLiteral("no off.") : QString::number(20 * (penaltyTime_ + 1));
}

QString Cls2G5L1IdleCell::TempOffset() const
{
    if (!(valid_ && reselectionValid_))
        return Stars();
    // Tested before the penalty time, so code 7 reads "inf." even when the penalty time code is
    // 31.
    if (tempOffset_ == 7)
        return QStringLiteral("inf.");
    return penaltyTime_ == 31 ? Stars() : QString::number(tempOffset_ * 10);
}

void Cls2G5L1IdleCell::DecodePlmn(const ClsFrame& frame, int first, bool reported)
{
    // Written on each call, so a second decode without a PLMN hides the one still held in plmn_.
    plmnDecoded_ = reported;
    if (reported)
        plmn_.Decode(frame, first);
}

void Cls2G5L1IdleCell::AddIdleFields(int gap, ExportRowWriter& row) const
{
    WriteCarrierFields(row);
    for (const GatedNumber number : {CellIdNumber(), LacNumber(), RxlevelNumber()})
        Write(number, row);
    row.Stars(gap);
    for (const GatedNumber number : {C1Number(), C2Number(), C31Number(), C32Number(), RmNumber(), TxNumber(),
                                     ReselHystNumber(), ReselOffsetNumber()})
        Write(number, row);
    for (const QString& text : {PenaltyTime(), TempOffset(), GprsIndicator()})
        row.Field(text);
}
