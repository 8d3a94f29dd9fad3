// Trace-configuration files: saving the bitmaps the phone reported, loading a file into
// configuration commands, and the files that must not send anything.
#include "TraceTestSupport.h"

#include "AppError.h"
#include "ScriptedDialogs.h"
#include "cAIdDVBH.h"
#include "cDVBHTRC.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace tracetest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A file that cannot be opened gives an empty array, so a save that wrote nothing shows up as a
// failed comparison in the test.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of the saved layout around the given AID elements.
QByteArray userParam(const QByteArray& aids)
{
    return "<?xml version='1.0'?>\r\n<UserParam version=\"0.0.0\" Name=\"\" ID=\"2\">" + aids + "</UserParam>\r\n";
}

// Fixture for saving and loading: files live in a temporary directory, names announced by
// TraceConfigSaved collect in saved, and message boxes go to the scripted dialogs, where a test
// can count them.
class TraceConfigFile : public TraceFixture {
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        // QFile does not create directories, so every later write below TraceConfig depends on
        // this step.
        QDir(dir.path()).mkpath(QStringLiteral("TraceConfig"));
        // The context object bounds the connection: the lambda captures this, and the mobile
        // belongs to the base class and outlives the members here. Destroying context cuts the
        // connection before the mobile goes.
        QObject::connect(mobile.get(), &ClsMobile::TraceConfigSaved, &context,
                         [this](const QString& name) { saved.push_back(name.toStdString()); });
    }

    QString path(const QString& name) const { return dir.filePath(QStringLiteral("TraceConfig/") + name); }
    // Returns the full path, ready for LoadTraceConfig. The check is EXPECT_TRUE because the
    // ASSERT macros cannot be used in a function that returns a value. Opening with WriteOnly
    // truncates, so a test may reuse one name, and the QFile destructor flushes and closes the
    // file on return.
    QString write(const QString& name, const QByteArray& text) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }

    // Reports the bitmaps of the 2G/2.5G types 0, 1, 2, 7, 9 and of the DVB-H trace.
    void reportBitmaps(const std::array<std::uint32_t, 5>& bitmaps, std::uint32_t dvbh)
    {
        // The position in bitmaps follows this list, not the type number: the fourth value belongs
        // to type 7 and the fifth to type 9.
        const std::uint8_t types[] = {0, 1, 2, 7, 9};
        for (std::size_t i = 0; i < 5; ++i)
            trace().Decode(configFrame(2, types[i], 4, bitmaps[i]));
        mobile->AIdDVBH()->Trace()->Decode(configFrame(3, 7, 4, dvbh));
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // Declared after dialogs because it is built on a reference to it, and therefore also
    // destroyed before it.
    ScopedDialogService dialogService{dialogs};
    QObject context;
    std::vector<std::string> saved;
};

TEST_F(TraceConfigFile, SavesTheReportedBitmapsInTheirNodeSequence)
{
    // The values cover a bitmap of 0, which is still written in full, and one with bit 31 set,
    // which must come out as 80000001 and not as a negative number.
    reportBitmaps({0x1F, 0, 0x3FF, 0x80000001u, 0x07}, 1);
    mobile->SaveTraceConfig(path(QStringLiteral("Day.xml")));
    // The comparison is byte for byte, so the line ends, the tabs and the digit counts (eight for
    // 2G5, two for DVB-H) all belong to the expected layout.
    EXPECT_EQ(contents(path(QStringLiteral("Day.xml"))).toStdString(),
              "<?xml version='1.0'?>\r\n"
              "<!--xml file used to store trace configuration.-->\r\n"
              "<UserParam version=\"0.0.0\" Name=\"\" ID=\"2\">\r\n"
              "\t<AID Name=\"2G5\" ID=\"2\">\r\n"
              "\t\t<TYPE Name=\"0x00 - Layer message\" ID=\"0\" BITMAP=\"0000001F\"/>\r\n"
              "\t\t<TYPE Name=\"0x01 - QOS\" ID=\"1\" BITMAP=\"00000000\"/>\r\n"
              "\t\t<TYPE Name=\"0x02 - Layer state\" ID=\"2\" BITMAP=\"000003FF\"/>\r\n"
              "\t\t<TYPE Name=\"0x07 - Radio link\" ID=\"7\" BITMAP=\"80000001\"/>\r\n"
              "\t\t<TYPE Name=\"0x09 - Location\" ID=\"9\" BITMAP=\"00000007\"/>\r\n"
              "\t</AID>\r\n"
              "<AID Name=\"DVB-H\" ID=\"3\">\r\n"
              "\t\t<TYPE Name=\"0x07 - Radio link\" ID=\"7\" BITMAP=\"01\"/>\r\n"
              "\t</AID>\r\n"
              "</UserParam>\r\n");
    // The announced name is the bare file name, without directory or extension.
    EXPECT_THAT(saved, ElementsAre("Day"));
    EXPECT_THAT(sink.take(), IsEmpty());
}

TEST_F(TraceConfigFile, ADvbhBitmapAboveOneByteKeepsItsDigits)
{
    // 0x1FF needs three digits. Two is only the minimum width for DVB-H, so the value must not be
    // cut to FF.
    reportBitmaps({0, 0, 0, 0, 0}, 0x1FF);
    mobile->SaveTraceConfig(path(QStringLiteral("Wide.xml")));
    EXPECT_TRUE(contents(path(QStringLiteral("Wide.xml"))).contains("ID=\"7\" BITMAP=\"1FF\""));
}

TEST_F(TraceConfigFile, AFileThatCannotBeWrittenIsAnErrorAndNotAnnounced)
{
    // The directory "missing" is never created, so the file cannot be opened for writing.
    EXPECT_THROW(mobile->SaveTraceConfig(dir.filePath(QStringLiteral("missing/Day.xml"))), AppError);
    EXPECT_THAT(saved, IsEmpty());
}

TEST_F(TraceConfigFile, ASavedFileLoadsBackAsOneCommandPerTypeInFileOrder)
{
    reportBitmaps({0x1F, 0x0F, 0x3FF, 0xFFFFFFFFu, 0}, 1);
    mobile->SaveTraceConfig(path(QStringLiteral("Day.xml")));
    EXPECT_TRUE(mobile->LoadTraceConfig(path(QStringLiteral("Day.xml"))));
    // Every entry is sent although the phone has just reported the same bitmaps, and a bitmap of 0
    // is sent too. The two-digit 01 of DVB-H is widened to 00000001.
    EXPECT_THAT(sink.take(), ElementsAre("2 0 31 0 0000001F", "2 1 31 0 0000000F", "2 2 31 0 000003FF",
                                         "2 7 31 0 FFFFFFFF", "2 9 31 0 00000000", "3 7 31 0 00000001"));
    EXPECT_THAT(dialogs.messageBoxes(), IsEmpty());
}

TEST_F(TraceConfigFile, LoadsHandWrittenFilesByIdAndBitmapOnly)
{
    // Other names, an element in between, blanks around numbers, lower-case digits.
    const QString file = write(QStringLiteral("Hand.xml"), userParam(
        "<Other ID=\"2\"><TYPE ID=\"0\" BITMAP=\"1\"/></Other>"
        "<AID ID=\"2\"><Comment/><TYPE ID=\"7\" BITMAP=\"0000000F\"/><TYPE ID=\" 2 \" BITMAP=\"ff\"/></AID>"
        "<AID Name=\"x\" ID=\"3\"><TYPE ID=\"7\" BITMAP=\"01\"/></AID>"));
    EXPECT_TRUE(mobile->LoadTraceConfig(file));
    // Type 7 comes before type 2 because the file lists them so; the loader does not sort. The
    // TYPE inside Other is ignored even though its ID is 2.
    EXPECT_THAT(sink.take(), ElementsAre("2 7 31 0 0000000F", "2 2 31 0 000000FF", "3 7 31 0 00000001"));
}

TEST_F(TraceConfigFile, EntriesOtherThanTheTraceTypesOrWithoutTheirAttributesAreSkipped)
{
    // In turn: two types that are not trace types, a TYPE without ID, one without BITMAP, the
    // single valid entry, an AID without ID, a type unknown to AID 3, and an unknown AID. Skipping
    // them is no error, so the load still returns true.
    const QString file = write(QStringLiteral("Odd.xml"), userParam(
        "<AID ID=\"2\"><TYPE ID=\"3\" BITMAP=\"7FF\"/><TYPE ID=\"4\" BITMAP=\"1\"/><TYPE BITMAP=\"1\"/>"
        "<TYPE ID=\"1\"/><TYPE ID=\"1\" BITMAP=\"3\"/></AID>"
        "<AID><TYPE ID=\"7\" BITMAP=\"1\"/></AID>"
        "<AID ID=\"3\"><TYPE ID=\"4\" BITMAP=\"1\"/></AID>"
        "<AID ID=\"5\"><TYPE ID=\"7\" BITMAP=\"1\"/></AID>"));
    EXPECT_TRUE(mobile->LoadTraceConfig(file));
    EXPECT_THAT(sink.take(), ElementsAre("2 1 31 0 00000003"));
}

TEST_F(TraceConfigFile, AParseErrorShowsItsReasonAndSendsNothing)
{
    // The mismatched end tag comes after a complete, valid entry, so a loader that sent commands
    // while reading would already have sent one for type 7.
    const QString broken = write(QStringLiteral("Broken.xml"),
                                 userParam("<AID ID=\"2\"><TYPE ID=\"7\" BITMAP=\"1\"/></AID>").replace("</UserParam>", "</User>"));
    const QString files[] = {broken, path(QStringLiteral("Missing.xml"))};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(mobile->LoadTraceConfig(files[i]));
        // Boxes accumulate over the passes, hence i + 1. The check is fatal because the next line
        // indexes the list.
        ASSERT_EQ(dialogs.messageBoxes().size(), i + 1);
        const MessageBoxRequest& box = dialogs.messageBoxes()[i];
        EXPECT_TRUE(box.prompt.startsWith(QStringLiteral("You have error "))) << box.prompt.toStdString();
        // The prompt must be longer than its fixed start, which shows that a reason follows
        // without tying the test to the parser's wording.
        EXPECT_GT(box.prompt.size(), QStringLiteral("You have error ").size());
        EXPECT_EQ(box.style, MsgBoxStyle::OkOnly);
    }
    EXPECT_THAT(sink.take(), IsEmpty());
}

TEST_F(TraceConfigFile, AValueThatIsNotANumberAnywhereRefusesTheFileAndSendsNothing)
{
    // U+0663 is a decimal digit of another script: the digit test must not pass it. The last
    // was found by the fuzz target behind the entries of a saved file.
    const QByteArray bad[] = {"<TYPE ID=\"x\" BITMAP=\"1\"/>", "<TYPE ID=\"2\" BITMAP=\"G1\"/>",
                              "<TYPE ID=\"2\" BITMAP=\"123456789\"/>", "<TYPE ID=\"2\" BITMAP=\"\"/>",
                              "<TYPE ID=\"2\" BITMAP=\"0x1F\"/>", "<TYPE ID=\"2\" BITMAP=\"\xD9\xA3\"/>",
                              "<TYPE ID=\"1\" BITMAP=\"zz\"/>",
                              "<TYPE ID=\"1\" BITMAP=\"0000000Y\"/>"};
    for (const QByteArray& entry : bad) {
        // The bad entry stands between two valid ones. An empty sink therefore proves that the
        // whole file is checked before the first command leaves.
        const QString file = write(QStringLiteral("Bad.xml"),
                                   userParam("<AID ID=\"2\"><TYPE ID=\"0\" BITMAP=\"00FF\"/>" + entry + "<TYPE ID=\"2\" BITMAP=\"0001\"/></AID>"));
        // A try block replaces EXPECT_THROW so that the error's code can be compared as well.
        try {
            mobile->LoadTraceConfig(file);
            ADD_FAILURE() << entry.toStdString() << " loaded";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), 13) << entry.toStdString();
        }
        EXPECT_THAT(sink.take(), IsEmpty()) << entry.toStdString();
    }
}

} // namespace
