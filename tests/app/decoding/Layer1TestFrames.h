#pragma once
// Blocks and frames of the layer-1 report tests: one realistic block per record kind, with
// every field at a distinct value, and builders that put them behind their length bytes.
#include "Cls2G5L1.h"
#include "NasTestSupport.h"

#include <QStringList>

namespace l1_test {

using nas_test::Bytes;
using nas_test::Concat;
using nas_test::Stars;

// Idle serving cell, 19 bytes: valid, BSIC 3.5, ARFCN 556, RX level -68, C1 30, C2 -5, RM -102,
// Tx 5, NCO 1, hysteresis 6, offset 8, penalty 60, temporary offset 30, GPRS and EDGE, RA colour
// 2, cell 12345, C31 251, C32 20, releases R99, LAC 1234.
inline const Bytes kIdleServing = {0xDD, 0x02, 0x2C, 0x2A, 0xC8, 0x1E, 0xFB, 0xE5, 0x2B, 0xC4,
                                   0x13, 0xDA, 0x30, 0x39, 0xFB, 0x14, 0x11, 0x04, 0xD2};
inline const QString kIdleServingRow =
    "556;3;5;12345;1234;-68;" + Stars(6) + ";30;-5;251;20;-102;5;6;8;60;30;E-GPRS";

// Idle neighbour k, 23 bytes: valid, BSIC 1.2, ARFCN 60 + k, RX level -75, C1 12, C2 -10, FN -2,
// QBO 300, RM -100, Tx 7, barred, hysteresis 4, offset 10, penalty 31 ("no off."), temporary
// offset 7 ("inf."), GPRS with RA colour 3, cell 4097, C31 10, C32 5, LAC 1235.
inline Bytes IdleNeighbour(int k)
{
    return {0xCA, 0x00, static_cast<std::uint8_t>(60 + k), 0x23, 0xCA, 0x0C, 0xF6, 0xFF, 0xFF, 0xFE, 0x01, 0x2C,
            0xE7, 0x72, 0xC5, 0xFF, 0x83, 0x10, 0x01, 0x0A, 0x05, 0x04, 0xD3};
}
inline QString IdleNeighbourRow(int k)
{
    return QString::number(60 + k) + ";1;2;4097;1235;-75;12;-10;10;5;-100;7;4;10;no off.;inf.;YES";
}

// PLMN 208 10 (MNC with a filler) and 234 15.
inline const Bytes kPlmn20810 = {0x02, 0xF8, 0x01};
inline const Bytes kPlmn23415 = {0x32, 0xF4, 0x51};

// Dedicated serving cell, 13 bytes: valid, TA 5, TX power 7, RX level full -62, sub -64, RX
// quality 2 and 1, BCCH level -60, BCCH 110, BSIC 3.5, cell 4660, LAC 100.
inline const Bytes kDedicatedServing = {0x85, 0xC7, 0x30, 0x2E, 0x21, 0xB2, 0x00,
                                        0x6E, 0x5D, 0x12, 0x34, 0x00, 0x64};
inline const QString kDedicatedServingRow = "110;3;5;4660;100;-60;-62;-64;2;1;5;7;" + Stars(11);

// Dedicated neighbour k, 9 bytes: valid, BSIC 4.1, ARFCN 1000 + k, RX level -80, FN 16777215, QBO 16.
inline Bytes DedicatedNeighbour(int k)
{
    return {0xE1, 0x03, static_cast<std::uint8_t>(0xE8 + k), 0x9E, 0xFF, 0xFF, 0xFF, 0x00, 0x10};
}
inline QString DedicatedNeighbourRow(int k)
{
    return QString::number(1000 + k) + ";4;1;***;***;-80;" + Stars(11);
}

// Packet selection block: transfer mode, valid, RA hysteresis 2, C31 hysteresis 1, C32
// qualifier 1, GPRS hysteresis 2.
inline const Bytes kPckSelection = {0x03, 0x5A};
// Packet serving cell, 14 bytes: valid, BSIC 3.5, ARFCN 1023, C1 -5, RX level -65, RM -98,
// C31 15, Tx 4, HCS -48, priority 5, RA colour 3, PSI counts 1 and 4, PSI1 period 0,
// PBCCH location 200, C32 -16 (byte 13).
inline const Bytes kPckServing = {0xDD, 0x03, 0xFF, 0xAD, 0xCC, 0xFB, 0x0F,
                                  0xC4, 0x3F, 0x2B, 0x00, 0x30, 0xC8, 0xF0};
// Packet neighbour k, 20 bytes: valid, BSIC 1.2, ARFCN 512 + k, PSI1 period 1, PBCCH location
// 2, indicator set, C1 20, RX level -70, RM -104, C31 -2, C32 -128, FN -2, QBO 42, Tx 3, GPRS
// offset -10, penalty 160, temporary offset 50, HCS -110, GPRS, priority 3, RA colour 5.
inline Bytes PckNeighbour(int k)
{
    return {0xCA, 0x02, static_cast<std::uint8_t>(k), 0x85, 0xA8, 0xC6, 0x14, 0xFE, 0x80, 0x80,
            0xFF, 0xFF, 0xFE, 0x00, 0x2A, 0xC3, 0x8B, 0xF5, 0x20, 0x9D};
}

// A length byte followed by its block.
inline Bytes Block(const Bytes& block)
{
    return Concat({{static_cast<std::uint8_t>(block.size())}, block});
}

// Format byte, serving block behind its length, N and the six neighbour records.
template <typename Neighbour>
Bytes CellsContent(std::uint8_t format, const Bytes& serving, Neighbour neighbour)
{
    Bytes content = Concat({{format}, Block(serving)});
    const Bytes first = neighbour(1);
    content.push_back(static_cast<std::uint8_t>(first.size()));
    for (int k = 1; k <= 6; ++k) {
        const Bytes record = neighbour(k);
        content.insert(content.end(), record.begin(), record.end());
    }
    return content;
}

inline Bytes IdleContent(bool withPlmn = false)
{
    return CellsContent(0x00, withPlmn ? Concat({kIdleServing, kPlmn20810}) : kIdleServing, [withPlmn](int k) {
        return withPlmn ? Concat({IdleNeighbour(k), kPlmn23415}) : IdleNeighbour(k);
    });
}
inline Bytes DedicatedContent(bool withPlmn = false)
{
    return CellsContent(0x01, withPlmn ? Concat({kDedicatedServing, kPlmn23415}) : kDedicatedServing,
                        DedicatedNeighbour);
}
inline Bytes PacketContent()
{
    Bytes content = Concat({{0x02}, Block(kPckSelection), Block(kPckServing)});
    content.push_back(20);
    for (int k = 1; k <= 6; ++k) {
        const Bytes record = PckNeighbour(k);
        content.insert(content.end(), record.begin(), record.end());
    }
    return content;
}

inline ClsFrame L1Frame(const Bytes& content)
{
    return nas_test::TraceFrame(7, 0, content, 1234567);
}

inline Cls2G5L1 Decoded(const Bytes& content, const MobileInfo* phone = nullptr)
{
    Cls2G5L1 report;
    report.Decode(L1Frame(content), phone);
    report.setTimeStamp(QStringLiteral("1234567"));
    return report;
}

// A member getter and the text it must give.
template <class Record> struct Expected {
    const char* member;
    QString (Record::*get)() const;
    QString text;
};

template <class Record> void ExpectMembers(const Record& record, std::initializer_list<Expected<Record>> table)
{
    for (const auto& e : table)
        EXPECT_EQ((record.*e.get)(), e.text) << e.member;
}

// Every listed member reads "***".
template <class Record> void ExpectStars(const Record& record, std::initializer_list<QString (Record::*)() const> members)
{
    int i = 0;
    for (auto get : members)
        EXPECT_EQ((record.*get)(), "***") << "member " << i++;
}

} // namespace l1_test
