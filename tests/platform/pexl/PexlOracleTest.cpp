// The library's field captions against tshark's detailed output for the same records: the
// messages of the simulated phone's layer-message emitters, written to a capture file as
// exported-PDU records naming the dissector the library picks for them.
#include "PexlLoaded.h"
#include "PhoneMessages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pexltest::PhoneMessage;

struct Route {
    std::int32_t category;
    const char* dissector;
};

Route routeOf(const PhoneMessage& m)
{
    switch (m.subtype) {
    case 1: return {PexlRlcMac, m.uplink ? "gsm_rlcmac_ul" : "gsm_rlcmac_dl"};
    case 3: return {PexlLapdm, "lapdm"};
    default: return {PexlLayer3, "gsm_a_dtap"};   // the phone's layer-3 messages start with their discriminator
    }
}

void put16(QByteArray& b, unsigned v)
{
    b.append(static_cast<char>(v >> 8)).append(static_cast<char>(v));
}

void putLe32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>(v >> (8 * i)));
}

// A capture file of link type 252 (upper-layer PDUs), one record per message.
QByteArray captureFile(const std::vector<PhoneMessage>& messages)
{
    QByteArray file;
    putLe32(file, 0xA1B2C3D4);
    file.append("\x02\x00\x04\x00", 4);
    putLe32(file, 0);
    putLe32(file, 0);
    putLe32(file, 65535);
    putLe32(file, 252);
    std::uint32_t second = 0;
    for (const PhoneMessage& m : messages) {
        QByteArray record;
        const QByteArray name(routeOf(m).dissector);
        put16(record, 12);
        put16(record, static_cast<unsigned>(name.size()));
        record.append(name);
        put16(record, 0);
        put16(record, 0);
        record.append(reinterpret_cast<const char*>(m.bytes.data()), static_cast<qsizetype>(m.bytes.size()));
        putLe32(file, ++second);
        putLe32(file, 0);
        putLe32(file, static_cast<std::uint32_t>(record.size()));
        putLe32(file, static_cast<std::uint32_t>(record.size()));
        file.append(record);
    }
    return file;
}

// One caption with its depth in the tree.
struct Line {
    int depth;
    std::string text;
    bool operator==(const Line&) const = default;
};

// tshark -V: each packet starts with its "Frame" line, four blanks of indent a level; the
// frame and exported-PDU trees left out, and the hex dump of undissected data.
std::vector<std::vector<Line>> tsharkPackets(const QString& output)
{
    std::vector<std::vector<Line>> packets;
    bool skipping = false;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        if (raw.trimmed().isEmpty())
            continue;
        int indent = 0;
        while (indent < raw.size() && raw[indent] == QLatin1Char(' '))
            ++indent;
        if (indent == 0) {
            if (raw.startsWith(QStringLiteral("Frame ")))
                packets.emplace_back();
            skipping = raw.startsWith(QStringLiteral("Frame ")) || raw.startsWith(QStringLiteral("EXPORTED_PDU"));
        }
        // The hex dump tshark adds under undissected data is not a field.
        static const QRegularExpression hexDump(QStringLiteral("^[0-9a-f]{4}  [0-9a-f]{2} "));
        if (hexDump.match(raw.mid(indent)).hasMatch())
            continue;
        if (!skipping && !packets.empty())
            packets.back().push_back({indent / 4, raw.mid(indent).toLatin1().toStdString()});
    }
    return packets;
}

std::vector<Line> libraryLines(const pexltest::Decoded& d)
{
    std::map<std::int32_t, int> depth;
    std::vector<Line> lines;
    for (const pexltest::Item& item : d.items) {
        const int level = item.parentId == 0 ? 0 : depth[item.parentId] + 1;
        depth[item.id] = level;
        lines.push_back({level, item.text});
    }
    return lines;
}

} // namespace

TEST(PexlOracle, CaptionsEqualTsharkForThePhonesLayerMessages)
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        GTEST_SKIP() << "tshark is not installed";

    const std::vector<PhoneMessage> messages = pexltest::phoneLayerMessages(400);
    ASSERT_GE(messages.size(), 20u);
    std::set<std::uint8_t> subtypes;
    for (const PhoneMessage& m : messages)
        subtypes.insert(m.subtype);
    EXPECT_EQ(subtypes, (std::set<std::uint8_t>{0, 1, 2, 3}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile capture(dir.filePath(QStringLiteral("messages.pcap")));
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    capture.write(captureFile(messages));
    capture.close();

    // tshark on an empty profile, as the library runs.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(name), dir.path());
    process.setProcessEnvironment(env);
    // The library decodes each message on its own, so tshark must not join segments either.
    process.start(tshark, {QStringLiteral("-o"), QStringLiteral("lapdm.reassemble:FALSE"), QStringLiteral("-r"),
                           capture.fileName(), QStringLiteral("-V")});
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::vector<std::vector<Line>> expected = tsharkPackets(QString::fromUtf8(process.readAllStandardOutput()));
    ASSERT_EQ(expected.size(), messages.size());

    for (std::size_t i = 0; i < messages.size(); ++i) {
        const PhoneMessage& m = messages[i];
        const pexltest::Decoded d = pexltest::library().run(m.bytes, routeOf(m).category, m.uplink ? 0 : 1);
        ASSERT_EQ(d.result, PexlOk);
        const std::vector<Line> ours = libraryLines(d);
        std::string both;
        for (const Line& l : ours)
            both += "  ours   " + std::string(static_cast<std::size_t>(l.depth) * 2, ' ') + l.text + "\n";
        for (const Line& l : expected[i])
            both += "  tshark " + std::string(static_cast<std::size_t>(l.depth) * 2, ' ') + l.text + "\n";
        ASSERT_EQ(ours.size(), expected[i].size()) << "message " << i << " subtype " << int(m.subtype) << "\n" << both;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            EXPECT_EQ(ours[k].text, expected[i][k].text) << "message " << i << " line " << k;
            EXPECT_EQ(ours[k].depth, expected[i][k].depth) << "message " << i << " line " << k;
        }
    }
}

TEST(PexlOracle, AMessageDecodesTheSameWhateverWasDecodedBefore)
{
    const std::vector<PhoneMessage> messages = pexltest::phoneLayerMessages(400);
    std::vector<std::vector<std::uint8_t>> first;
    for (const PhoneMessage& m : messages)
        first.push_back(pexltest::library().run(m.bytes, routeOf(m).category, m.uplink ? 0 : 1).output);
    // Backwards this time: every message now follows other ones.
    for (std::size_t i = messages.size(); i-- > 0;) {
        const PhoneMessage& m = messages[i];
        EXPECT_EQ(pexltest::library().run(m.bytes, routeOf(m).category, m.uplink ? 0 : 1).output, first[i]) << "message " << i;
    }
}
