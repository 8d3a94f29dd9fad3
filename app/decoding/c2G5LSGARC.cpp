/*
 * Decodes a registration report into one struct and renders it as getter texts, a column header
 * and export rows. Decode fills a fresh struct and moves it into fields_ as its last step, so a
 * frame that throws leaves the previous report in place. Getters and export row use the same
 * cell-valid test and text helpers, which keeps their values alike.
 */
#include "c2G5LSGARC.h"

#include "BigEndian.h"
#include "FctStdText.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "CommonTexts.h"

namespace {

constexpr std::uint8_t kNameAddress = 0x10;

} // namespace

QLatin1StringView c2G5LSGARC::StateText() const
{
    static constexpr const char* kTexts[4] = {"NULL", "SCAN", "REGISTERED", "DEREGISTERED"};
    // The mask keeps the index within the four texts and ignores the cell-valid bit held in the
    // same byte.
    return QLatin1StringView(kTexts[fields_.status & 3]);
}

QString c2G5LSGARC::State() const
{
    return StateText();
}

QString c2G5LSGARC::CellNumber(unsigned value) const
{
    return CellValid() ? QString::number(value) : kNotReported;
}

QString c2G5LSGARC::NCC() const
{
    return CellNumber(fields_.ncc);
}

QString c2G5LSGARC::BCC() const
{
    return CellNumber(fields_.bcc);
}

QString c2G5LSGARC::BSIC() const
{
    return CellValid() ? QString::number(fields_.ncc) + QLatin1Char('.') + QString::number(fields_.bcc)
                       : kNotReported;
}

QString c2G5LSGARC::BCCH() const
{
    return CellNumber(fields_.bcch);
}

QString c2G5LSGARC::CellID() const
{
    return CellNumber(fields_.cellId);
}

QString c2G5LSGARC::LAC() const
{
    return CellNumber(fields_.lac);
}

QString c2G5LSGARC::TCPport() const
{
    return CellNumber(fields_.tcpPort);
}

QString c2G5LSGARC::AddressText(const Address& address) const
{
    if (!CellValid())
        return kNotReported;
    if (address.type & kNameAddress)
        return FctStd::Windows1252Text(address.bytes);
    QString text;
    for (std::uint8_t number : address.bytes) {
        if (!text.isEmpty())
            text += QLatin1Char('.');
        text += QString::number(number);
    }
    return text;
}

QString c2G5LSGARC::GANCAddress() const
{
    return AddressText(fields_.ganc);
}

QString c2G5LSGARC::SecureGatewayAddress() const
{
    return AddressText(fields_.secureGateway);
}

// An element is its length L (the bytes after it), the address type and L - 1 address bytes;
// an element of length 0 is empty and has no type byte. Returns the offset after the element.
int c2G5LSGARC::DecodeAddress(const ClsFrame& frame, int lengthOffset, Address& address)
{
    // With length 5 at offset 14, the type is item 15, the address is items 16 to 19 and the
    // result is 20.
    const int length = frame.Item(lengthOffset);
    if (length > 0) {
        const auto element = FrameItems::Range(frame, lengthOffset + 1, length);
        address.type = element[0];
        address.bytes.append(element.data() + 1, static_cast<qsizetype>(length - 1));
    }
    return lengthOffset + 1 + length;
}

void c2G5LSGARC::Decode(const ClsFrame& FrameToDecode, const MobileInfo*)
{
    const ClsFrame& f = FrameToDecode;
    // Starts from defaults, so a report that ends after the state clears the cell and addresses of
    // the one before.
    Fields read;
    const auto head = FrameItems::Range(f, 0, 2);
    read.status = head[0];
    if (head[1] != 0) {
        // Index i in this span is content item i + 2. A first byte of 0x2B gives NCC 5 and BCC 3.
        const auto cell = FrameItems::Range(f, 2, 12);
        read.ncc = (cell[0] >> 3) & 7;
        read.bcc = cell[0] & 7;
        read.bcch = BigEndian::U16(cell, 1);
        read.cellId = BigEndian::U16(cell, 3);
        // Counted from the start of the content, not of the span: item 7 is cell[5], between the
        // cell id and the LAC.
        int plmnOffset = 7;
        read.plmn.Decode(f, plmnOffset);
        read.lac = BigEndian::U16(cell, 8);
        read.tcpPort = BigEndian::U16(cell, 10);
        // The second element has no fixed place; it starts where the first one ends, so the two
        // must be read in this order.
        const int gatewayOffset = DecodeAddress(f, 14, read.ganc);
        DecodeAddress(f, gatewayOffset, read.secureGateway);
    }
    fields_ = std::move(read);
}

QString c2G5LSGARC::TraceColumnHeader(const MobileInfo*) const
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    // Must match the field order of WriteExportRow, where the PLMN supplies the MCC and MNC
    // columns.
    for (const char* column : {"State", "BCCH", "NCC", "BCC", "Cell Id", "MCC", "MNC", "LAC", "TCP port",
                               "GANC address", "Secure gateway address"})
        MdlExport::AddExportField(QLatin1String(column), line);
    return line;
}

void c2G5LSGARC::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    row.Field(StateText());
    for (const unsigned number : {unsigned{fields_.bcch}, unsigned{fields_.ncc}, unsigned{fields_.bcc},
                                  unsigned{fields_.cellId}})
        row.Gated(CellValid(), number);
    // The PLMN writes its own fields and is not gated by the cell-valid flag here.
    fields_.plmn.AddExportFields(row);
    row.Gated(CellValid(), fields_.lac);
    row.Gated(CellValid(), fields_.tcpPort);
    for (const Address* address : {&fields_.ganc, &fields_.secureGateway}) {
        // An invalid cell still fills both address columns, so every row keeps the same number of
        // fields.
        if (CellValid())
            row.Field(MdlExport::QuoteField(AddressText(*address)));
        else
            row.Stars(1);
    }
}
