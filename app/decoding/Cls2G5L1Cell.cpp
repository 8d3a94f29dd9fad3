/*
 * Shared base work of the cell records: locating a record by walking the length bytes in front of
 * it, unpacking the identity byte, and turning gated values into text or stars.
 */
#include "Cls2G5L1Cell.h"

#include "ClsFrame.h"
#include "MobileInfo.h"

bool Cls2G5L1Cell::PlmnReported(const MobileInfo* mobileInfo)
{
    return mobileInfo && mobileInfo->LaterProtocolVersion(QStringLiteral("4.06.00"));
}

const QString& Cls2G5L1Cell::Stars()
{
    static const QString stars = QStringLiteral("***");
    return stars;
}

QString Cls2G5L1Cell::Text(GatedNumber number)
{
    return number.shown ? QString::number(number.value) : Stars();
}

void Cls2G5L1Cell::WriteCarrierFields(ExportRowWriter& row) const
{
    for (const GatedNumber number : {BcchNumber(), NccNumber(), BccNumber()})
        Write(number, row);
}

QString Cls2G5L1Cell::YesNo(bool bit)
{
    return bit ? QStringLiteral("Yes") : QStringLiteral("No");
}

int Cls2G5L1Cell::NeighbourStart(const ClsFrame& frame, int k)
{
    // With S = 13 and N = 9, N sits at item 15, record 1 starts at item 16 and record 2 at item
    // 25.
    const int s = frame.Item(1);
    const int n = frame.Item(s + 2);
    return s + 3 + n * (k - 1);
}

int Cls2G5L1Cell::PacketServingStart(const ClsFrame& frame, int& length)
{
    const int x = frame.Item(1);
    length = frame.Item(x + 2);
    return x + 3;
}

int Cls2G5L1Cell::PacketNeighbourStart(const ClsFrame& frame, int k)
{
    // With X = 5 and Y = 10 the serving block starts at item 8, N is item 18 and record 1 starts
    // at item 19.
    int y = 0;
    const int servingStart = PacketServingStart(frame, y);
    const int n = frame.Item(servingStart + y);
    return servingStart + y + 1 + n * (k - 1);
}

void Cls2G5L1Cell::DecodeIdentity(std::uint8_t byte0)
{
    // A byte of 0xD3 sets both valid bits and gives NCC 2 and BCC 3, shown by BsicText as "2.3".
    valid_ = (byte0 & 0x80) != 0;
    bsicValid_ = (byte0 & 0x40) != 0;
    ncc_ = (byte0 >> 3) & 0x07;
    bcc_ = byte0 & 0x07;
}

QString Cls2G5L1Cell::BsicText() const
{
    if (!(valid_ && bsicValid_))
        return Stars();
    return QString::number(ncc_) + QLatin1Char('.') + QString::number(bcc_);
}
