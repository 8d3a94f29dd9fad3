// The frequency-set and layer-message forcing files: the exact nodes written, reading them
// back, and malformed files refused with the message and without a change.
#include "ServiceTestSupport.h"
#include "DiskFiller.h"
#include "SmallDisk.h"

#include "cFreqSets.h"
#include "cLmForcing.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gmock/gmock.h>

namespace controltest {
namespace {

// Saves frequency sets and forcings to real files and compares the bytes, then loads hand-written
// text and compares the objects. write and readAll go past the classes under test, so the format
// is checked independently of the code that reads it. The refusal tests keep or rebuild the object
// as it was before the load, and takeBoxes supplies the message that has to go with the refusal. A
// file that cannot be opened reads as empty here, which shows up as a failed comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what an earlier case left under the same name. The file is closed when the function
// returns, so a load right after it sees the whole text. A failed ASSERT_TRUE leaves this function
// but not the calling test.
void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class Files : public Services {
protected:
    // The texts of the message boxes shown since the last call.
    std::vector<std::string> takeBoxes()
    {
        std::vector<std::string> out;
        for (std::size_t i = boxesSeen_; i < dialogs.messageBoxes().size(); ++i)
            out.push_back(dialogs.messageBoxes()[i].prompt.toStdString());
        boxesSeen_ = dialogs.messageBoxes().size();
        return out;
    }

private:
    // How many boxes were already handed out. The list in dialogs is left as it is, so a test can
    // still look at its last box after takeBoxes.
    std::size_t boxesSeen_ = 0;
};

TEST_F(Files, AFrequencySetFileHoldsBandsZeroToThree)
{
    cFreqSets set;
    set.setName(QStringLiteral("drive"));
    set.FreqSet(1).Add({10, 20});
    set.FreqSet(1).Add({30, 30});
    set.FreqSet(3).Add({512, 600});
    set.FreqSet(4).Add({960, 965});   // Band R is not written
    ASSERT_TRUE(set.Save(path(QStringLiteral("drive.xml"))));
    // Compared byte for byte, line ends and tabs included: a band without ranges still gets its
    // opening and closing tags, and a single channel is written with equal start and end.
    EXPECT_EQ(readAll(path(QStringLiteral("drive.xml"))),
              QByteArray("<?xml version='1.0'?>\r\n"
                         "<!--xml file used to store frequencies set to scan.-->\r\n"
                         "<UserParam version=\"0.0.0\" Name=\"drive\" ID=\"1\">"
                         "\r\n\t<BAND BandID=\"0\" Name=\"GSM 850\">\r\n\t</BAND>"
                         "\r\n\t<BAND BandID=\"1\" Name=\"GSM 900\">\r\n\t\t<SET StartRF=\"10\" EndRF=\"20\"/>"
                         "\r\n\t\t<SET StartRF=\"30\" EndRF=\"30\"/>\r\n\t</BAND>"
                         "\r\n\t<BAND BandID=\"2\" Name=\"DCS 1800\">\r\n\t</BAND>"
                         "\r\n\t<BAND BandID=\"3\" Name=\"PCS 1900\">\r\n\t\t<SET StartRF=\"512\" EndRF=\"600\"/>\r\n\t</BAND>"
                         "\r\n</UserParam>\r\n"));

    // Read back: the same ranges, the name not taken from the file.
    cFreqSets loaded;
    // A range the file does not have: it must be gone after the load, which shows that loading
    // replaces the ranges and does not add to them.
    loaded.FreqSet(2).Add({700, 710});
    EXPECT_EQ(loaded.load(path(QStringLiteral("drive.xml"))), 0);
    // The file carries neither band 4 nor a name that is read back, so both are removed from the
    // original before the comparison.
    set.FreqSet(4).CLear();
    set.setName({});
    EXPECT_EQ(loaded, set);

    // Band 4 is read when a file has it; bad numbers and bands are skipped.
    write(path(QStringLiteral("odd.xml")),
          "<UserParam><BAND BandID=\"4\"><SET StartRF=\"960\" EndRF=\"965\"/></BAND>"
          "<BAND><SET StartRF=\"970\" EndRF=\"972\"/></BAND>"
          "<BAND BandID=\"9\"><SET StartRF=\"1\" EndRF=\"2\"/></BAND>"
          "<BAND BandID=\"x\"><SET StartRF=\"3\" EndRF=\"4\"/></BAND>"
          "<BAND BandID=\"1\"><SET StartRF=\"ten\" EndRF=\"20\"/><SET StartRF=\"5\" EndRF=\"6\"/><OTHER/></BAND>"
          "<band BandID=\"2\"><SET StartRF=\"7\" EndRF=\"8\"/></band></UserParam>");
    EXPECT_EQ(loaded.load(path(QStringLiteral("odd.xml"))), 0);
    // A BAND without a BandID goes on with the band before it, which is how 970-972 joins 960-965
    // in band 4.
    EXPECT_EQ(loaded.FreqSet(4).ToAscii(), QStringLiteral("960-965;970-972"));
    // The range starting at "ten" is dropped and its neighbour 5-6 kept. The ranges 10-20 and 30
    // from the earlier load are gone too.
    EXPECT_EQ(loaded.FreqSet(1).ToAscii(), QStringLiteral("5-6"));
    // Element names are matched by case, so the range inside the lower-case band element is not
    // read.
    EXPECT_EQ(loaded.FreqSet(2).count(), 0);
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(Files, AMalformedFrequencySetFileChangesNothing)
{
    cFreqSets set;
    set.FreqSet(1).Add({10, 20});
    const cFreqSets before = set;
    write(path(QStringLiteral("bad.xml")), "<UserParam><BAND BandID=\"1\">");
    // Both an unfinished document and a missing file give -1 and one box, and leave the ranges
    // alone.
    EXPECT_EQ(set.load(path(QStringLiteral("bad.xml"))), -1);
    EXPECT_EQ(set.load(path(QStringLiteral("missing.xml"))), -1);
    EXPECT_EQ(set, before);
    const std::vector<std::string> boxes = takeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::string& box : boxes)
        EXPECT_EQ(box.rfind("You have error ", 0), 0u) << box;
    EXPECT_EQ(dialogs.messageBoxes().back().style, MsgBoxStyle::OkOnly);
    // A channel a scan could not send, or a range running backwards, refuses the file whole.
    const QByteArray unsendable[] = {
        "<UserParam ID=\"1\"><BAND BandID=\"0\"><SET StartRF=\"3000\" EndRF=\"-1\"/></BAND></UserParam>",
        "<UserParam ID=\"1\"><BAND BandID=\"0\"><SET StartRF=\"130\" EndRF=\"-1\"/></BAND></UserParam>",
        "<UserParam ID=\"1\"><BAND BandID=\"1\"><SET StartRF=\"5\" EndRF=\"6\"/><SET StartRF=\"20\" EndRF=\"10\"/></BAND></UserParam>",
        "<UserParam ID=\"1\"><BAND BandID=\"2\"><SET StartRF=\"10\" EndRF=\"20\"/></BAND></UserParam>",   // GSM 900 channels
        "<UserParam ID=\"1\"><BAND BandID=\"3\"><SET StartRF=\"512\" EndRF=\"811\"/></BAND></UserParam>",
        "<UserParam ID=\"1\"><BAND BandID=\"4\"><SET StartRF=\"970\"/></BAND></UserParam>",           // EndRF 0
    };
    // Unlike a number that cannot be read, which is skipped, a readable number outside its band
    // refuses the file. In the third text the good range 5-6 comes before 20-10 and still must not
    // be kept; in the fifth, 811 is one past the last PCS 1900 channel.
    for (const QByteArray& text : unsendable) {
        write(path(QStringLiteral("far.xml")), text);
        EXPECT_EQ(set.load(path(QStringLiteral("far.xml"))), -1) << text.constData();
        EXPECT_EQ(set, before) << text.constData();
        // Taken inside the loop so that one box can be matched to one file.
        const std::vector<std::string> far = takeBoxes();
        ASSERT_EQ(far.size(), 1u) << text.constData();
        EXPECT_EQ(far[0].rfind("You have error ", 0), 0u) << far[0];
    }
    // PCS 1900 is written as 512 to 810; a single-channel range is no fault.
    write(path(QStringLiteral("pcs.xml")),
          "<UserParam ID=\"1\"><BAND BandID=\"3\"><SET StartRF=\"512\" EndRF=\"810\"/><SET StartRF=\"600\" EndRF=\"600\"/></BAND></UserParam>");
    EXPECT_EQ(set.load(path(QStringLiteral("pcs.xml"))), 0);
    // Both ends of the band are allowed, and a range of one channel prints as a single number.
    EXPECT_EQ(set.FreqSet(3).ToAscii(), QStringLiteral("512-810;600"));
    EXPECT_TRUE(takeBoxes().empty());

    // An empty set still writes its four bands, and reads back empty.
    cFreqSets empty;
    ASSERT_TRUE(empty.Save(path(QStringLiteral("empty.xml"))));
    EXPECT_EQ(readAll(path(QStringLiteral("empty.xml"))).count("<BAND "), 4);
    // The set still holds the PCS 1900 ranges here, so equality with the empty set shows that
    // empty bands in a file clear what was there.
    EXPECT_EQ(set.load(path(QStringLiteral("empty.xml"))), 0);
    EXPECT_EQ(set, empty);
}

// The forcing saved by the round-trip test and the state that refused loads must leave untouched.
// Its values are chosen to be loadable: the counter is at its upper limit of 127, and data and
// mask are both two bytes long, as a change requires. The comment holds markup characters to try
// the writer.
cLmForcing sample()
{
    cLmForcing f;
    f.setForcingType(cLmForcing::Change);
    f.setDir(0);
    f.setPd(QStringLiteral("0A"));
    f.setMt(QStringLiteral("1C"));
    f.setCounter(127);
    f.setData(QStringLiteral("1122"));
    f.setMask(QStringLiteral("FF00"));
    f.setComment(QStringLiteral("after the <handover> & co"));
    return f;
}

TEST_F(Files, AForcingFileHoldsEveryFieldAndReadsBackEqual)
{
    const cLmForcing saved = sample();
    saved.Save(path(QStringLiteral("f.xml")));
    // The comment text goes in unescaped, since angle brackets and ampersands are plain text
    // inside an XML comment. The trigger's empty data and mask become empty elements, and the
    // channel, which the sample does not set, is written as -1.
    EXPECT_EQ(readAll(path(QStringLiteral("f.xml"))),
              QByteArray("<?xml version='1.0'?>\r\n"
                         "<!--xml file used to store Layer message forcing.-->\r\n"
                         "<UserParam version=\"0.0.0\" Name=\"\" ID=\"3\">\r\n\t<Forcing ForcingType=\"2\">"
                         "\r\n\t\t<!--after the <handover> & co-->"
                         "\r\n\t\t<Trigger>\r\n\t\t\t<Direction>0</Direction>\r\n\t\t\t<ProtocolDiscriminator>0A</ProtocolDiscriminator>"
                         "\r\n\t\t\t<MessageType>1C</MessageType>\r\n\t\t\t<Data/>\r\n\t\t\t<Mask/>\r\n\t\t</Trigger>"
                         "\r\n\t\t<Parameters>\r\n\t\t\t<Counter>127</Counter>\r\n\t\t\t<Channel>-1</Channel>"
                         "\r\n\t\t\t<Data>1122</Data>\r\n\t\t\t<Mask>FF00</Mask>\r\n\t\t</Parameters>\r\n\t</Forcing>\r\n</UserParam>\r\n"));
    cLmForcing loaded;
    // Set to a value the saved forcing does not have, to show that loading leaves it alone; it is
    // put back before the objects are compared.
    loaded.setState(1);
    ASSERT_TRUE(loaded.load(path(QStringLiteral("f.xml"))));
    EXPECT_EQ(loaded.State(), 1);   // not stored
    loaded.setState(0);
    EXPECT_EQ(loaded, saved);

    // Without a comment no comment node is written, and loading keeps the current comment;
    // the kind is taken as it is, without clearing.
    cLmForcing plain = sample();
    plain.setComment({});
    plain.setForcingType(cLmForcing::Deletion);
    plain.Save(path(QStringLiteral("plain.xml")));
    // The one comment left is the heading at the top of the file.
    EXPECT_EQ(readAll(path(QStringLiteral("plain.xml"))).count("<!--"), 1);
    cLmForcing kept;
    kept.setComment(QStringLiteral("mine"));
    kept.setData(QStringLiteral("AB"));
    kept.setChannel(2);
    ASSERT_TRUE(kept.load(path(QStringLiteral("plain.xml"))));
    EXPECT_EQ(kept.Comment(), QStringLiteral("mine"));
    EXPECT_EQ(kept.ForcingType(), cLmForcing::Deletion);
    // The data set before the load survives, which it would not if taking over the kind had
    // cleared the fields. The channel, by contrast, is replaced by the -1 in the file.
    EXPECT_EQ(kept.Data(), QStringLiteral("AB"));
    EXPECT_EQ(kept.Channel(), -1);

    // A comment that would end its node early is written with blanks between its hyphens.
    cLmForcing tricky = sample();
    tricky.setComment(QStringLiteral("a--><Parameters><Counter>5</Counter></Parameters><!---"));
    tricky.Save(path(QStringLiteral("tricky.xml")));
    cLmForcing reread;
    ASSERT_TRUE(reread.load(path(QStringLiteral("tricky.xml"))));
    // XML forbids two hyphens in a row inside a comment and a hyphen right before its end. So "--"
    // becomes "- -", and the three closing hyphens become "- - - " with a blank after the last.
    EXPECT_EQ(reread.Comment(), QStringLiteral("a- -><Parameters><Counter>5</Counter></Parameters><!- - - "));
    // A counter of 5 would mean that the Parameters element inside the comment had been read as a
    // real one.
    EXPECT_EQ(reread.Counter(), 127);
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(Files, AForcingFileWithValuesThatDoNotFitIsRefusedWhole)
{
    // A small file of kind 0 that is well formed around the given parts, so a refusal comes from
    // the value under test.
    const auto file = [](const char* trigger, const char* parameters) {
        return QByteArray("<UserParam ID=\"3\"><Forcing ForcingType=\"0\"><Trigger>") + trigger + "</Trigger><Parameters>"
               + parameters + "</Parameters></Forcing></UserParam>";
    };
    // The numbers lie just outside their limits: counter 128 and -1, channel 4 and -2. Byte fields
    // need pairs of hexadecimal digits, so ABC and 0 fail. In the last text the direction and
    // counter are good and come before the bad data, so applying fields while reading would leave
    // a half-changed forcing.
    const QByteArray cases[] = {
        "<UserParam><Forcing",                                        // not XML
        "<UserParam/>",                                               // no forcing
        "<UserParam><!--x--><Forcing/></UserParam>",                  // the first child is no forcing
        "<UserParam><Forcing ForcingType=\"two\"/></UserParam>",
        file("<Direction>2</Direction>", ""),
        file("<ProtocolDiscriminator>1FF</ProtocolDiscriminator>", ""),
        file("<MessageType>G1</MessageType>", ""),
        file("<Data>ABC</Data>", ""),
        file("", "<Counter>128</Counter>"),
        file("", "<Counter>-1</Counter>"),
        file("", "<Channel>4</Channel>"),
        file("", "<Channel>-2</Channel>"),
        file("", "<Mask>XY</Mask>"),
        file("<Direction>1</Direction>", "<Counter>5</Counter><Data>0</Data>"),
    };
    for (const QByteArray& text : cases) {
        write(path(QStringLiteral("bad.xml")), text);
        // A fresh sample for each text, so that a change made by one case cannot hide in the next.
        cLmForcing f = sample();
        EXPECT_FALSE(f.load(path(QStringLiteral("bad.xml")))) << text.constData();
        EXPECT_EQ(f, sample()) << text.constData();
        const std::vector<std::string> boxes = takeBoxes();
        ASSERT_EQ(boxes.size(), 1u) << text.constData();
        EXPECT_EQ(boxes[0].rfind("You have error ", 0), 0u) << boxes[0];
    }
    cLmForcing f = sample();
    EXPECT_FALSE(f.load(path(QStringLiteral("missing.xml"))));
    // Values inside their ranges pass, a fraction rounded ties to even.
    write(path(QStringLiteral("good.xml")), file("<Direction>1</Direction><ProtocolDiscriminator>f</ProtocolDiscriminator>",
                                                 "<Counter>2.5</Counter><Channel>3</Channel><Data>aa</Data>"));
    // The one-byte data passes beside the sample's two-byte mask because kind 0, a creation, does
    // not need the two to match; kinds 2 and 3 do.
    ASSERT_TRUE(f.load(path(QStringLiteral("good.xml"))));
    // A single digit is padded to two, and lower-case digits come out in upper case, here and in
    // the data.
    EXPECT_EQ(f.Pd(), QStringLiteral("0F"));
    EXPECT_EQ(f.Counter(), 2);
    EXPECT_EQ(f.Channel(), 3);
    EXPECT_EQ(f.Data(), QStringLiteral("AA"));
    EXPECT_EQ(f.Dir(), 1);
}

// A forcing file is held to the lengths the command can carry: its length bytes count the
// byte fields, so unequal or oversized fields would shift every later slot.
TEST_F(Files, AForcingFileWhoseByteFieldsDoNotFitItsCommandIsRefused)
{
    const auto file = [](int type, const QByteArray& trigger, const QByteArray& parameters) {
        return "<UserParam ID=\"3\"><Forcing ForcingType=\"" + QByteArray::number(type) + "\"><Trigger>"
               "<ProtocolDiscriminator>06</ProtocolDiscriminator><MessageType>1B</MessageType>" + trigger
               + "</Trigger><Parameters><Channel>1</Channel>" + parameters + "</Parameters></Forcing></UserParam>";
    };
    // Two hexadecimal digits make a byte, so 125 bytes are 250 letters.
    const auto field = [](const char* name, int bytes) {
        return QByteArray("<") + name + ">" + QByteArray(2 * bytes, 'A') + "</" + name + ">";
    };
    struct Case {
        QByteArray text;
        const char* element;   // named in the message
    };
    // Data and mask must be equally long, and the whole forcing may take 255 bytes. A change has 6
    // bytes besides its fields, so 2 * 125 makes 256. Kind 3 has 5 besides its four fields: 2 * 62
    // + 2 * 64 + 5 = 257, and 2 * 125 + 2 + 5 gives 257 as well.
    const Case refused[] = {
        {file(2, "", "<Data>010203</Data><Mask>FF</Mask>"), "Parameters Mask"},
        {file(2, "", "<Data>010203</Data>"), "Parameters Mask"},   // the current mask is two bytes
        {file(2, "", field("Data", 125) + field("Mask", 125)), "Parameters Data"},
        {file(3, "<Data>0102</Data><Mask>FF</Mask>", "<Data>01</Data><Mask>FF</Mask>"), "Trigger Mask"},
        {file(3, field("Data", 125) + field("Mask", 125), "<Data>01</Data><Mask>FF</Mask>"), "Trigger Data"},
        {file(3, field("Data", 62) + field("Mask", 62), field("Data", 64) + field("Mask", 64)), "Parameters Data"},
        {file(3, "<Data>01</Data><Mask>FF</Mask>", "<Data>01</Data><Mask>FFFF</Mask>"), "Parameters Mask"},
        {file(0, "", field("Data", 249)), "Parameters Data"},   // 256 bytes with the creation's 7
    };
    for (const Case& c : refused) {
        write(path(QStringLiteral("lengths.xml")), c.text);
        cLmForcing f = sample();
        EXPECT_FALSE(f.load(path(QStringLiteral("lengths.xml")))) << c.text.constData();
        EXPECT_EQ(f, sample());
        const std::vector<std::string> boxes = takeBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.text.constData();
        EXPECT_EQ(boxes[0].rfind("You have error ", 0), 0u) << boxes[0];
        // The message has to name the element at fault, with its parent, because Data and Mask
        // occur under both Trigger and Parameters.
        EXPECT_NE(boxes[0].find(c.element), std::string::npos) << boxes[0];
    }

    // At the limits every length byte still counts exactly the bytes that follow it, and the
    // forcing still fits the one count byte of the command.
    struct Fits {
        QByteArray text;
        std::size_t lengthAt;   // the parameter length byte in the command
        std::size_t length;     // of the whole forcing
    };
    // The largest forcing of each kind: 7 + 248 = 255, 6 + 2 * 124 = 254 and 5 + 2 * 62 + 2 * 63 =
    // 255. The second stops at 254 because data and mask grow together, and one more byte in both
    // would make 256.
    const Fits fits[] = {
        {file(0, "", field("Data", 248)), 5, 255},
        {file(2, "", field("Data", 124) + field("Mask", 124)), 5, 254},
        {file(3, field("Data", 62) + field("Mask", 62), field("Data", 63) + field("Mask", 63)), 4 + 2 * 62, 255},
    };
    for (const Fits& c : fits) {
        write(path(QStringLiteral("lengths.xml")), c.text);
        cLmForcing f;
        ASSERT_TRUE(f.load(path(QStringLiteral("lengths.xml")))) << c.text.constData();
        EXPECT_EQ(static_cast<std::size_t>(f.CommandLength()), c.length);
        // The state is not part of the file, so it is switched on here before the command bytes
        // are built.
        f.setState(1);
        const ZeloprotService::Content bytes = f.PutInTab();
        ASSERT_EQ(bytes.size(), c.length);
        // For kind 3 the length byte sits at 4 + 124 = 128 and must hold 255 - 128 - 1 = 126,
        // which is 63 bytes of data and 63 of mask.
        EXPECT_EQ(static_cast<std::size_t>(bytes[c.lengthAt]), bytes.size() - c.lengthAt - 1) << c.text.constData();
        if (f.ForcingType() == cLmForcing::ChangePlus) {
            // The trigger's own length, 126, covers bytes 2 to 127 and so ends right before the
            // parameter length at 128.
            EXPECT_EQ(bytes[1], 2 * 62 + 2);
        }
    }
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(Files, ASaveThatDoesNotFitLeavesTheOlderFileAndGivesTheReason)
{
    const QString folder = path(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    cFreqSets set;
    set.setName(QStringLiteral("drive"));
    set.FreqSet(1).Add({10, 20});
    const cLmForcing forcing = sample();
    struct Case {
        const char* name;
        // The two classes report a failed save differently, one by a return value and an error
        // text, the other by an exception. The functions below bring both to one string so that a
        // single loop can check them.
        std::function<QString(const QString&)> save;   // the reason it failed, "saved" if it did not
    };
    const Case cases[] = {
        {"frequency set", [&](const QString& file) {
             QString error;
             return set.Save(file, &error) ? QStringLiteral("saved") : error;
         }},
        {"layer-message forcing", [&](const QString& file) {
             try {
                 forcing.Save(file);
             } catch (const std::exception& error) {
                 return QString::fromUtf8(error.what());
             }
             return QStringLiteral("saved");
         }},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> result = testsupport::onSmallDisk(folder, 16 * 1024, [&] {
            // The older file is written while there is still room; only then is the disk filled,
            // so that the save is the step that fails.
            const QString file = folder + QStringLiteral("/older.xml");
            write(file, "<older/>");
            if (!testsupport::fillUp(folder))
                return std::string("setup failed");
            const QString reason = c.save(file);
            testsupport::emptyFiller(folder);
            // The reason, the old content and the folder's listing in one string, since that is
            // what the function hands back. The filler is emptied before the listing is taken.
            return reason.toStdString() + "|" + readAll(file).toStdString() + "|"
                   + QDir(folder).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
        });
        // No result means that the small disk could not be made; the skip leaves the whole test,
        // the second case included.
        if (!result)
            GTEST_SKIP() << "no mount namespace to make a small file system in";
        EXPECT_THAT(*result, ::testing::HasSubstr("No space left on device")) << c.name;
        // The listing must be older.xml alone: a further name, such as a partly written file left
        // behind, would stand beside it and break the match.
        EXPECT_THAT(*result, ::testing::EndsWith("|<older/>|older.xml")) << c.name;
    }
}

} // namespace
} // namespace controltest
