/*
 * Checks the shared file helpers: listing a folder by suffix, judging file names, building and
 * reading XML documents, looking up default window sizes, and naming and playing marker sounds.
 * Most tests work on real files in a temporary folder that goes away with the test. The marker
 * sound tests also point XDG_CACHE_HOME into that folder, because sound paths are derived from the
 * user's cache. The playback test is compiled only with HALVEX_MARKER_SOUND_TESTS and swaps the
 * program-wide sound sink for one that logs its calls.
 */
#include "FctStdFiles.h"
#include "EnvironmentGuard.h"
#include "FctStdWindowSizes.h"
#ifdef HALVEX_MARKER_SOUND_TESTS
#include "MarkerSound.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

using FctStd::ListedFile;

namespace {

// Creates or overwrites the file; the folder must already exist. A failed open ends this helper
// but not the calling test.
void Touch(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Uses EXPECT_TRUE because the ASSERT_ macros cannot be used in a function that returns a value.
// If the open fails, the result is empty and the caller's comparison fails as well.
QByteArray Read(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(ListFileNames, ListsOrdinaryFilesWithOnlyTheirFinalSuffixRemoved)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // Three of these must be left out: b.txt has another suffix, .hidden.xml is hidden, and "xml"
    // has no dot before its suffix. night.XML must be found, as the suffix is compared without
    // regard to case.
    for (const char* name : {"Day.1.xml", "night.XML", "b.txt", ".hidden.xml", "xml", "Alpha.xml"})
        Touch(dir.filePath(QLatin1String(name)));
    // The folder and the dangling link below both carry the right suffix but are not ordinary
    // files.
    dir.mkdir(QStringLiteral("folder.xml"));
    QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("broken.xml")));

    std::optional<QStringList> names;
    EXPECT_EQ(FctStd::ListFileNames(tmp.path(), QStringLiteral(".xml"), names), 0);
    ASSERT_TRUE(names);
    // Only the last suffix goes, so "Day.1.xml" becomes "Day.1".
    EXPECT_EQ(*names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Day.1"), QStringLiteral("night")}));

    // Each name stays linked to its real file.
    const auto files = FctStd::ListFiles(tmp.path(), QStringLiteral(".xml"));
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 3);
    EXPECT_EQ((*files)[1], (ListedFile{QStringLiteral("Day.1"), dir.filePath(QStringLiteral("Day.1.xml"))}));
    // The path keeps the spelling on disk. Joining the name and ".xml" again would give night.xml,
    // which is another file where case matters.
    EXPECT_EQ((*files)[2].Path, dir.filePath(QStringLiteral("night.XML")));
}

// The return value is 0 for an empty folder and for a missing one alike, so the optional is what
// tells them apart: an empty list means the folder was read, an untouched optional that it was
// not.
TEST(ListFileNames, AnEmptyFolderGivesAnEmptyListAndAMissingOneLeavesNamesAlone)
{
    QTemporaryDir tmp;
    std::optional<QStringList> names;
    EXPECT_EQ(FctStd::ListFileNames(tmp.path(), QStringLiteral(".xml"), names), 0);
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->isEmpty());

    for (const QString& folder : {tmp.filePath(QStringLiteral("missing")), QString()}) {
        std::optional<QStringList> untouched;
        EXPECT_EQ(FctStd::ListFileNames(folder, QStringLiteral(".xml"), untouched), 0);
        EXPECT_FALSE(untouched);
        // A list the caller already holds must survive a failed listing rather than be cleared.
        std::optional<QStringList> preset = QStringList{QStringLiteral("kept")};
        FctStd::ListFileNames(folder, QStringLiteral(".xml"), preset);
        EXPECT_EQ(preset, QStringList{QStringLiteral("kept")});
    }

    // A folder written with backslashes is found too.
    QDir(tmp.path()).mkpath(QStringLiteral("a/TraceConfig"));
    Touch(tmp.filePath(QStringLiteral("a/TraceConfig/Day.xml")));
    QString backslashed = tmp.path() + QStringLiteral("\\a\\TraceConfig");
    // names still holds the empty list from the first call, so finding "Day" shows that a
    // successful listing replaces the old content.
    FctStd::ListFileNames(backslashed, QStringLiteral(".xml"), names);
    EXPECT_EQ(names, QStringList{QStringLiteral("Day")});
}

// Two dots in a row are refused anywhere, even in the harmless-looking "a..b", while single dots
// are accepted. Both separators, the colon of a drive letter and control characters such as tab
// and 0x7F are refused too, as is an empty name.
TEST(IsSafeFileName, RefusesNamesThatCouldLeaveTheirFolder)
{
    struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"Day", true}, {"Day.1", true}, {"nuit d'été", true}, {"", false}, {"..", false}, {"a..b", false},
        {"../x", false}, {"a/b", false}, {"a\\b", false}, {"C:x", false}, {"a\tb", false}, {"a\x7f", false},
    };
    // The names are decoded as UTF-8 so that the accented one arrives as real letters.
    for (const auto& c : cases)
        EXPECT_EQ(FctStd::IsSafeFileName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

TEST(XmlDocument, WritesTheNodesExactlyAsBuiltWithAttributesInOrder)
{
    // Such a document keeps white space, so its layout comes from the text nodes appended below
    // and not from an automatic indent.
    XmlDocument doc = FctStd::NewXmlDocument();
    EXPECT_TRUE(doc.PreserveWhiteSpace());
    XmlDocument::AppendProcessingInstruction(doc.dom(), QStringLiteral("xml"), QStringLiteral("version='1.0'"));
    XmlDocument::AppendComment(doc.dom(), QStringLiteral("xml file used to store trace configuration."));
    pugi::xml_node root = XmlDocument::AppendElement(doc.dom(), QStringLiteral("UserParam"));
    XmlDocument::SetAttribute(root, QStringLiteral("version"), QStringLiteral("0.0.0"));
    // A null string must still write the attribute, as Name="", rather than leave it out.
    XmlDocument::SetAttribute(root, QStringLiteral("Name"), QString());
    XmlDocument::SetAttribute(root, QStringLiteral("ID"), QStringLiteral("2"));
    XmlDocument::SetAttribute(root, QStringLiteral("version"), QStringLiteral("0.0.1")); // keeps its place
    // These white space texts are the line breaks and tabs of the saved file: one tab leads to
    // AID, two lead to TYPE, and the last ones precede the closing tags.
    XmlDocument::AppendText(root, QStringLiteral("\r\n\t"));
    pugi::xml_node aid = XmlDocument::AppendElement(root, QStringLiteral("AID"));
    XmlDocument::SetAttribute(aid, QStringLiteral("Name"), QStringLiteral("2G5 \"<&>\" é"));
    XmlDocument::SetAttribute(aid, QStringLiteral("ID"), QStringLiteral("2"));
    XmlDocument::AppendText(aid, QStringLiteral("\r\n\t\t"));
    pugi::xml_node type = XmlDocument::AppendElement(aid, QStringLiteral("TYPE"));
    XmlDocument::SetAttribute(type, QStringLiteral("Name"), QStringLiteral("0x07 - Radio link"));
    XmlDocument::SetAttribute(type, QStringLiteral("ID"), QStringLiteral("7"));
    XmlDocument::SetAttribute(type, QStringLiteral("BITMAP"), QStringLiteral("0000000F"));
    XmlDocument::AppendText(aid, QStringLiteral("\r\n\t"));
    XmlDocument::AppendText(root, QStringLiteral("\r\n"));

    // The line ends after the declaration, the comment and the root element have no text node
    // behind them; saving adds them. In attribute values the quote, < and & are escaped while >
    // stays as it is, and é is written as the UTF-8 bytes C3 A9. An element without children
    // closes itself.
    const std::string expected =
        "<?xml version='1.0'?>\r\n"
        "<!--xml file used to store trace configuration.-->\r\n"
        "<UserParam version=\"0.0.1\" Name=\"\" ID=\"2\">\r\n"
        "\t<AID Name=\"2G5 &quot;&lt;&amp;>&quot; \xC3\xA9\" ID=\"2\">\r\n"
        "\t\t<TYPE Name=\"0x07 - Radio link\" ID=\"7\" BITMAP=\"0000000F\"/>\r\n"
        "\t</AID>\r\n"
        "</UserParam>\r\n";
    EXPECT_EQ(doc.SaveToString(), expected);

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Day.xml"));
    QString error;
    ASSERT_TRUE(doc.Save(path, &error)) << error.toStdString();
    // The file must match the in-memory text byte for byte, including CR LF line ends.
    EXPECT_EQ(Read(path).toStdString(), expected);

    // Read back: the same nodes and attributes in the same order.
    XmlDocument copy = FctStd::NewXmlDocument();
    // Fatal on failure, because the checks below walk the nodes of the loaded copy.
    ASSERT_TRUE(copy.Load(path)) << copy.ParseErrorReason().toStdString();
    const pugi::xml_node readAid = copy.DocumentElement().child("AID");
    QStringList order;
    for (pugi::xml_attribute a : readAid.child("TYPE").attributes())
        order.append(QString::fromUtf8(a.name()));
    EXPECT_EQ(order, (QStringList{QStringLiteral("Name"), QStringLiteral("ID"), QStringLiteral("BITMAP")}));
    EXPECT_EQ(QString::fromUtf8(copy.DocumentElement().first_child().value()), QStringLiteral("\n\t")); // line ends read as LF
    // The escaped characters come back as the original text, so a value survives saving and
    // loading unchanged.
    EXPECT_EQ(XmlDocument::Attribute(readAid, QStringLiteral("Name")), QStringLiteral("2G5 \"<&>\" é"));
    EXPECT_EQ(XmlDocument::Attribute(readAid.child("TYPE"), QStringLiteral("BITMAP")), QStringLiteral("0000000F"));
    EXPECT_FALSE(XmlDocument::HasAttribute(readAid, QStringLiteral("BITMAP")));

    // The target folder does not exist, so the save must return false and fill in a reason.
    EXPECT_FALSE(doc.Save(tmp.filePath(QStringLiteral("missing/Day.xml")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The root has three children when white space is kept, namely a text, the element and another
// text, and just the element when it is dropped. Dropping is what a plain XmlDocument does;
// NewXmlDocument turns keeping on.
TEST(XmlDocument, WhiteSpaceTextIsKeptOnlyWhenAskedFor)
{
    const QByteArray text = "<r>\r\n\t<a ID=\"1\"/>\r\n</r>";
    XmlDocument kept = FctStd::NewXmlDocument();
    ASSERT_TRUE(kept.LoadText(text));
    XmlDocument dropped;
    ASSERT_TRUE(dropped.LoadText(text));
    const auto count = [](const XmlDocument& d) { return std::distance(d.DocumentElement().begin(), d.DocumentElement().end()); };
    EXPECT_EQ(count(kept), 3);
    EXPECT_EQ(count(dropped), 1);
    EXPECT_EQ(XmlDocument::LocalName(dropped.DocumentElement().first_child()), QStringLiteral("a"));

    // pugixml does not interpret namespaces and reports "q:UserParam" as the name, so LocalName
    // has to cut off the prefix.
    XmlDocument prefixed;
    ASSERT_TRUE(prefixed.LoadText("<q:UserParam xmlns:q=\"urn:x\"><q:AID ID=\"2\"/></q:UserParam>"));
    EXPECT_EQ(XmlDocument::LocalName(prefixed.DocumentElement()), QStringLiteral("UserParam"));
    EXPECT_EQ(XmlDocument::LocalName(prefixed.DocumentElement().first_child()), QStringLiteral("AID"));
}

TEST(XmlDocument, NeverResolvesExternalEntitiesOrDtds)
{
    QTemporaryDir tmp;
    const QString secret = tmp.filePath(QStringLiteral("secret.txt"));
    // The file really exists and is readable, so a parser that followed the entity would bring its
    // text into the document.
    Touch(secret, "SECRET");
    const QString path = tmp.filePath(QStringLiteral("evil.xml"));
    Touch(path, QStringLiteral(
                    "<?xml version=\"1.0\"?>\n"
                    "<!DOCTYPE UserParam SYSTEM \"http://127.0.0.1:9/evil.dtd\" [\n"
                    "  <!ENTITY xxe SYSTEM \"file://%1\">\n"
                    "  <!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                    "  <!ENTITY % remote SYSTEM \"http://127.0.0.1:9/x\"> %remote;\n"
                    "]>\n"
                    "<UserParam ID=\"&xxe;\"><AID ID=\"2\">&xxe;&lol2;&amp;&#65;</AID></UserParam>\n")
                    .arg(secret)
                    .toUtf8());
    // Both white space modes are tried, since each loads with its own setting.
    for (bool preserve : {true, false}) {
        XmlDocument doc;
        doc.setPreserveWhiteSpace(preserve);
        ASSERT_TRUE(doc.Load(path)) << doc.ParseErrorReason().toStdString();
        const pugi::xml_node root = doc.DocumentElement();
        EXPECT_EQ(XmlDocument::LocalName(root), QStringLiteral("UserParam"));
        // The reference stays in the value as literal text.
        EXPECT_EQ(XmlDocument::Attribute(root, QStringLiteral("ID")), QStringLiteral("&xxe;"));
        // Only the predefined and numeric references are replaced; nothing is read from outside.
        EXPECT_EQ(QString::fromUtf8(root.child("AID").text().get()), QStringLiteral("&xxe;&lol2;&A"));
        // Saving must not resolve the reference either.
        EXPECT_EQ(doc.SaveToString().find("SECRET"), std::string::npos);
    }
}

// A FIFO in a parameter file's place is refused before anything waits on it (a FIFO without a
// writer held the load, and the program, for good).
TEST(XmlDocument, AFileThatCannotBeLoadedGivesAReason)
{
    QTemporaryDir tmp;
    enum Kind { File, Missing, Fifo, Folder };
    // inReason is looked for as a part of the message, without regard to case. In broken.xml the
    // unquoted attribute value is on the third line, which the message has to name. The content of
    // binary.xml is given with its length because it begins with a zero byte, where a plain C
    // string would end.
    struct {
        const char* name;
        QByteArray content;
        const char* inReason;
        Kind kind = File;
    } cases[] = {
        {"broken.xml", "<UserParam>\n  <AID ID=\"2\">\n  <TYPE ID=7/>\n</UserParam>", "line 3"},
        {"unclosed.xml", "<UserParam><AID>", "line 1"},
        {"empty.xml", "", "No document element"},
        {"binary.xml", QByteArray("\x00\xff\xfe<", 4), "line"},
        {"missing.xml", {}, "cannot be opened (No such file or directory)", Missing},
        {"fifo.xml", {}, "cannot be opened (Not a regular file)", Fifo},
        {"folder.xml", {}, "cannot be opened (Is a directory)", Folder},
    };
    for (const auto& c : cases) {
        const QString path = tmp.filePath(QLatin1String(c.name));
        // Only the File kind has content to write; for Missing nothing is created, so the path
        // leads nowhere.
        if (c.kind == File) {
            Touch(path, c.content);
        } else if (c.kind == Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (c.kind == Folder) {
            ASSERT_TRUE(QDir().mkdir(path));
        }
        XmlDocument doc = FctStd::NewXmlDocument();
        EXPECT_FALSE(doc.Load(path)) << c.name;
        EXPECT_TRUE(doc.ParseErrorReason().contains(QLatin1String(c.inReason), Qt::CaseInsensitive))
            << c.name << ": " << doc.ParseErrorReason().toStdString();
        EXPECT_FALSE(doc.DocumentElement()); // nothing half-read is left
    }
}

TEST(DefaultWindowSizes, TheTableHoldsTheReportWindowsWithoutRegardToCase)
{
    FctStd::RegisterDefaultWindowSizes();
    // Repeating the registration must leave the table as it was.
    FctStd::RegisterDefaultWindowSizes(); // filled once
    struct {
        const char* window;
        std::int32_t width;
        std::int32_t height;
    } cases[] = {
        {"FrmAMR", 9150, 8115},         {"frmamr", 9150, 8115},      {"FrmScanWiFi", 7410, 4125},
        {"FrmDVBHL1", 3330, 4995},      {"FrmLS2G5RR", 3645, 5220},  {"FrmRL2G5Layer1Report", 10470, 2835},
        {"FrmSNDCP", 2475, 1200},
    };
    for (const auto& c : cases) {
        const auto size = FctStd::DefaultWindowSize(QLatin1String(c.window));
        // Fatal when absent, because the size is dereferenced on the next lines.
        ASSERT_TRUE(size) << c.window;
        EXPECT_EQ(size->DefaultWidth, c.width) << c.window;
        EXPECT_EQ(size->DefaultHeight, c.height) << c.window;
    }
    // A window without an entry gives an empty optional, not a size of zero.
    EXPECT_FALSE(FctStd::DefaultWindowSize(QStringLiteral("MDI")));
    EXPECT_FALSE(FctStd::DefaultWindowSize(QStringLiteral("FrmLM")));
}

// A marker's recording is named with at least three digits, in the "VocalMarker" folder of its
// trace, whichever separator the trace's folder is written with.
TEST(MarkerRecordingFile, TheNumberIsWrittenWithAtLeastThreeDigits)
{
    // The sign does not count as a digit, so -5 becomes "-005", and 1234 is not cut to three
    // digits. The folder is given with backslashes and comes out with forward slashes.
    const struct {
        std::int32_t number;
        const char* name;
    } cases[] = {{7, "Marker_007.vm2"}, {0, "Marker_000.vm2"}, {1234, "Marker_1234.vm2"}, {-5, "Marker_-005.vm2"}};
    for (const auto& c : cases)
        EXPECT_EQ(FctStd::MarkerRecordingFile(QStringLiteral("C:\\traces\\day1"), c.number).toStdString(),
                  std::string("C:/traces/day1/VocalMarker/") + c.name);
}

// A marker's sound is named after the number and the very recording it is made from: a trace
// folder renamed and a new one put at its path, with a recording of its own, has sounds of
// other names; a marker without a recording has none.
TEST(MarkerSoundFile, TheSoundsNameStandsForTheRecordingItIsMadeFrom)
{
    QTemporaryDir tmp;
    // Without this the sound paths would lie in the real cache of whoever runs the test.
    const testsupport::EnvironmentGuard cache("XDG_CACHE_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("cache"))));
    const QString trace = tmp.filePath(QStringLiteral("drive"));
    ASSERT_TRUE(QDir().mkpath(trace + QStringLiteral("/VocalMarker")));
    // No recording exists yet, and the name depends on one, so the answer is empty.
    EXPECT_EQ(FctStd::MarkerSoundFile(trace, 7), QString());
    for (const std::int32_t number : {7, 1234, -5})
        Touch(FctStd::MarkerRecordingFile(trace, number));
    const QString sound = FctStd::MarkerSoundFile(trace, 7);
    struct stat recording{};
    // The sound's name is computed from the number and this file information, so the test can
    // build the expected path itself from the same stat result.
    ASSERT_EQ(::stat(QFile::encodeName(FctStd::MarkerRecordingFile(trace, 7)).constData(), &recording), 0);
    EXPECT_EQ(sound, FctStd::MarkerSoundFolder(trace) + QLatin1Char('/') + FctStd::MarkerSoundName(7, recording));
    // The number is followed by 16 hex digits that stand for the recording.
    EXPECT_TRUE(QFileInfo(sound).fileName().contains(QRegularExpression(QStringLiteral("^Marker_007_[0-9a-f]{16}\\.wav$"))))
        << sound.toStdString();
    EXPECT_TRUE(QFileInfo(FctStd::MarkerSoundFile(trace, 1234)).fileName().startsWith(QStringLiteral("Marker_1234_")));
    EXPECT_TRUE(QFileInfo(FctStd::MarkerSoundFile(trace, -5)).fileName().startsWith(QStringLiteral("Marker_-005_")));
    EXPECT_EQ(FctStd::MarkerSoundFile(trace, 7), sound) << "the same recording, the same sound";

    // Renaming rather than deleting keeps the first recording in existence, so the one created
    // next at the same path is certain to be a different file with its own inode.
    ASSERT_TRUE(QDir().rename(trace, tmp.filePath(QStringLiteral("drive-1"))));
    ASSERT_TRUE(QDir().mkpath(trace + QStringLiteral("/VocalMarker")));
    Touch(FctStd::MarkerRecordingFile(trace, 7));
    const QString other = FctStd::MarkerSoundFile(trace, 7);
    // The folder follows from the trace path, which is the same again, so the difference lies in
    // the file name alone. A sound made from the old recording is therefore not taken for the new
    // one.
    EXPECT_EQ(QFileInfo(other).path(), QFileInfo(sound).path());
    EXPECT_NE(other, sound);
}

#ifdef HALVEX_MARKER_SOUND_TESTS
namespace {

// Stands in for the real player and writes down each call in order, so the test can compare the
// whole sequence without making a sound.
class SoundLog final : public markersound::SoundSink {
public:
    explicit SoundLog(std::vector<std::string>& log) : log_(log) {}
    void play(const QString& path) override { log_.push_back("play " + path.toStdString()); }
    void stop() override { log_.push_back("stop"); }

private:
    // Refers to a list owned by the test, which must outlive the sink.
    std::vector<std::string>& log_;
};

} // namespace

// The sounds of a trace folder's markers are in a folder of the user's cache named after the
// trace folder, however its path is written.
TEST(PlayMarkerSound, PlaysTheMarkersWaveFileInTheUsersCacheForATraceFolderGivenWithEitherSeparator)
{
    std::vector<std::string> log;
    // The sink is shared by the whole program, so it stays in effect until the end of the test
    // puts it back to null.
    markersound::setSink(std::make_unique<SoundLog>(log));
    QTemporaryDir tmp;
    const testsupport::EnvironmentGuard cache("XDG_CACHE_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("cache"))));
    const QString trace = tmp.filePath(QStringLiteral("drive"));
    QString windowsStyle = trace;
    windowsStyle.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString sounds = FctStd::MarkerSoundFolder(trace);
    // The sounds lie under the user's cache and not inside the trace folder itself.
    EXPECT_TRUE(sounds.startsWith(tmp.filePath(QStringLiteral("cache/Halvex4/VocalMarkers/")))) << sounds.toStdString();
    EXPECT_EQ(FctStd::MarkerSoundFolder(windowsStyle), sounds);
    // A trailing slash must not lead to a second folder for the same trace.
    EXPECT_EQ(FctStd::MarkerSoundFolder(trace + QStringLiteral("/")), sounds);
    EXPECT_NE(FctStd::MarkerSoundFolder(tmp.filePath(QStringLiteral("other"))), sounds);
    // Touch cannot create folders, so both have to be there before the files are made.
    ASSERT_TRUE(QDir().mkpath(sounds));
    ASSERT_TRUE(QDir().mkpath(trace + QStringLiteral("/VocalMarker")));
    for (const std::int32_t number : {7, 8})
        Touch(FctStd::MarkerRecordingFile(trace, number));
    const QString sound = FctStd::MarkerSoundFile(trace, 7);
    // Markers 7 and 8 both have a recording, but only 7 gets a sound file, which separates "not
    // made yet" from "no recording" below.
    Touch(sound);

    // The backslash path must find the very file that was named through the slash path.
    FctStd::PlayMarkerSound(windowsStyle, 7);
    FctStd::PlayMarkerSound(trace, 8);   // no sound made: nothing
    FctStd::PlayMarkerSound(trace, 9);   // no recording: nothing
    FctStd::StopMarkerSound();
    // Takes the logging sink away while the list it refers to still exists.
    markersound::setSink(nullptr);
    // Comparing the full log also shows that the calls for 8 and 9 did not reach the sink, not
    // even with a stop.
    EXPECT_EQ(log, (std::vector<std::string>{"play " + sound.toStdString(), "stop"}));
}
#endif
