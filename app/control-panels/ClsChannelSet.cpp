/*
 * Writes a channel range as text, one number when both ends agree.
 */
#include "ClsChannelSet.h"

QString ClsChannelSet::ToAscii() const
{
    if (start_ == end_)
        return QString::number(start_);
    return QString::number(start_) + QLatin1Char('-') + QString::number(end_);
}
