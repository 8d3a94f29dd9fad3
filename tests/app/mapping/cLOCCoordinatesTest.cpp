#include "cLOCCoordinates.h"

#include "LocationTestSupport.h"
#include "NasTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <random>

using location_test::Bytes;
using location_test::LocaleGuard;
using nas_test::TraceFrame;

namespace {

// Every text of the report, in one line, so that a case compares them all at once.
QString Texts(const cLOCCoordinates& c)
{
    return QStringList{c.sLatitude(),          c.sLatitudeEnDegre(), c.sLongitude(), c.sLongitudeEnDegre(),
                       c.FormatedUTCDateTime(), c.Altitude(),         c.Speed()}
        .join(QStringLiteral(" | "));
}

const QString kNothing = QStringLiteral("*** | *** | *** | *** | *** | *** | ***");

// 48°7.038' N, 11°31' E, 35 m, 58 km/h, 01/01/2009 00:00:00.
const Bytes kParis = {0xB0, 0x07, 0x01, 0x7C, 0x0B, 0x1F, 0x00, 0x00,
                      0x80, 0x23, 0x80, 0x3A, 0x49, 0x5C, 0x07, 0x80};

Bytes With(Bytes bytes, std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes)
{
    for (const auto& [at, value] : changes)
        bytes[at] = value;
    return bytes;
}

cLOCCoordinates Decoded(const Bytes& content)
{
    cLOCCoordinates c;
    c.Decode(TraceFrame(9, 1, content));
    return c;
}

// "$" + body + "*" + the checksum of body in upper-case hexadecimal.
QString Sentence(const QString& body)
{
    unsigned sum = 0;
    for (QChar ch : body)
        sum ^= ch.unicode();
    return QLatin1Char('$') + body + QLatin1Char('*') + QStringLiteral("%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

QString FromSentence(const QString& sentence)
{
    cLOCCoordinates c;
    c.DecodeNMEA(sentence);
    return Texts(c);
}

} // namespace

class cLOCCoordinatesTest : public ::testing::Test {
    LocaleGuard locale_;
};

TEST_F(cLOCCoordinatesTest, NewReportShowsNothing)
{
    EXPECT_EQ(Texts(cLOCCoordinates()), kNothing);
}

TEST_F(cLOCCoordinatesTest, DecodesTheCoordinatesReport)
{
    struct Case {
        Bytes content;
        const char* texts;
    };
    const Case cases[] = {
        {kParis, "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | 01/01/2009 00:00:00 | 35 | 58"},
        // Southern and western hemispheres: the letters change and the decimal degrees turn negative.
        {With(kParis, {{1, 0x87}, {5, 0x9F}}),
         "48°7.038' S | -48.1173 | 11°31' W | -11.5166666666667 | 01/01/2009 00:00:00 | 35 | 58"},
        // Bit 6 of bytes 1 and 5 and bits 7-6 of bytes 2 and 6 are not read.
        {With(kParis, {{1, 0x47}, {2, 0xC1}, {5, 0x5F}, {6, 0xC0}}),
         "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | 01/01/2009 00:00:00 | 35 | 58"},
        // Largest fields: 127 and 255 degrees, 63 minutes, fraction 16383; altitude and speed at their top.
        {{0xFF, 0x3F, 0x3F, 0xFF, 0xFF, 0x3F, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "127°64.6383' N | 128.077305 | 255°64.6383' E | 256.077305 | 07/02/2106 06:28:15 | -16383 | 32767"},
        // Altitude below sea level, then altitude and speed not valid.
        {With(kParis, {{8, 0xC0}, {9, 0x0A}}),
         "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | 01/01/2009 00:00:00 | -10 | 58"},
        {With(kParis, {{8, 0x40}, {9, 0x0A}, {10, 0x7F}}),
         "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | 01/01/2009 00:00:00 | *** | ***"},
        // UTC 2^31 and beyond stays positive.
        {With(kParis, {{12, 0x80}, {13, 0x00}, {14, 0x00}, {15, 0x00}}),
         "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | 19/01/2038 03:14:08 | 35 | 58"},
        // Position not valid: nothing is read, not even the set valid bits of altitude and speed.
        {With(kParis, {{0, 0x30}}), "*** | *** | *** | *** | *** | *** | ***"},
        {{0x00}, "*** | *** | *** | *** | *** | *** | ***"},
        // Fraction 0 prints whole minutes.
        {With(kParis, {{2, 0x00}, {3, 0x00}}),
         "48°7' N | 48.1166666666667 | 11°31' E | 11.5166666666667 | 01/01/2009 00:00:00 | 35 | 58"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(Decoded(c.content)), QString::fromUtf8(c.texts));
}

TEST_F(cLOCCoordinatesTest, FormatedTwinsAndTheUsersDecimalMark)
{
    const cLOCCoordinates c = Decoded(kParis);
    EXPECT_EQ(c.FormatedLatitude(), c.sLatitude());
    EXPECT_EQ(c.FormatedLongitude(), c.sLongitude());
    const LocaleGuard french(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(c.sLatitude(), QString::fromUtf8("48°7,038' N"));
    EXPECT_EQ(c.sLatitudeEnDegre(), "48,1173");
    EXPECT_EQ(c.sLongitudeEnDegre(), "11,5166666666667");
}

TEST_F(cLOCCoordinatesTest, ShortReportRaisesTheIndexErrorAndKeepsTheObject)
{
    for (std::size_t length = 0; length < kParis.size(); ++length) {
        cLOCCoordinates c = Decoded(With(kParis, {{1, 0x87}}));
        const Bytes cut(kParis.begin(), kParis.begin() + static_cast<std::ptrdiff_t>(length));
        nas_test::ExpectFrameError([&] { c.Decode(TraceFrame(9, 1, cut)); },
                                   "coordinates of " + std::to_string(length) + " bytes");
        EXPECT_EQ(Texts(c), QString::fromUtf8("48°7.038' S | -48.1173 | 11°31' E | 11.5166666666667 | "
                                              "01/01/2009 00:00:00 | 35 | 58"));
    }
}

TEST_F(cLOCCoordinatesTest, ReadsThePositionOfAnRmcSentence)
{
    struct Case {
        QString sentence;
        const char* texts;
    };
    const Case cases[] = {
        {QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"),
         "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | *** | *** | ***"},
        // Three, four and five fraction digits scale by their own count.
        {Sentence(QStringLiteral("GPRMC,123519,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W")),
         "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | *** | *** | ***"},
        {Sentence(QStringLiteral("GPRMC,123519,A,4807.03805,S,01131.00000,W,,,230394,,")),
         "48°7.03805' S | -48.1173008333333 | 11°31' W | -11.5166666666667 | *** | *** | ***"},
        // No checksum: nothing to check. No point, or nothing after it: whole minutes.
        {QStringLiteral("$GPRMC,,A,4807,N,01131.,E,,,,,"),
         "48°7' N | 48.1166666666667 | 11°31' E | 11.5166666666667 | *** | *** | ***"},
        // Exactly seven fields are enough; the poles and the antimeridian are reachable.
        {QStringLiteral("$GPRMC,,A,9000.0,S,18000.000,W"), "90°0' S | -90 | 180°0' W | -180 | *** | *** | ***"},
        {QStringLiteral("$GPRMC,,A,0000.0001,N,00000.0001,E"),
         "0°0.0001' N | 0.00000166666666666667 | 0°0.0001' E | 0.00000166666666666667 | *** | *** | ***"},
        // The longest sentence allowed: 82 characters.
        {Sentence(QStringLiteral("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")
                  + QString(14, QLatin1Char('0'))),
         "48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | *** | *** | ***"},
        // Only exactly "N" and "E" select north and east.
        {Sentence(QStringLiteral("GPRMC,123519,A,4807.038,,01131.000,e,022.4")),
         "48°7.038' S | -48.1173 | 11°31' W | -11.5166666666667 | *** | *** | ***"},
        {Sentence(QStringLiteral("GPRMC,123519,A,4807.038,n,01131.000,,022.4")),
         "48°7.038' S | -48.1173 | 11°31' W | -11.5166666666667 | *** | *** | ***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromSentence(c.sentence), QString::fromUtf8(c.texts)) << c.sentence.toStdString();
}

TEST_F(cLOCCoordinatesTest, SentencesThatGiveNoPosition)
{
    const QString kTail = QStringLiteral(",022.4,084.4,230394,003.1,W");
    const QString sentences[] = {
        // Status other than exactly "A".
        Sentence(QStringLiteral("GPRMC,123519,V,4807.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,,4807.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,a,4807.038,N,01131.000,E") + kTail),
        // Other sentence types, or the RMC identifier in lower case.
        Sentence(QStringLiteral("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")),
        Sentence(QStringLiteral("GNRMC,123519,A,4807.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("gprmc,123519,A,4807.038,N,01131.000,E") + kTail),
        QStringLiteral("$GPRMC"),
        QString(),
        // Missing fields.
        Sentence(QStringLiteral("GPRMC,123519,A,4807.038,N,01131.000")),
        QStringLiteral("$GPRMC,123519,A"),
        QStringLiteral("$GPRMC,"),
        // Bad checksums: wrong value, lower-case hexadecimal, not two digits, not at the end.
        QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B"),
        QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a"),
        QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6"),
        QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*"),
        QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A0"),
        QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"),
        QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E*5C,022.4,084.4,230394,003.1,W"),
        // Over-long line: 83 characters, checksum right.
        Sentence(QStringLiteral("GPRMC,123519,A,4807.038,N,01131.000,E") + kTail + QString(15, QLatin1Char('0'))),
        // Position fields that are not ddmm.f / dddmm.f numbers, or lie off the globe.
        Sentence(QStringLiteral("GPRMC,123519,A,,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,4807.038,N,,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,48O7.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,-4807.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,4807.03.8,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A, 4807.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,04807.038,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,4807.038,N,001131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,4860.000,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,9000.001,N,01131.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,4807.038,N,18001.000,E") + kTail),
        Sentence(QStringLiteral("GPRMC,123519,A,4807.0380000000,N,01131.000,E") + kTail),
    };
    for (const QString& sentence : sentences)
        EXPECT_EQ(FromSentence(sentence), kNothing) << sentence.toStdString();
}

TEST_F(cLOCCoordinatesTest, MalformedSentenceLeavesAnEarlierPositionAlone)
{
    // Each report is filled once in the program; a sentence that is not a well-formed RMC
    // sentence must not even clear what is there.
    const QString before = QString::fromUtf8("48°7.038' N | 48.1173 | 11°31' E | 11.5166666666667 | "
                                             "01/01/2009 00:00:00 | 35 | 58");
    for (const char* sentence : {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a",
                                 "$GPRMC,123519,A,4807.038,N", "$GPGGA,123519,4807.038,N,01131.000,E,1"}) {
        cLOCCoordinates c = Decoded(kParis);
        c.DecodeNMEA(QString::fromLatin1(sentence));
        EXPECT_EQ(Texts(c), before) << sentence;
    }
    // A well-formed RMC sentence without a fix clears the position, as a new report reads.
    cLOCCoordinates c = Decoded(kParis);
    c.DecodeNMEA(Sentence(QStringLiteral("GPRMC,123519,V,,,,,,,230394,,")));
    EXPECT_EQ(c.sLatitude(), "***");
    EXPECT_EQ(c.sLongitudeEnDegre(), "***");
}

TEST_F(cLOCCoordinatesTest, RandomReportsAndSentencesNeverFault)
{
    nas_test::FuzzFrames(9, 1, kParis, 20, [](const ClsFrame& frame) {
        cLOCCoordinates c;
        try {
            c.Decode(frame);
        } catch (const AppError&) {
            EXPECT_EQ(Texts(c), kNothing);
            throw;
        }
    });
    // Sentences built from the characters that matter to the parser, and every cut and
    // mutation of a valid one: a position, when one is read, lies on the globe.
    const QString valid = QStringLiteral("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
    const QString alphabet = QStringLiteral("$GPRMC,.*0123456789AaNSEWV ");
    std::mt19937 random(9105u);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    QStringList sentences;
    for (qsizetype n = 0; n <= valid.size(); ++n)
        sentences << valid.left(n);
    for (int round = 0; round < 3000; ++round) {
        QString s = round % 2 ? valid : QStringLiteral("$GPRMC,");
        for (int k = 0; k < 1 + round % 7; ++k) {
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(s.size() + 1));
            s.insert(at, alphabet[pick(random)]);
        }
        sentences << s;
    }
    for (const QString& s : sentences) {
        cLOCCoordinates c;
        c.DecodeNMEA(s);
        if (c.sLatitudeEnDegre() != "***") {
            EXPECT_LE(std::abs(c.sLatitudeEnDegre().toDouble()), 90.0) << s.toStdString();
            EXPECT_LE(std::abs(c.sLongitudeEnDegre().toDouble()), 180.0) << s.toStdString();
        }
    }
}
