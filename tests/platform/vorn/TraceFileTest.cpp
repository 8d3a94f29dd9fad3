// The trace file layout, its reader and writer, and Tramell extraction.
#include "IndexReference.h"
#include "VornTestSupport.h"

#include "SmallDisk.h"

#include "server/TramellExtraction.h"
#include "tracefile/TraceFileReader.h"

#include <QFileInfo>

#include <array>
#include <optional>
#include <set>
#include <sstream>

#include <sys/inotify.h>
#include <sys/stat.h>

using namespace vorntest;
using testsupport::onSmallDisk;
using vorn::TraceFileReader;
using vorn::VornError;
namespace tf = vorn::tracefile;

namespace {

// frame() takes the application id, type, subtype and category, then the content. These four
// differ in type, subtype or category, which is what the searches below tell them apart by.
const Bytes kMarker = frame(2, 6, 2, 4, {0, 0, 0, 9, 0, 6, 0, 3, 0x49, 0x96, 0x02, 0xD2});
const Bytes kLayer1 = frame(2, 7, 0, 3, {0, 0, 1, 0, 0, 5, 1, 2, 3, 4, 5});
const Bytes kLayerState = frame(2, 2, 0, 3, {0, 0, 1, 2, 2});
const Bytes kAck = frame(2, 1, 31, 6, {0, 0, 1, 3, 0, 0, 0});

tf::Header sampleHeader()
{
    tf::Header header;
    // Every field differs from what a test could get by leaving the header alone, so a value lost
    // on the way shows up.
    header.sourceKind = tf::LimitedStoredTrace;
    header.startTime = 1700000000;
    header.endTime = 1700000100;
    header.imei = QStringLiteral("004401000000017");
    return header;
}

class TraceFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // A fresh folder for each test, removed with everything in it when the test ends.
    QTemporaryDir dir;
};

} // namespace

TEST(ZeloFrameCodec, FramesABodyWithLengthChecksumAndEndByte)
{
    // A configuration bitmap command of type 1, value 5: the checksum is the XOR of the
    // application id, length, type, subtype and content bytes (02^00^06^10^1F^00^00^00^05).
    const Bytes framed = vorn::zelo::frameBody(2, Bytes{0x10, 0x1F, 0, 0, 0, 5});
    EXPECT_EQ(framed, (Bytes{0x02, 0x02, 0x00, 0x06, 0x10, 0x1F, 0, 0, 0, 5, 0x0E, 0x03}));
    // build() takes the values unpacked: type 1 and category 0 make the byte 0x10, and subtype 31
    // makes 0x1F.
    EXPECT_EQ(vorn::zelo::build(2, 1, 31, 0, Bytes{0, 0, 0, 5}), framed);
    EXPECT_EQ(vorn::zelo::frameBody(3, Bytes{0x41, 0x04}), (Bytes{0x02, 0x03, 0x00, 0x02, 0x41, 0x04, 0x44, 0x03}));
    // A body needs at least its type and subtype bytes.
    EXPECT_THROW(vorn::zelo::frameBody(2, Bytes{0x10}), VornError);

    // The type byte 0x7C holds type 7 in its upper half and 1100 in its lower half, which gives
    // category 4 once bit 3 is dropped. 0xE3 without its top three bits is subtype 3.
    const vorn::zelo::Header header = vorn::zelo::headerOf(Bytes{0x02, 0x05, 0x00, 0x02, 0x7C, 0xE3, 0x00, 0x03});
    EXPECT_EQ(header, (vorn::zelo::Header{5, 7, 3, 4}));   // bit 3 of the type byte and bits 7-5 of the subtype ignored
}

TEST(ZeloFrameCodec, TellsWholeFramesFromOtherBytes)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool whole;
    };
    // The length field has to equal the size less 6, for the start byte, id, length field,
    // checksum and end byte. The checksum is not looked at: the shortest frame has 0x00 there
    // although the XOR gives 0x45, and it still counts as whole.
    const Case cases[] = {
        {"shortest frame", {0x02, 0x02, 0x00, 0x02, 0x41, 0x04, 0x00, 0x03}, true},
        {"seven bytes", {0x02, 0x02, 0x00, 0x01, 0x41, 0x00, 0x03}, false},
        {"no start byte", {0x12, 0x02, 0x00, 0x02, 0x41, 0x04, 0x00, 0x03}, false},
        {"no end byte", {0x02, 0x02, 0x00, 0x02, 0x41, 0x04, 0x00, 0x04}, false},
        {"length field too big", {0x02, 0x02, 0x00, 0x03, 0x41, 0x04, 0x00, 0x03}, false},
        {"length field too small", {0x02, 0x02, 0x00, 0x02, 0x41, 0x04, 0x07, 0x00, 0x03}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vorn::zelo::isWholeFrame(c.bytes), c.whole) << c.name;
}

TEST_F(TraceFile, ReadsBackWhatWasWritten)
{
    // One elapsed time is unknown, and it must come back as -1 rather than be filled in from its
    // neighbours.
    const std::vector<TimedFrame> frames{{0, kLayerState}, {120, kLayer1}, {-1, kMarker}, {460, kAck}};
    writeTrace(path("a.zf2"), frames, sampleHeader());

    const TraceFileReader reader(path("a.zf2"));
    EXPECT_EQ(reader.header(), sampleHeader());
    EXPECT_TRUE(reader.damage().isEmpty());
    EXPECT_EQ(reader.filePath(), QDir::toNativeSeparators(QFileInfo(path("a.zf2")).absoluteFilePath()));
    ASSERT_EQ(reader.frameCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reader.readFrame(i), frames[i].frame) << i;
        EXPECT_EQ(reader.elapsed(i), frames[i].elapsedMs) << i;
    }
    // Positions outside the file are answered, not refused: an empty frame and an unknown time.
    EXPECT_TRUE(reader.readFrame(4).empty());
    EXPECT_TRUE(reader.readFrame(-1).empty());
    EXPECT_EQ(reader.elapsed(4), -1);
}

TEST_F(TraceFile, TheEndTimeIsUnknownUntilTheWriterFinishes)
{
    tf::Header header = sampleHeader();
    header.endTime = tf::UnknownTime;
    {
        vorn::TraceFileWriter writer;
        writer.create(path("open.zf2"), header);
        writer.append(0, kLayer1);
        // The file can be opened for reading while the writer still holds it. Only the header is
        // looked at, because the appended record need not be on disk yet.
        EXPECT_EQ(TraceFileReader(path("open.zf2")).header().endTime, -1);
        // Finishing fills in the end time and must leave the start time and the record as they
        // were.
        writer.finish(1700000042);
    }
    const TraceFileReader reader(path("open.zf2"));
    EXPECT_EQ(reader.frameCount(), 1);
    EXPECT_EQ(reader.header().endTime, 1700000042);
    EXPECT_EQ(reader.header().startTime, header.startTime);
}

TEST_F(TraceFile, WriterRefusesWhatTheReaderWouldRefuse)
{
    vorn::TraceFileWriter writer;
    tf::Header badImei;
    badImei.imei = QStringLiteral("12345678901234567890");
    EXPECT_THROW(writer.create(path("x.zf2"), badImei), VornError);
    // The failed create() leaves the writer usable for another file.
    writer.create(path("x.zf2"), sampleHeader());
    Bytes notWhole = kLayer1;
    // The end byte must be 0x03, so this frame is no longer whole. The second refused frame is
    // only two bytes long.
    notWhole.back() = 0x04;
    EXPECT_THROW(writer.append(0, notWhole), VornError);
    EXPECT_THROW(writer.append(0, Bytes{0x02, 0x03}), VornError);
    writer.finish(5);
    // A refused frame must leave nothing behind in the file, not even its record header.
    EXPECT_EQ(TraceFileReader(path("x.zf2")).frameCount(), 0);
    EXPECT_THROW(writer.create(path("no/such/folder/x.zf2"), sampleHeader()), VornError);
}

TEST_F(TraceFile, AFullDiskGivesTheSystemsReasonAndCountsOnlyWholeRecords)
{
    const QString folder = path(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // 100 records of 288 bytes do not fit in 16 KiB; they are written in one block.
    const Bytes big = frame(2, 0, 1, 3, Bytes(272, 0x5A));
    // 8 bytes of record header and a frame of 280 make 288, so 100 records need 28800 bytes and
    // the disk has 16384.
    const std::size_t record = tf::RecordHeaderSize + big.size();
    // The outcome comes back as one string: four numbers, then the writer's error and the reader's
    // damage text, each after a bar.
    const std::optional<std::string> result = onSmallDisk(folder, 16 * 1024, [&] {
        const QString file = folder + QStringLiteral("/rec.zf2");
        vorn::TraceFileWriter writer;
        writer.create(file, sampleHeader());
        QString error;
        try {
            // The error may come out of an append or only out of the flush, depending on when the
            // block is written, so one try covers both.
            for (int i = 0; i < 100; ++i)
                writer.append(i, big);
            writer.flush();
        } catch (const VornError& e) {
            error = e.message();
        }
        const TraceFileReader reader(file);
        struct stat info{};
        ::stat(QFile::encodeName(file).constData(), &info);
        return std::to_string(writer.frameCount()) + " " + std::to_string(info.st_size) + " " + std::to_string(reader.frameCount())
            + " " + std::to_string(writer.isOpen()) + "|" + error.toStdString() + "|" + reader.damage().toStdString();
    });
    if (!result)
        GTEST_SKIP() << "no mount namespace to make a small file system in";
    std::istringstream in(*result);
    // Starts at 1, so a result that cannot be parsed does not pass for a closed writer.
    std::int64_t counted = 0, size = 0, read = 0, open = 1;
    in >> counted >> size >> read >> open;
    const std::string error = result->substr(result->find('|') + 1, result->rfind('|') - result->find('|') - 1);
    const std::string damage = result->substr(result->rfind('|') + 1);
    // The division drops a partly written record. A file that filled all 16384 bytes would hold 56
    // whole records, since (16384 - 48) / 288 is 56.7.
    const auto whole = static_cast<std::int64_t>((static_cast<std::size_t>(size) - tf::HeaderSize) / record);
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, 100);
    // The writer may count only what reached the disk, although more frames were handed to it
    // before the error, and the reader must find the same number.
    EXPECT_EQ(counted, whole) << *result;
    EXPECT_EQ(read, whole) << *result;
    // A failed write closes the file, so nothing can be appended behind a broken record.
    EXPECT_EQ(open, 0);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_NE(error.find("rec.zf2"), std::string::npos) << error;
    // The rest of the cut record stays in the file and is reported by the reader, while the
    // records before it remain readable.
    EXPECT_FALSE(damage.empty());
}

TEST_F(TraceFile, FindsFramesByHeaderValuesWithInclusiveBounds)
{
    // Positions: 0 marker, 1 layer-1, 2 layer state, 3 layer-1, 4 marker, 5 ack, 6 layer-1, 7 marker.
    Bytes layer1WithBit3 = kLayer1;
    layer1WithBit3[4] |= 0x08;   // ignored when read, as the program reads it
    // The checksum is the second byte from the end and has to be worked out again after the type
    // byte has changed.
    layer1WithBit3[layer1WithBit3.size() - 2] = vorn::zelo::checksum(layer1WithBit3);
    writeTrace(path("find.zf2"), {{0, kMarker}, {10, kLayer1}, {20, kLayerState}, {30, kLayer1}, {40, kMarker},
                                  {50, kAck}, {60, layer1WithBit3}, {70, kMarker}});
    const TraceFileReader reader(path("find.zf2"));

    struct Case {
        const char* name;
        std::uint8_t aid, category, type, subtype;
        std::int32_t first, last;
        std::vector<std::int32_t> expected;
    };
    // Bounds are positions in the file, not places in the result: from 4 to 7 the markers at 4 and
    // 7 are found. The last case asks for category 9, which does not fit in three bits. It must
    // find nothing and not be cut down to category 1.
    const Case cases[] = {
        {"markers over the whole file", 2, 4, 6, 2, 0, 7, {0, 4, 7}},
        {"layer-1 reports over the whole file", 2, 3, 7, 0, 0, 7, {1, 3, 6}},
        {"both bounds are markers and included", 2, 4, 6, 2, 4, 7, {4, 7}},
        {"a single position", 2, 3, 7, 0, 3, 3, {3}},
        {"bounds beyond the file are clamped", 2, 4, 6, 2, -5, 1000, {0, 4, 7}},
        {"first after last finds nothing", 2, 4, 6, 2, 5, 4, {}},
        {"another application id", 3, 4, 6, 2, 0, 7, {}},
        {"another category", 2, 3, 6, 2, 0, 7, {}},
        {"acknowledgement of type 1 subtype 31", 2, 6, 1, 31, 0, 7, {5}},
        {"values no frame can carry", 2, 9, 7, 0, 0, 7, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader.findFrames(c.aid, c.category, c.type, c.subtype, c.first, c.last), c.expected) << c.name;
}

TEST_F(TraceFile, AnswersEveryLookUpOnAFileOfMixedRecordSizes)
{
    // Frames from the shortest to the longest, a run of long ones (wide blocks of the index),
    // elapsed times unknown, going back and with a gap of over a minute, markers and layer-1
    // reports among frames of many kinds (application ids up to 255 among them), and a record
    // cut short at the end of the file.
    std::vector<TimedFrame> frames;
    vorntest::IndexReference reference;
    std::int32_t ms = 0;
    for (int i = 0; i < 700; ++i) {
        // MaxFrameSize - 8 bytes of content give the longest frame, since the framing takes 8
        // bytes, and no content at all gives the shortest. The order of the conditions matters:
        // position 303 lies in the run of long frames but gets the longest size.
        const std::size_t size = i % 101 == 0 ? vorn::zelo::MaxFrameSize - 8
            : i >= 300 && i < 340            ? 30000
            : i % 13 == 0                    ? 0
                                             : 4 + static_cast<std::size_t>(i % 50);
        const Bytes content(size, static_cast<std::uint8_t>(i));
        // Every 37th frame is a marker and, of the rest, every third is a layer-1 report. The
        // others spread over the types, subtypes and categories, with ids 2, 3 and 255.
        const Bytes f = i % 37 == 0 ? frame(2, 6, 2, 4, content)
            : i % 3 == 0            ? frame(2, 7, 0, 3, content)
                                    : frame(static_cast<std::uint8_t>(i % 11 == 4 ? 0xFF : 2 + i % 2), static_cast<std::uint8_t>(i % 16),
                                            static_cast<std::uint8_t>(i % 32), static_cast<std::uint8_t>(i % 8), content);
        if (i == 500)
            ms += 70000;
        // Frames with an unknown time, or one set back by 300 ms, leave ms alone, so the frames
        // after them carry on from the last regular time. The others move it on by 0 to 3 ms,
        // which also gives neighbours with equal times.
        const std::int32_t elapsed = i % 17 == 5 ? tf::UnknownElapsed : i % 23 == 7 ? ms - 300 : (ms += i % 4);
        frames.push_back({elapsed, f});
        const vorn::zelo::Header h = vorn::zelo::headerOf(f);
        // The reference gets the same times and keys in the same order, and the reader's answers
        // are measured against its own.
        reference.add(elapsed, TraceFileReader::keyOf(h.aid, h.category, h.type, h.subtype));
    }
    writeTrace(path("mixed.zf2"), frames);
    {
        QFile file(path("mixed.zf2"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        Bytes cut;
        // This record announces 200 bytes and only 50 follow, so it must be reported and not
        // counted as frame 700.
        tf::putU32(cut, 99);
        tf::putU32(cut, 200);
        cut.resize(cut.size() + 50, 0x02);
        file.write(reinterpret_cast<const char*>(cut.data()), static_cast<qint64>(cut.size()));
    }

    const TraceFileReader reader(path("mixed.zf2"));
    ASSERT_EQ(reader.frameCount(), 700);
    EXPECT_NE(reader.damage().indexOf(QLatin1String("record 700")), -1) << reader.damage().toStdString();
    EXPECT_NE(reader.damage().indexOf(QLatin1String("runs past the end")), -1) << reader.damage().toStdString();
    for (std::int32_t i = 0; i < 700; ++i) {
        EXPECT_EQ(reader.readFrame(i), frames[i].frame) << i;
        // The next frame's time, asked before its frame is read (as a replay does); none past
        // the last, though the cut record's header holds one.
        EXPECT_EQ(reader.elapsed(i + 1), i + 1 < 700 ? frames[i + 1].elapsedMs : tf::UnknownElapsed) << i + 1;
        EXPECT_EQ(reader.elapsed(i), frames[i].elapsedMs) << i;
        EXPECT_EQ(reader.replayTime(i), reference.replayTimes[i]) << i;
    }
    // Going backwards in steps of 7 means the frame just read is never the one before, so no
    // answer can rest on reading in sequence.
    for (std::int32_t i = 699; i >= 0; i -= 7) {   // jumps back, onto long frames too
        EXPECT_EQ(reader.elapsed(i), frames[i].elapsedMs) << i;   // read from the file, its frame not read before
        EXPECT_EQ(reader.readFrame(i), frames[i].frame) << i;
    }
    // The search goes by replay times, in which unknown and earlier times have been evened out,
    // not by the stored ones.
    for (const std::int64_t t : reference.probeTimes())
        EXPECT_EQ(reader.firstFrameAt(t), reference.firstAt(t)) << t;
    // The set asks for each combination of header values that occurs just once, however many
    // frames share it.
    std::set<std::array<std::uint8_t, 4>> kinds;
    for (const TimedFrame& f : frames) {
        const vorn::zelo::Header h = vorn::zelo::headerOf(f.frame);
        kinds.insert({h.aid, h.category, h.type, h.subtype});
    }
    for (const auto& [aid, category, type, subtype] : kinds) {
        for (const auto& [first, last] : reference.probeRanges(64))
            EXPECT_EQ(reader.findFrames(aid, category, type, subtype, first, last),
                      reference.find(TraceFileReader::keyOf(aid, category, type, subtype), first, last))
                << int{aid} << " " << int{category} << " " << int{type} << " " << int{subtype} << " from " << first << " to " << last;
    }
}

TEST_F(TraceFile, BadFilesOpenWithAClearErrorOrStopAtTheLastWholeRecord)
{
    // A header of 48 bytes and three whole records. The damaged files below are made from this
    // one, so three frames is the count wherever only a fourth record is bad.
    Bytes good = tf::encodeHeader(sampleHeader());
    for (const Bytes& f : {kLayerState, kLayer1, kMarker})
        tf::appendRecord(good, 100, f);
    // The length is passed separately from the bytes, which allows a record header that does not
    // match what follows it.
    const auto withRecord = [&](std::uint32_t elapsed, std::uint32_t length, const Bytes& bytes) {
        Bytes out = good;
        tf::putU32(out, elapsed);
        tf::putU32(out, length);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };
    // Takes its bytes by value, so the good file stays as it is for the next case.
    const auto cut = [](Bytes bytes, std::size_t n) {
        bytes.resize(bytes.size() - n);
        return bytes;
    };
    Bytes noStart = kAck;
    noStart.front() = 0x00;
    Bytes noEnd = kAck;
    noEnd.back() = 0x00;
    // Cutting all but 48 bytes leaves the header alone, and the bad frame then becomes record 0.
    Bytes firstBad = cut(good, good.size() - 48);
    tf::putU32(firstBad, 0);
    tf::putU32(firstBad, static_cast<std::uint32_t>(noEnd.size()));
    firstBad.insert(firstBad.end(), noEnd.begin(), noEnd.end());
    Bytes badLength = kAck;
    // The low byte of the frame's own length field. The record length around it stays right, so
    // only the check of the frame itself can notice.
    badLength[3] += 1;
    Bytes badVersion = good;
    badVersion[5] = 2;
    Bytes badMagic = good;
    badMagic[0] = 'X';

    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;      // the open fails with this text ...
        std::int32_t frames;    // ... or these frames are indexed
        const char* damage;     // ... and the index stopped for this reason
    };
    // A bad header makes the open fail; a bad record only ends the index there. The reasons differ
    // by length: 60000 is possible for a frame but runs past this file, while 3 and 0x7FFFFFFF fit
    // no frame. The cut record header keeps 5 of its 8 bytes.
    const Case cases[] = {
        {"zero-length file", {}, "The file is empty", 0, nullptr},
        {"wrong magic", badMagic, "wrong magic", 0, nullptr},
        {"truncated header", cut(good, good.size() - 20), "Truncated header", 0, nullptr},
        {"unsupported version", badVersion, "Unsupported trace file version 2", 0, nullptr},
        {"header alone", cut(good, good.size() - 48), nullptr, 0, nullptr},
        {"cut record header", cut(withRecord(7, 11, {}), 3), nullptr, 3, "truncated record header"},
        {"cut record", withRecord(7, static_cast<std::uint32_t>(kAck.size()), Bytes(kAck.begin(), kAck.begin() + 6)), nullptr, 3, "runs past the end"},
        {"record length past the end", withRecord(7, 60000, kAck), nullptr, 3, "runs past the end"},
        {"length too small for a frame", withRecord(7, 3, {2, 2, 3}), nullptr, 3, "not a frame length"},
        {"length beyond any frame", withRecord(7, 0x7FFFFFFF, kAck), nullptr, 3, "not a frame length"},
        {"frame without start byte", withRecord(7, static_cast<std::uint32_t>(noStart.size()), noStart), nullptr, 3, "not a whole frame"},
        {"frame without end byte", withRecord(7, static_cast<std::uint32_t>(noEnd.size()), noEnd), nullptr, 3, "not a whole frame"},
        {"first record damaged", firstBad, nullptr, 0, "record 0 at offset 48"},
        {"frame length field disagrees", withRecord(7, static_cast<std::uint32_t>(badLength.size()), badLength), nullptr, 3, "not a whole frame"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = path(QStringLiteral("bad%1.zf2").arg(n++));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<qint64>(c.bytes.size()));
        }
        // Contents and time of change are compared after the read, so a reader that repaired or
        // touched a damaged file would fail.
        const QByteArray before = fileBytes(file);
        const QDateTime modified = QFileInfo(file).lastModified();
        if (c.error) {
            try {
                TraceFileReader reader(file);
                ADD_FAILURE() << c.name << ": opened";
            } catch (const VornError& error) {
                EXPECT_EQ(error.code(), VornError::BadTraceFile) << c.name;
                EXPECT_NE(error.message().indexOf(QLatin1String(c.error)), -1) << c.name << ": " << error.what();
            }
        } else {
            const TraceFileReader reader(file);
            EXPECT_EQ(reader.frameCount(), c.frames) << c.name;
            // Every frame the index admits has to be whole when read, also in a file with damage
            // further on.
            for (std::int32_t i = 0; i < reader.frameCount(); ++i)
                EXPECT_TRUE(vorn::zelo::isWholeFrame(reader.readFrame(i))) << c.name;
            if (c.damage)
                EXPECT_NE(reader.damage().indexOf(QLatin1String(c.damage)), -1) << c.name << ": " << reader.damage().toStdString();
            else
                EXPECT_TRUE(reader.damage().isEmpty()) << c.name << ": " << reader.damage().toStdString();
        }
        EXPECT_EQ(fileBytes(file), before) << c.name;
        EXPECT_EQ(QFileInfo(file).lastModified(), modified) << c.name;
    }
    EXPECT_THROW(TraceFileReader(path("missing.zf2")), VornError);
}

TEST_F(TraceFile, IndexesFramesThatStraddleTheReadChunks)
{
    // Large frames (about 60 kB each) so that records cross the reader's 1 MiB chunks.
    std::vector<TimedFrame> frames;
    for (int i = 0; i < 40; ++i) {
        // Each frame is 37 bytes longer than the last, so the borders fall at different places
        // inside the records. The file comes to about 2.4 million bytes and so crosses two borders
        // of a 1 MiB chunk.
        Bytes content(60000 + static_cast<std::size_t>(i) * 37, static_cast<std::uint8_t>(i));
        frames.push_back({i * 10, frame(2, 0, 1, 3, content)});
    }
    writeTrace(path("big.zf2"), frames);
    const TraceFileReader reader(path("big.zf2"));
    ASSERT_EQ(reader.frameCount(), 40);
    EXPECT_TRUE(reader.damage().isEmpty());
    for (std::int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(reader.readFrame(i), frames[i].frame) << i;
}

TEST_F(TraceFile, TramellExtractionKeepsTheTramellFramesAndTheHeader)
{
    const Bytes tramell4 = frame(4, 1, 2, 3, {0, 0, 0, 1, 0xAA});
    const Bytes tramell5 = frame(5, 0, 0, 3, {0, 0, 0, 2, 0xBB, 0xCC});
    // The frames with ids 4 and 5 are the ones to keep; ids 2 and 3 must go. The unknown time of
    // the second kept frame has to survive the copy.
    writeTrace(path("in.zf2"), {{0, kLayer1}, {5, tramell4}, {9, frame(3, 7, 0, 3)}, {-1, tramell5}, {20, kMarker}}, sampleHeader());
    const QByteArray input = fileBytes(path("in.zf2"));

    vorn::extractTramell(path("in.zf2"), path("out.zf2"));
    const TraceFileReader out(path("out.zf2"));
    EXPECT_EQ(out.header(), sampleHeader());
    ASSERT_EQ(out.frameCount(), 2);
    EXPECT_EQ(out.readFrame(0), tramell4);
    // Frames keep the times of the input; they are not counted afresh from the first one kept.
    EXPECT_EQ(out.elapsed(0), 5);
    EXPECT_EQ(out.readFrame(1), tramell5);
    EXPECT_EQ(out.elapsed(1), -1);
    EXPECT_EQ(fileBytes(path("in.zf2")), input);
}

TEST_F(TraceFile, TramellExtractionReplacesAnOlderOutputInOneRename)
{
    writeTrace(path("in.zf2"), {{0, frame(4, 1, 2, 3, {0, 0, 0, 1, 0xAA})}}, sampleHeader());
    // The older output has two frames and the new one gets one, so the count at the end tells
    // which of them is there.
    writeTrace(path("out.zf2"), {{0, kLayer1}, {1, kLayer1}});
    // The folder is watched: the older output must never be gone, only replaced.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_DELETE | IN_MOVED_TO), 0);
    vorn::extractTramell(path("in.zf2"), path("out.zf2"));
    std::vector<std::string> seen;
    // The buffer is read as inotify_event structures and needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        // One read can return several events of different sizes. Each is followed by len bytes of
        // name, which the step has to skip as well.
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            seen.push_back(std::string(event->mask & IN_DELETE ? "deleted " : "moved to ") + (event->len ? event->name : ""));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    // A removal followed by a rename would put a deleted entry in front of this one.
    EXPECT_EQ(seen, std::vector<std::string>{"moved to out.zf2"});
    EXPECT_EQ(TraceFileReader(path("out.zf2")).frameCount(), 1);
}

TEST_F(TraceFile, TramellExtractionReportsFailureAndLeavesNoPartialFile)
{
    writeTrace(path("in.zf2"), {{0, kLayer1}});
    QFile junk(path("junk.zf2"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a trace file");
    // Closing writes the text out, so the extraction finds it on disk.
    junk.close();
    const QByteArray input = fileBytes(path("in.zf2"));

    struct Case {
        const char* name;
        QString in, out;
        VornError::Code code;
    };
    // The code tells the caller what went wrong: a file that cannot be opened or created, contents
    // that are no trace file, or the same path given twice.
    const Case cases[] = {
        {"missing input", path("none.zf2"), path("o1.zf2"), VornError::FileError},
        {"input that is not a trace file", path("junk.zf2"), path("o2.zf2"), VornError::BadTraceFile},
        {"output over the input", path("in.zf2"), path("in.zf2"), VornError::InvalidArgument},
        {"output folder missing", path("in.zf2"), path("no/such/o3.zf2"), VornError::FileError},
    };
    for (const Case& c : cases) {
        try {
            vorn::extractTramell(c.in, c.out);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const VornError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.what();
        }
        // In the third case the output path is the input file, which of course has to remain.
        EXPECT_FALSE(QFileInfo::exists(c.out) && c.out != path("in.zf2")) << c.name;
        // The temporary file beside the output must be gone too, whichever step failed.
        EXPECT_FALSE(QFileInfo::exists(c.out + QStringLiteral(".part"))) << c.name;
    }
    EXPECT_EQ(fileBytes(path("in.zf2")), input);
}
