// Recording a live connection and keeping or deleting the recording afterwards.
#include "LinkTestSupport.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>

namespace connectorRecordingTest {

using namespace linktest;
using ::testing::ElementsAre;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a comparison means
// something only if the expected contents are not empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Recording : public LinkFixture {
protected:
    // A live session that has ended, its recording finished by the server.
    QString recordedSession()
    {
        TestPhone& phone = connectPhone();
        learnPhone(phone, phoneDeclares());
        // The recording is complete only after the port has closed, and RecordingFile() still
        // names it then. The events so far are dropped, so a test sees only those of its own
        // EndRecord calls.
        connector->Disconnect(imei(1), 2);
        settle();
        takeEvents();
        const QString recording = connector->RecordingFile();
        EXPECT_TRUE(QFile::exists(recording));
        return recording;
    }
};

TEST_F(Recording, AKeptRecordingMovesUnderTheChosenNameOnce)
{
    const QString recording = recordedSession();
    const QByteArray recorded = contents(recording);
    // Guards the comparison below: an empty recording would equal a target that could not be read.
    ASSERT_FALSE(recorded.isEmpty());
    // The chosen name is already taken, so keeping has to replace the older file and not fail on
    // it.
    const QString target = MakeFile(QStringLiteral("session.zf2"), "an older file of that name");

    EXPECT_TRUE(connector->EndRecord(true, target));
    EXPECT_THAT(takeEvents(), ElementsAre("Recording 1"));
    EXPECT_EQ(contents(target), recorded);
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_TRUE(connector->RecordingFile().isEmpty());

    // The main window may ask again (the server reported the end twice): nothing is touched.
    EXPECT_TRUE(connector->EndRecord(true, target));
    // Even a call that declines must leave the kept file alone: the connector no longer names a
    // recording, so there is nothing to delete.
    EXPECT_TRUE(connector->EndRecord(false, QString()));
    EXPECT_EQ(contents(target), recorded);
    EXPECT_THAT(takeEvents(), ElementsAre("Recording 1", "Recording 1"));
}

TEST_F(Recording, AFailedKeepLeavesTheRecordingWhereItWas)
{
    const QString recording = recordedSession();
    const QByteArray recorded = contents(recording);
    const QString other = MakeFile(QStringLiteral("other.zf2"), "unrelated");

    // Three targets that cannot work: a folder that does not exist, an empty name, and a name that
    // belongs to a folder.
    for (const QString& bad : {TempPath(QStringLiteral("no folder/session.zf2")), QString(), MakeFolder(QStringLiteral("a folder"))}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(connector->EndRecord(true, bad));
        // The connector must go on naming the recording after a failure, or the successful attempt
        // at the end would have nothing to move.
        EXPECT_EQ(connector->RecordingFile(), recording);
        EXPECT_EQ(contents(recording), recorded);
    }
    EXPECT_EQ(contents(other), "unrelated");

    const QString target = TempPath(QStringLiteral("kept.zf2"));
    EXPECT_TRUE(connector->EndRecord(true, target));
    EXPECT_EQ(contents(target), recorded);
}

TEST_F(Recording, ADeclinedRecordingIsDeleted)
{
    const QString recording = recordedSession();
    EXPECT_TRUE(connector->EndRecord(false, QString()));
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_TRUE(connector->RecordingFile().isEmpty());
}

TEST_F(Recording, WithoutARecordingNothingIsTouched)
{
    makeConnector();
    const QString target = MakeFile(QStringLiteral("session.zf2"), "keep me");
    // With no recording to move, the call still succeeds and raises its event, but it must not
    // clear the existing target as a real move would.
    EXPECT_TRUE(connector->EndRecord(true, target));
    EXPECT_THAT(takeEvents(), ElementsAre("Recording 1"));
    EXPECT_EQ(contents(target), "keep me");

    // A trace file is not recorded.
    openTrace(writeTrace(QStringLiteral("t.zf2"), {{0, frame(2, 2, 0, 3, {0, 0, 0, 1, 2})}}));
    // A live connection raises "Recording 0" before Connected. Its absence here shows that no
    // recorder was started.
    EXPECT_THAT(takeEvents(), ElementsAre("Connected " + imei(9).toStdString() + " 2"));
    EXPECT_TRUE(connector->RecordingFile().isEmpty());
    EXPECT_TRUE(connector->ConnectedZelo()->Virtual());
    EXPECT_EQ(connector->logger().count(), 0) << "no capabilities request goes to a trace file";
}

TEST_F(Recording, ARecorderThatCannotStartIsReportedAndNotShownAsRecording)
{
    // The record folder cannot be made: a file stands where it would be.
    MakeFile(QStringLiteral("records"), "in the way");
    TestPhone& phone = plugPhone();
    makeConnector();
    connector->Connect(2, imei(1), 1);
    settle();
    const std::vector<std::string> events = takeEvents();
    // Exactly two events: the warning takes the place of "Recording 0", and the connection goes on
    // in spite of it.
    ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], "Warning The recording cannot be started: cannot use the record folder " + TempPath(QStringLiteral("records")).toStdString()
                             + ": Not a directory");
    EXPECT_EQ(events[1], "Connected " + imei(1).toStdString() + " 2");
    EXPECT_TRUE(connector->RecordingFile().isEmpty());
    // The capabilities are requested all the same.
    ASSERT_FALSE(phone.takeSent().empty());
}

TEST_F(Recording, TheServersWordThatARecordingStoppedEndsItAndReachesTheUser)
{
    connectPhone();
    const std::int32_t port = connector->ConnectedZelo()->portHandle(2);
    const QString recording = connector->RecordingFile();
    struct Case {
        const char* name;
        std::int32_t type;
        std::int32_t port;
        std::vector<std::string> events;
    };
    const std::string why = "cannot write \"rec.zf2\": No space left on device";
    // The order matters: the first two cases must leave the recording running, since the last one
    // expects it to end. Type and port both have to match; port + 1 has the right type but belongs
    // to another connection.
    const Case cases[] = {
        {"another port", vorn::EventRecordingStopped, port + 1, {}},
        {"an unknown event", 42, port, {}},
        {"this port", vorn::EventRecordingStopped, port, {"Recording 1", "Warning The recording stopped: " + why}},
    };
    for (const Case& c : cases) {
        server->raiseServerEvent(c.type, 0, c.port, QString::fromStdString(why));
        settle();
        // The end of the recording is announced before the warning that gives the server's reason.
        EXPECT_EQ(takeEvents(), c.events) << c.name;
    }
    // What was recorded is still offered for keeping.
    EXPECT_EQ(connector->RecordingFile(), recording);
}

} // namespace

} // namespace connectorRecordingTest
