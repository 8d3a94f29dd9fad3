// The mapping file: its exact text, a file saved and read back, the files it refuses, and
// which element gives each marker its place.
#include "MappingFile.h"
#include "DiskFiller.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Line ends are CRLF here and in the expected texts, because the tests compare the written text
// exactly.
const char kHeader[] = "<?xml version='1.0'?>\r\n<!--xml file used to store QUELM mapping-->\r\n";

// Builds a file text around the given root attributes. The default inside is a lone line break,
// which is what the writer puts between the tags when there are no markers.
QByteArray mapping(const char* rootAttributes, const char* inside = "\r\n")
{
    return QByteArray(kHeader) + "<MAPPING " + rootAttributes + ">" + inside + "</MAPPING>\r\n";
}

TEST(MappingFileText, WritesTheDocumentInItsOrder)
{
    // The expected texts spell the version out as 2.1.0, so a change of kVersion fails this test
    // until they are changed too.
    MappingDocument document{MappingFile::kVersion, QStringLiteral("walk.zf2"), QStringLiteral("plan.png"), {}};
    EXPECT_EQ(MappingFile::Text(document),
              std::string(kHeader) + "<MAPPING version=\"2.1.0\" QzfFile=\"walk.zf2\" MapFile=\"plan.png\">\r\n</MAPPING>\r\n");
    // Each marker brings its own leading line break and tab, and the closing tag follows on a new
    // line. The -4 shows that coordinates may be negative.
    document.markers = {{QStringLiteral("Marker 1"), QStringLiteral("Numeric"), 15, 30},
                        {QStringLiteral("Marker 2"), QStringLiteral("Vocal"), -4, 1200}};
    EXPECT_EQ(MappingFile::Text(document),
              std::string(kHeader)
                  + "<MAPPING version=\"2.1.0\" QzfFile=\"walk.zf2\" MapFile=\"plan.png\">"
                    "\r\n\t<MARKER ID=\"Marker 1\" MarkerType=\"Numeric\" X=\"15\" Y=\"30\"/>"
                    "\r\n\t<MARKER ID=\"Marker 2\" MarkerType=\"Vocal\" X=\"-4\" Y=\"1200\"/>"
                    "\r\n</MAPPING>\r\n");
}

TEST(MappingFileText, ReadsBackWhatItSavedAndSavesItByteForByte)
{
    QTemporaryDir tmp;
    const QString first = tmp.filePath(QStringLiteral("first.qm2"));
    const QString second = tmp.filePath(QStringLiteral("second.qm2"));
    // The ampersand, the quotation marks and the accented letter must be escaped or encoded on
    // saving and restored on loading. Zero and negative coordinates must survive as well.
    const MappingDocument document{MappingFile::kVersion, QStringLiteral("walk & talk.zf2"), QStringLiteral("étage \"2\".png"),
                                   {{QStringLiteral("Marker 7"), QStringLiteral("Vocal"), 0, -15}}};
    ASSERT_TRUE(MappingFile::Save(first, document));
    const MappingFile::ReadResult read = MappingFile::Load(first);
    ASSERT_EQ(read.status, MappingFile::ReadResult::Read) << read.reason.toStdString();
    EXPECT_EQ(read.document.QzfFile, document.QzfFile);
    EXPECT_EQ(read.document.MapFile, document.MapFile);
    EXPECT_EQ(read.document.markers, document.markers);
    ASSERT_TRUE(MappingFile::Save(second, read.document));
    QFile a(first), b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Comparing the bytes of both files also catches differences in layout or escaping that the
    // field comparisons above cannot see.
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST(MappingFileText, RefusesWhatItCannotTrust)
{
    // Each text is refused for one reason, and the second member is only a part of the expected
    // message. The last two cases depend on version 2.1.0, under which a file name may hold no
    // path; version 1.0.0 accepts full paths, as FindsTheFilesByVersion shows.
    const struct {
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"<MAPPING version=\"2.1.0\"", "Error parsing"},
        {QByteArray("<!DOCTYPE MAPPING [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>")
             + mapping("version=\"2.1.0\" QzfFile=\"&x;\" MapFile=\"p.png\""),
         "document type"},
        {mapping("version=\"2.1.0\" MapFile=\"p.png\""), "the MAPPING element has no QzfFile attribute"},
        {mapping("version=\"2.1.0\" QzfFile=\"t.zf2\""), "the MAPPING element has no MapFile attribute"},
        {mapping("QzfFile=\"t.zf2\" MapFile=\"p.png\""), "the MAPPING element has no version attribute"},
        {mapping("version=\"2.1.0\" QzfFile=\"t.zf2\" MapFile=\"p.png\"", "\r\n\t<MARKER ID=\"Marker 1\" MarkerType=\"Numeric\" X=\"1\"/>\r\n"),
         "MARKER element 1 has no Y attribute"},
        {mapping("version=\"2.1.0\" QzfFile=\"t.zf2\" MapFile=\"p.png\"", "\r\n\t<MARKER ID=\"Marker 1\" MarkerType=\"Numeric\" X=\"1.5\" Y=\"2\"/>\r\n"),
         "not a whole number"},
        {mapping("version=\"2.1.0\" QzfFile=\"../../t.zf2\" MapFile=\"p.png\""), "is not the name of a file beside"},
        {mapping("version=\"2.1.0\" QzfFile=\"t.zf2\" MapFile=\"/etc/p.png\""), "is not the name of a file beside"},
    };
    for (const auto& c : cases) {
        const MappingFile::ReadResult read = MappingFile::Parse(c.text);
        EXPECT_EQ(read.status, MappingFile::ReadResult::Refused) << c.text.toStdString();
        EXPECT_TRUE(read.reason.contains(QString::fromLatin1(c.reason))) << read.reason.toStdString();
    }
    // A well-formed file with another root element gets a status of its own, so a caller can tell
    // a foreign file from a damaged mapping.
    EXPECT_EQ(MappingFile::Parse(QByteArray(kHeader) + "<PLAN/>").status, MappingFile::ReadResult::NotMapping);
}

TEST(MappingFileText, FindsTheFilesByVersion)
{
    // Version 1.0.0 stores full paths, so the folder passed below has no effect on the result.
    const MappingFile::ReadResult old = MappingFile::Parse(mapping("version=\"1.0.0\" QzfFile=\"/data/t.zf2\" MapFile=\"/data/p.png\""));
    ASSERT_EQ(old.status, MappingFile::ReadResult::Read);
    EXPECT_EQ(MappingFile::TracePath(old.document, QStringLiteral("/elsewhere")), "/data/t.zf2");
    EXPECT_EQ(MappingFile::PlanPath(old.document, QStringLiteral("/elsewhere")), "/data/p.png");
    // Version 2.1.0 stores bare names, which are joined to the folder passed in: t.zf2 with /maps
    // gives /maps/t.zf2.
    const MappingFile::ReadResult current = MappingFile::Parse(mapping("version=\"2.1.0\" QzfFile=\"t.zf2\" MapFile=\"p.png\""));
    ASSERT_EQ(current.status, MappingFile::ReadResult::Read);
    EXPECT_EQ(MappingFile::TracePath(current.document, QStringLiteral("/maps")), "/maps/t.zf2");
    EXPECT_EQ(MappingFile::PlanPath(current.document, QStringLiteral("/maps")), "/maps/p.png");
}

TEST(MappingFileText, GivesEachMarkerTheElementOfItsText)
{
    // Only the ID and X matter here; X tells which element a marker was given.
    auto m = [](const char* id, int x) { return MappingMarker{QString::fromLatin1(id), QStringLiteral("Numeric"), x, 0}; };
    const std::vector<QString> markers = {"Marker 1", "Marker 2", "Marker 2", "Marker 3"};
    // Marker 1 was not placed when the file was written: by position Marker 2 would take its place.
    const auto byId = MappingFile::Match(markers, {m("Marker 2", 20), m("Marker 2", 21), m("Marker 3", 30), m("Marker 9", 90)});
    // The result has one entry for each marker of the list, in that order, however many elements
    // the file holds.
    ASSERT_EQ(byId.size(), 4u);
    // An empty entry means that the marker has no element and so no place.
    EXPECT_FALSE(byId[0]);
    // Markers with the same text take the elements of that ID in file order, the first 20 and the
    // second 21. The element of Marker 9 goes to no one.
    EXPECT_EQ(byId[1]->X, 20);
    EXPECT_EQ(byId[2]->X, 21);
    EXPECT_EQ(byId[3]->X, 30);
    // No ID matches at all: by position, extra elements ignored.
    const auto byPosition = MappingFile::Match({"Marker 1", "Marker 2"}, {m("A", 1), m("B", 2), m("C", 3)});
    EXPECT_EQ(byPosition[0]->X, 1);
    EXPECT_EQ(byPosition[1]->X, 2);
}

TEST(MappingFileText, ASaveAgainOnAFullDiskLeavesTheSavedFileAndGivesTheReason)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    MappingDocument document{MappingFile::kVersion, QStringLiteral("walk.zf2"), QStringLiteral("plan.png"), {}};
    // The steps on the small disk report through one returned string, which the checks after the
    // call take apart.
    const std::optional<std::string> result = testsupport::onSmallDisk(folder, 16 * 1024, [&] {
        const QString path = folder + QStringLiteral("/floor.qm2");
        if (!MappingFile::Save(path, document))
            return std::string("first save failed");
        // Taken before markers are added, so it is the text that the failed save must leave on
        // disk.
        const std::string saved = MappingFile::Text(document);
        if (!testsupport::fillUp(folder))
            return std::string("setup failed");
        // A hundred markers lengthen the text by about 6 KB, so the second save needs more room
        // than the first.
        for (int i = 0; i < 100; ++i)
            document.markers.push_back({QStringLiteral("Marker %1").arg(i), QStringLiteral("Numeric"), i, i});
        QString error;
        const bool again = MappingFile::Save(path, document, &error);
        // Has to run before the folder is listed, because the list must show nothing but the
        // mapping file.
        testsupport::emptyFiller(folder);
        QFile file(path);
        const QByteArray onDisk = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
        // Four parts separated by bars: the outcome of the second save, its error, the state of
        // the older file and the files in the folder.
        return std::string(again ? "saved" : "not saved") + "|" + error.toStdString() + "|"
               + (onDisk.toStdString() == saved ? "older file whole" : "older file changed") + "|"
               + QDir(folder).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
    });
    // An empty result means the small disk could not be made, which skips the test instead of
    // failing it.
    if (!result)
        GTEST_SKIP() << "no mount namespace to make a small file system in";
    // A failed setup shows up here too: its message has no bar, so the whole of it is compared and
    // differs.
    EXPECT_EQ(result->substr(0, result->find('|')), "not saved") << *result;
    EXPECT_NE(result->find("No space left on device"), std::string::npos) << *result;
    // A temporary file left behind by the failed save would appear in the list beside floor.qm2.
    EXPECT_EQ(result->substr(result->find("|older")), "|older file whole|floor.qm2") << *result;
}

} // namespace
