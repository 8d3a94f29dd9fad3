// The client component against the in-process server with simulated phones.
#include "VornTestSupport.h"

#include "server/Device.h"
#include "server/ServerSettings.h"
#include "tracefile/TraceFileReader.h"

using namespace vorntest;
using vorn::VornClient;
using vorn::VornError;

namespace {

class Client : public ServerFixture {};

// A device the test makes talk: frames of any application id, at any moment.
class ScriptedDevice final : public vorn::Device {
public:
    explicit ScriptedDevice(QString imei) : imei_(std::move(imei)) {}
    QString imei() const override { return imei_; }
    std::int32_t kind() const override { return vorn::DevicePhone; }
    // Keeps the link that send needs. Until this has been called link_ is null, so a test must
    // plug the device before it sends anything.
    void connect(vorn::DeviceLink* link) override { link_ = link; }
    // Ignores what the server sends, so the only frames from this device are those the test passes
    // to send.
    void receive(const Bytes&) override {}
    std::int64_t clockSeconds() const override { return 0; }
    void send(const Bytes& frame) { link_->deliver(frame); }

private:
    QString imei_;
    vorn::DeviceLink* link_ = nullptr;
};

// Takes the port from the latest event the log has kept, so call it after the Connected event was
// delivered and before a later event replaces it.
std::int32_t portOf(const EventLog& log)
{
    return log.lastParam.PortHandle;
}

} // namespace

TEST_F(Client, ARecordingReplaysExactlyWhatWasReceived)
{
    vorn::SimulatedPhone& phone = plugPhone(1);
    const QString imei = phone.imei();
    VornClient client(server);
    EventLog log(client);

    client.OpenPort(2, imei);
    EXPECT_TRUE(log.events.empty());   // events never arrive inside the call that caused them
    deliverEvents();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Connected 2 port=1 aid=2 parse=1 kind=1 imei=" + imei.toStdString()}));
    const std::int32_t port = 1;
    // Bit n of the mask stands for application id n: 40 is 8 + 32, the bits 3 and 5.
    client.OpenApplications(port, 40);   // ids 3 and 5
    deliverEvents();
    EXPECT_EQ(log.count("Connected 3 port=1 aid=3"), 1u);
    EXPECT_EQ(log.count("Connected 5 port=1 aid=5"), 1u);

    // The capabilities request: the server frames it, and the phone answers after 20 ms.
    Drain drain(client, clock);
    // The length of 2 keeps the trailing 0xEE out of the frame. The call returns 0x45, the
    // checksum, which also stands just before the closing 0x03 in what the phone received.
    EXPECT_EQ(client.SendFrame(port, 2, Bytes{0x41, 0x04, 0xEE}, 2), 0x45);
    EXPECT_EQ(phone.receivedFrames().back(), (Bytes{0x02, 0x02, 0x00, 0x02, 0x41, 0x04, 0x45, 0x03}));
    runFor(19);
    EXPECT_TRUE(drain.frames.empty());
    runFor(1);
    ASSERT_EQ(drain.frames.size(), 1u);
    const Bytes& reply = drain.frames[0].frame;
    EXPECT_EQ(vorn::zelo::headerOf(reply), (vorn::zelo::Header{2, 4, 4, 2}));
    // A TDMA frame lasts 4.615 ms, so 20 ms make 20000 / 4615 = 4 whole frames, and the stamp is
    // 1004.
    EXPECT_EQ(vorn::zelo::timeStampOf(reply), 1000u + 20 * 1000 / 4615);   // the TDMA frame number then
    EXPECT_EQ(reply[10], 0);                                               // result: success
    EXPECT_EQ(reply[reply.size() - 2], vorn::zelo::checksum(reply));
    EXPECT_EQ(drain.frames[0].elapsedMs, 0);                               // live frames carry 0

    // Record while the phone reports its service state and answers a request.
    vorn::VornRecorder& recorder = client.RecorderOf(port);
    EXPECT_TRUE(recorder.FileName().isEmpty());
    recorder.Start();
    // The simulated clock has not moved since Start, so this is the recording's zero point for the
    // elapsed times checked at the end.
    const std::int64_t recordStart = clock.nowMs();
    const std::int64_t phoneStart = phone.clockSeconds();
    // Kept now because the file is opened by this name after the recorded port has been closed.
    const QString recording = recorder.FileName();
    EXPECT_TRUE(recording.endsWith(QLatin1String(".zf2")));
    client.SendFrame(port, 2, Bytes{0x20, 0x1F, 0, 0, 0, 1}, 6);   // type 2: switch subtype 0 on
    runFor(2500);
    client.SendFrame(port, 2, Bytes{0x41, 0x00}, 2);               // product name request
    runFor(2600);
    // Leaves out the capabilities reply, which arrived before the recording started.
    const std::vector<Drain::Got> received(drain.frames.begin() + 1, drain.frames.end());
    std::vector<vorn::zelo::Header> headers;
    for (const auto& got : received)
        headers.push_back(vorn::zelo::headerOf(got.frame));
    const vorn::zelo::Header ack{2, 2, 31, 6}, config{2, 2, 31, 4}, state{2, 2, 0, 3}, name{2, 4, 0, 2};
    // The five state reports fit one a second over 5.1 s: two come before the name request at 2.5
    // s and three after it.
    EXPECT_EQ(headers, (std::vector<vorn::zelo::Header>{ack, config, state, state, name, state, state, state}));

    client.ClosePort(port);
    deliverEvents();
    EXPECT_EQ(log.take().back(), "Disconnected 1 " + imei.toStdString() + " 1");
    const std::int64_t phoneEnd = phone.clockSeconds();

    // The recording, opened as a trace file, holds the same frames with their times.
    client.OpenPort(2, recording);
    deliverEvents();
    EXPECT_EQ(log.take().back(), "Connected 2 port=2 aid=2 parse=1 kind=10 imei=" + imei.toStdString());
    vorn::VornReplay& replay = client.ReplayOf(2);
    ASSERT_EQ(replay.FrameCount(), static_cast<std::int32_t>(received.size()));
    for (std::int32_t i = 0; i < replay.FrameCount(); ++i) {
        Bytes bytes;
        EXPECT_EQ(replay.ReadFrame(i, bytes), static_cast<std::int32_t>(received[static_cast<std::size_t>(i)].frame.size()));
        EXPECT_EQ(bytes, received[static_cast<std::size_t>(i)].frame) << i;
    }
    // The start and end times come from the phone's clock, while the time of each frame counts
    // from the start of the recording.
    EXPECT_EQ(replay.StartTime(), phoneStart);
    EXPECT_EQ(replay.EndTime(), phoneEnd);
    EXPECT_EQ(replay.SourceKind(), 1);
    // Drops the live frames, so that only replayed ones are compared.
    drain.frames.clear();
    replay.setSpeed(7);
    replay.Play();
    settle();
    ASSERT_EQ(drain.frames.size(), received.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(drain.frames[i].frame, received[i].frame) << i;
        // Replayed frames carry their time since the recording began, unlike live ones, which
        // carry 0.
        EXPECT_EQ(drain.frames[i].elapsedMs, received[i].atMs - recordStart) << i;
    }
    EXPECT_EQ(log.count("EOFReached 2"), 1u);
}

TEST_F(Client, TheProgramsPhoneSetsNumericAndVocalMarkersAlongItsRecordedDrive)
{
    vorn::PhoneConfig config = vorn::ServerSettings::parsePhones(QStringLiteral("1")).front();
    // A fixed starting clock makes the time bytes inside the markers predictable.
    config.clockAtPlugSeconds = 1700000000;
    const QString imei = server->plugPhone(config).imei();
    VornClient client(server);
    EventLog log(client);
    client.OpenPort(2, imei);
    deliverEvents();
    const std::int32_t port = portOf(log);
    client.RecorderOf(port).Start();
    const QString recording = client.RecorderOf(port).FileName();
    // Long enough for the markers at 20, 40 and 60 s but not for the one at 80 s.
    runFor(65000);
    EXPECT_EQ(log.count("MarquersReceived"), 3u);
    client.ClosePort(port);
    deliverEvents();
    // Goes on to 105 s, past the moments when markers at 80 and 100 s would have been due.
    runFor(40000);   // a closed port sets no marker
    EXPECT_EQ(log.count("MarquersReceived"), 3u);

    // Every 20 s, numeric and vocal in turn, numbered from 1, with the phone's clock.
    client.OpenPort(2, recording);
    deliverEvents();
    const vorn::VornReplay& replay = client.ReplayOf(portOf(log));
    std::vector<std::int32_t> positions;
    // Searches the whole recording; the last position is included, hence the count minus one.
    ASSERT_EQ(replay.FindFrames(2, 4, 6, 2, 0, replay.FrameCount() - 1, positions), 3);
    std::vector<Bytes> items;
    for (const std::int32_t at : positions) {
        Bytes marker;
        replay.ReadFrame(at, marker);
        // Cuts off the ten bytes ahead of the marker item and the checksum and closing byte behind
        // it.
        items.emplace_back(marker.begin() + 10, marker.end() - 2);
    }
    const auto expected = [](std::uint8_t type, std::uint8_t number, std::uint8_t secondsLow) {
        // The time is written with its high byte first. The start ends in 00, so adding 20, 40 or
        // 60 changes just the last byte.
        return Bytes{0, 6, type, number, 0x65, 0x53, 0xF1, secondsLow};   // 1700000000 = 0x6553F100
    };
    EXPECT_EQ(items, (std::vector<Bytes>{expected(0, 1, 20), expected(1, 2, 40), expected(0, 3, 60)}));
}

TEST_F(Client, EachClientSeesOnlyThePortsItOpened)
{
    plugPhone(1);
    plugPhone(2);
    VornClient first(server), second(server);
    EventLog firstLog(first), secondLog(second);
    first.OpenPort(2, vorn::PhoneConfig::defaultImei(1));
    second.OpenPort(2, QStringLiteral("0"));   // the first free phone
    deliverEvents();
    // Port numbers are handed out across the server and not per client, so the second client's
    // first port is 2.
    ASSERT_EQ(portOf(firstLog), 1);
    ASSERT_EQ(portOf(secondLog), 2);
    EXPECT_EQ(secondLog.lastParam.IMEI, vorn::PhoneConfig::defaultImei(2));

    // Port 1 exists, but it belongs to the other client, and the server must treat it as out of
    // reach.
    EXPECT_THROW(second.IsQueueEmpty(1), VornError);
    EXPECT_THROW(second.ClosePort(1), VornError);
    EXPECT_THROW(first.SendFrame(2, 2, Bytes{0x41, 0x04}, 2), VornError);

    second.SendFrame(2, 2, Bytes{0x41, 0x04}, 2);
    runFor(30);
    EXPECT_EQ(firstLog.count("FramesReceived"), 0u);
    EXPECT_EQ(secondLog.count("FramesReceived 2"), 1u);
    // The result is 1 for an empty queue. The second client has not fetched its reply, so its
    // queue still reports 0.
    EXPECT_EQ(first.IsQueueEmpty(1), 1);
    EXPECT_EQ(second.IsQueueEmpty(2), 0);

    // Both hear about phones.
    plugPhone(3);
    deliverEvents();
    EXPECT_EQ(firstLog.count("MobilePlugged " + vorn::PhoneConfig::defaultImei(3).toStdString() + " 1"), 1u);
    EXPECT_EQ(secondLog.count("MobilePlugged " + vorn::PhoneConfig::defaultImei(3).toStdString() + " 1"), 1u);
}

TEST_F(Client, OpeningRefusesWhatCannotBeOpened)
{
    plugPhone(1);
    QFile junk(path("junk.zf2"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    // Closed before use, so that the bytes are in the file when the server opens it.
    junk.close();
    VornClient owner(server), other(server);
    // Takes the only phone, which makes the first two cases below fail for different reasons: the
    // named phone is in use, and none is free for "0".
    owner.OpenPort(2, vorn::PhoneConfig::defaultImei(1));

    struct Case {
        const char* name;
        std::int32_t aid;
        QString target;
        VornError::Code code;
    };
    // In the last case no phone is free either, yet the error is InvalidArgument: the application
    // id is checked before the phone is looked up.
    const Case cases[] = {
        {"phone already connected", 2, vorn::PhoneConfig::defaultImei(1), VornError::PhoneInUse},
        {"no free phone", 2, QStringLiteral("0"), VornError::NoSuchPhone},
        {"unknown IMEI", 2, vorn::PhoneConfig::defaultImei(9), VornError::NoSuchPhone},
        {"missing trace file", 2, path("none.zf2"), VornError::FileError},
        {"not a trace file", 2, path("junk.zf2"), VornError::BadTraceFile},
        {"application id out of range", 256, QStringLiteral("0"), VornError::InvalidArgument},
    };
    for (const Case& c : cases) {
        // Uses try and catch because EXPECT_THROW would check the type of the error but not its
        // code.
        try {
            other.OpenPort(c.aid, c.target);
            ADD_FAILURE() << c.name;
        } catch (const VornError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.what();
        }
    }
    EXPECT_THROW(owner.SendFrame(1, 2, Bytes{0x41, 0x04}, 3), VornError);   // more bytes than given
    EXPECT_THROW(owner.SendFrame(1, 2, Bytes{0x41}, 1), VornError);         // no subtype byte
    EXPECT_THROW(owner.ReplayOf(1), VornError);                             // a live port has no replay
    EXPECT_THROW(owner.IsQueueEmpty(77), VornError);
}

TEST_F(Client, UnpluggingThePhoneEndsItsPortWithAnotherCause)
{
    vorn::SimulatedPhone& phone = plugPhone(1);
    const QString imei = phone.imei();
    VornClient owner(server), other(server);
    EventLog ownerLog(owner), otherLog(other);
    owner.OpenPort(2, imei);
    owner.RecorderOf(1).Start();
    const QString recording = owner.RecorderOf(1).FileName();
    owner.SendFrame(1, 2, Bytes{0x20, 0x1F, 0, 0, 0, 1}, 6);
    runFor(1500);
    deliverEvents();
    // Clears what has happened so far, so that the lists below hold just the effects of
    // unplugging.
    ownerLog.take();
    otherLog.take();

    server->unplug(imei);
    EXPECT_TRUE(ownerLog.events.empty());
    deliverEvents();
    // The owner hears that the phone is gone before it hears that its port ended. The 2 after
    // Disconnected is the cause; a port closed by its client reports 1. The other client had no
    // port and gets the first event alone.
    EXPECT_EQ(ownerLog.take(), (std::vector<std::string>{"MobileUnplugged " + imei.toStdString() + " 1",
                                                         "Disconnected 2 " + imei.toStdString() + " 1"}));
    EXPECT_EQ(otherLog.take(), (std::vector<std::string>{"MobileUnplugged " + imei.toStdString() + " 1"}));
    EXPECT_THROW(owner.IsQueueEmpty(1), VornError);
    EXPECT_EQ(owner.PluggedDevices().Count(), 0);

    // The recording was finished with the port: its end time is known.
    const vorn::TraceFileReader reader(recording);
    EXPECT_EQ(reader.frameCount(), 3);   // acknowledgement, configuration, one service state
    EXPECT_NE(reader.header().endTime, -1);
    runFor(3000);
    EXPECT_TRUE(ownerLog.events.empty());   // the phone fell silent
}

TEST_F(Client, ServerClosingReachesEveryClient)
{
    plugPhone(1);
    VornClient first(server), second(server);
    EventLog firstLog(first), secondLog(second);
    first.OpenPort(2, QStringLiteral("0"));
    first.SendFrame(1, 2, Bytes{0x41, 0x04}, 2);
    runFor(20);
    first.SendFrame(1, 2, Bytes{0x41, 0x04}, 2);
    // Moves time without delivering events, unlike runFor, so the notice for the second reply is
    // still waiting when the server closes.
    clock.advance(20);   // a reply is queued, its FramesReceived not yet delivered
    firstLog.take();
    EXPECT_EQ(first.Version().Server.Major, 1);

    server->close();
    deliverEvents();
    // The waiting FramesReceived is gone and no Disconnected follows: closing leaves the client
    // with this single event.
    EXPECT_EQ(firstLog.take(), (std::vector<std::string>{"ServerEvent 7 0 -1 The server is closing"}));
    EXPECT_EQ(secondLog.take(), (std::vector<std::string>{"ServerEvent 7 0 -1 The server is closing"}));
    // Both clients outlive the server's closing, and their calls must fail with an error instead
    // of reaching into it. The client that never opened a port is treated the same.
    for (VornClient* client : {&first, &second}) {
        try {
            client->Version();
            ADD_FAILURE() << "the version of a closed server was read";
        } catch (const VornError& error) {
            EXPECT_EQ(error.code(), VornError::ServerClosed);
        }
        EXPECT_THROW(client->PluggedDevices(), VornError);
        EXPECT_THROW(client->OpenPort(2, QStringLiteral("0")), VornError);
    }
    EXPECT_THROW(first.IsQueueEmpty(1), VornError);
}

TEST_F(Client, SystemErrorsAndServerEventsReachEveryClient)
{
    VornClient first(server), second(server);
    EventLog firstLog(first), secondLog(second);
    server->raiseSystemError(9, QStringLiteral("replay unavailable"));
    server->raiseSystemError(7, QStringLiteral("closing"));
    server->raiseServerEvent(3, 12, 4, QStringLiteral("note"));
    EXPECT_TRUE(firstLog.events.empty());
    deliverEvents();
    // Both kinds of event share one order, the order in which they were raised. A system error
    // numbered 7 is passed on as such and does not turn into the closing event.
    const std::vector<std::string> expected{"SystemError 9 replay unavailable", "SystemError 7 closing", "ServerEvent 3 12 4 note"};
    EXPECT_EQ(firstLog.take(), expected);
    EXPECT_EQ(secondLog.take(), expected);
}

TEST_F(Client, OnlyOpenedApplicationsTravelAndMarkerFramesAreAnnounced)
{
    // Shared, because the test keeps sending through the device after handing it to the server.
    auto device = std::make_shared<ScriptedDevice>(vorn::PhoneConfig::defaultImei(5));
    server->plug(device);
    VornClient client(server);
    EventLog log(client);
    Drain drain(client, clock);
    client.OpenPort(2, device->imei());
    deliverEvents();
    const Bytes marker = frame(2, 6, 2, 4, {0, 0, 0, 1, 0, 6, 0, 3});
    // Just application 2 is open here, so the frames for 3 and 4 are dropped for good, and the
    // marker alone gets through.
    device->send(frame(3, 7, 0, 3));
    device->send(frame(4, 0, 0, 3));
    device->send(marker);
    client.OpenApplications(1, 1u << 3 | 1u << 4);
    device->send(frame(3, 7, 0, 3));
    device->send(frame(4, 0, 0, 3));
    // Application 5 is not in the mask, so this frame is dropped.
    device->send(frame(5, 0, 0, 3));
    device->send(Bytes{0x02, 0x02, 0x00, 0x05, 0x00, 0x03});   // not a whole frame
    deliverEvents();
    std::vector<std::uint8_t> aids;
    for (const auto& got : drain.frames)
        aids.push_back(got.frame[1]);
    EXPECT_EQ(aids, (std::vector<std::uint8_t>{2, 3, 4}));
    EXPECT_EQ(log.count("MarquersReceived 1"), 1u);
    EXPECT_EQ(log.count("FramesReceived 1"), 1u);   // one event for frames queued together
}

TEST_F(Client, DestroyingAClientClosesItsPortsAndNothingElse)
{
    vorn::SimulatedPhone& phone1 = plugPhone(1);
    vorn::SimulatedPhone& phone2 = plugPhone(2);
    VornClient keeper(server);
    keeper.OpenPort(2, phone2.imei());
    {
        VornClient leaver(server);
        leaver.OpenPort(2, phone1.imei());
        // The leaver has port 2, as the keeper already holds port 1. It is destroyed while the
        // reply to this request is still due.
        leaver.SendFrame(2, 2, Bytes{0x41, 0x04}, 2);
        EXPECT_TRUE(phone1.connected());
    }
    deliverEvents();   // the leaver's queued events went with it
    // Runs past the 20 ms after which the phone would have answered, so a reply meant for the
    // destroyed client would come up here.
    runFor(50);
    EXPECT_FALSE(phone1.connected());
    EXPECT_TRUE(phone2.connected());
    // The reply must not end up in the remaining client's queue.
    EXPECT_EQ(keeper.IsQueueEmpty(1), 1);
    VornClient next(server);
    next.OpenPort(2, phone1.imei());   // free again
}

TEST_F(Client, ListsThePluggedPhonesFromOne)
{
    plugPhone(1);
    plugPhone(2);
    VornClient client(server);
    const vorn::VornDeviceList devices = client.PluggedDevices();
    ASSERT_EQ(devices.Count(), 2);
    EXPECT_EQ(devices.Item(1), (vorn::PluggedDevice{1, vorn::PhoneConfig::defaultImei(1)}));
    EXPECT_EQ(devices.Item(2), (vorn::PluggedDevice{1, vorn::PhoneConfig::defaultImei(2)}));
    // Positions start at 1, so with two phones both 0 and 3 are out of range and throw.
    EXPECT_THROW(devices.Item(0), VornError);
    EXPECT_THROW(devices.Item(3), VornError);
    EXPECT_THROW(plugPhone(1), VornError);   // one phone per IMEI
    EXPECT_EQ(client.TramellExtractionAvailable(), 1);
}
