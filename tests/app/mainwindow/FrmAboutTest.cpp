// The About box's texts from the program's version, the decoder and the connector's client.
#include "MainWindowFixture.h"

#include "FrmAbout.h"
#include "TextFit.h"

#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>

using namespace mainwindowtest;

namespace {

// Checks the text and layout of the About box by building it in two ways. One takes a version and
// a pair of functions, for the decoder text and for the component numbers, so a test can feed it
// chosen values; the other takes a connector and asks its real client. The version text is one
// string of eight lines joined by CR LF: program, protocol, decoder, then five components in fixed
// order, which the tests compare whole or split by index. The last test calls the static text
// helpers without a box.
class About : public MainWindowFixture {};

TEST_F(About, ShowsTheProgramsAndTheComponentsVersions)
{
    ensureGuiApp();
    ProgramVersion version = release();
    version.Minor = 5;
    version.Revision = 12;
    version.LegalCopyright = QStringLiteral("Copyright line");
    FrmAbout::ComponentVersions components;
    // Only two of the five entries are set; the other three must still get a line, reading "not
    // installed".
    components[FrmAbout::VornServer] = std::array<int, 4>{3, 1, 7, 20};
    components[FrmAbout::VornClient] = std::array<int, 4>{12, 10, 0, 4};
    FrmAbout about(version, {[] { return QStringLiteral("pexl 2.1"); }, [&] { return components; }}, nullptr);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Halvex 4"));
    EXPECT_EQ(about.LblVersion()->text(), QStringLiteral("V4.08.05.12 Release"));
    EXPECT_EQ(about.LblCopyright()->text(), QStringLiteral("Copyright line"));
    EXPECT_EQ(about.VersionText().toStdString(), "Halvex 4.08.05.12 Release\r\n"
                                                 "Protocol 4.08.05\r\n"
                                                 "Decoder version pexl 2.1\r\n"
                                                 "USB driver not installed\r\n"
                                                 "Vorn server 3.01.07.20\r\n"
                                                 "Vorn client 12.10.00.4\r\n"
                                                 "Zelo frame toolkit not installed\r\n"
                                                 "Zelo file toolkit not installed");
}

TEST_F(About, MissingDecoderReadsNotInstalledAndTheRealClientIsAsked)
{
    makeConnector();
    FrmAbout about(release(), *connector, nullptr);
    const QStringList lines = about.VersionText().split(QStringLiteral("\r\n"));
    // Stops the test here on a wrong count, since the lines below are read by index.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Halvex 4.08.00.2 Release"));
    EXPECT_EQ(lines[2], QStringLiteral("Decoder version not installed"));   // no libpexl.so beside the tests
    // Every component of this repository with its four numbers; the drivers' major and minor
    // are their library's newest version, V4.44.
    EXPECT_EQ(lines.mid(3).join(QStringLiteral("\r\n")).toStdString(), "USB driver 4.44.00.1\r\n"
                                                                        "Vorn server 1.00.00.1\r\n"
                                                                        "Vorn client 1.00.00.1\r\n"
                                                                        "Zelo frame toolkit 1.00.00.1\r\n"
                                                                        "Zelo file toolkit 1.00.00.1");
    // With the server closed, a newly built box must report all five components as not installed,
    // the client's own line included.
    server->close();
    FrmAbout lost(release(), *connector, nullptr);
    EXPECT_EQ(lost.VersionText().split(QStringLiteral("\r\n")).mid(3).join(QStringLiteral("\r\n")).toStdString(),
              "USB driver not installed\r\n"
              "Vorn server not installed\r\n"
              "Vorn client not installed\r\n"
              "Zelo frame toolkit not installed\r\n"
              "Zelo file toolkit not installed");
}

// The program's own copyright line is longer than the room left of "Close": it takes a second
// line and the box grows to hold it, both in the box's font; "Close" keeps its frame.
TEST_F(About, TheCopyrightLineAndCloseReadWholeInTheBoxsFont)
{
    ensureGuiApp();
    const ProgramVersion version = ProgramVersion::current();
    FrmAbout about(version, {[] { return QStringLiteral("pexl 2.1"); }, {}}, nullptr);
    // Shown before measuring, so that Qt has settled fonts and geometry.
    about.show();
    EXPECT_EQ(about.LblCopyright()->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), version.LegalCopyright);
    EXPECT_EQ(about.LblCopyright()->font().pointSizeF(), about.font().pointSizeF());
    EXPECT_EQ(about.SNBClose()->font().pointSizeF(), about.font().pointSizeF());
    EXPECT_FALSE(about.SNBClose()->isFlat());
    EXPECT_THAT(TextFit::Misfits(&about), ::testing::IsEmpty());
    // QRect::bottom() is y + height - 1, so the last row inside the box is height() - 1.
    EXPECT_LE(about.SNBClose()->geometry().bottom(), about.height() - 1);
    EXPECT_LT(about.LblCopyright()->geometry().right(), about.SNBClose()->x());
}

TEST(AboutTexts, DecoderBufferEndsAtItsZeroOrItsSize)
{
    // The letters after the zero would show up in the result if reading went past it.
    const char shortText[20] = {'v', '1', '.', '2', 0, 'x', 'x'};
    EXPECT_EQ(FrmAbout::BufferText(shortText, sizeof shortText), QStringLiteral("v1.2"));
    // No terminator here: only the size passed in ends the text, at 20 letters.
    char full[20];
    std::fill(std::begin(full), std::end(full), 'a');
    EXPECT_EQ(FrmAbout::BufferText(full, sizeof full), QString(20, QLatin1Char('a')));
    EXPECT_EQ(FrmAbout::Fmt2(8), QStringLiteral("08"));
    // Two digits are a minimum width; longer numbers are not cut.
    EXPECT_EQ(FrmAbout::Fmt2(123), QStringLiteral("123"));
}

} // namespace
