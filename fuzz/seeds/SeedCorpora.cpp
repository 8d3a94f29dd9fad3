// Writes the generated seed corpora of the fuzz targets into <folder>/<target>/: the frames a
// simulated 2G/2.5G phone and a simulated DVB-H phone send while every trace is switched on and
// every request is asked, a trace file recorded from them, and the user-parameter files the
// program itself saves. Hand-written seeds (texts, descriptors) are checked in under
// fuzz/corpus instead.
#include "AppFuzzSupport.h"

#include "ClsMobile.h"
#include "ClsMobileCapabilities.h"
#include "VornClient.h"
#include "VirtualClock.h"
#include "c2G5IS.h"
#include "cFreqSets.h"
#include "cLmForcing.h"
#include "phone/PhoneConfig.h"
#include "phone/SimulatedPhone.h"
#include "server/InProcessServer.h"
#include "tracefile/TraceFileWriter.h"

#include <QCryptographicHash>
#include <QDir>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace {

using vorn::Bytes;

struct Frame {
    Bytes bytes;
    std::int32_t elapsedMs = 0;
};

// The frames one phone sends on its application's port while everything is asked of it.
class PhoneSession {
public:
    PhoneSession(hclock::VirtualClock& clock, const std::shared_ptr<vorn::InProcessServer>& server,
                 const vorn::PhoneConfig& config, std::int32_t aid)
        : clock_(clock), aid_(aid), client_(server)
    {
        phone_ = &server->plugPhone(config);
        QObject::connect(&client_, &vorn::VornClient::Connected, [this](std::int32_t, const vorn::PortParam& p) {
            port_ = p.PortHandle;
        });
        QObject::connect(&client_, &vorn::VornClient::FramesReceived, [this](std::int32_t from) {
            while (client_.IsQueueEmpty(from) == 0) {
                Frame frame;
                std::int32_t length = 0;
                client_.ReadFrame(from, frame.bytes, length, frame.elapsedMs);
                if (length > 0) {
                    frame.bytes.resize(static_cast<std::size_t>(length));
                    frames.push_back(std::move(frame));
                }
            }
        });
        client_.OpenPort(aid, config.imei);
        QCoreApplication::processEvents();
        if (port_ <= 0)
            fuzz::fail("the simulated phone's port did not open");
    }

    void send(std::uint8_t type, std::uint8_t subtype, std::uint8_t category, Bytes content = {})
    {
        Bytes body{static_cast<std::uint8_t>(type << 4 | category), subtype};
        body.insert(body.end(), content.begin(), content.end());
        try {
            client_.SendFrame(port_, aid_, body, static_cast<std::int32_t>(body.size()));
        } catch (const std::exception&) {
        }
        runFor(30);
    }

    void runFor(std::int64_t ms)
    {
        for (std::int64_t i = 0; i < ms; ++i) {
            clock_.advance(1);
            QCoreApplication::processEvents();
        }
    }

    // Switches every subtype the phone emits on for trace type `type`.
    void switchAllOn(std::uint8_t type)
    {
        const std::uint32_t bitmap = phone_->engine().tables().traceSubtypes(static_cast<std::uint8_t>(aid_), type);
        send(type, 31, 0, {static_cast<std::uint8_t>(bitmap >> 24), static_cast<std::uint8_t>(bitmap >> 16),
                           static_cast<std::uint8_t>(bitmap >> 8), static_cast<std::uint8_t>(bitmap)});
    }

    std::vector<Frame> frames;

private:
    vorn::SimulatedPhone* phone_ = nullptr;
    hclock::VirtualClock& clock_;
    std::int32_t aid_;
    std::int32_t port_ = 0;
    vorn::VornClient client_;
};

void collect(PhoneSession& phone, const std::vector<std::uint8_t>& traceTypes)
{
    // Every request of every type, then every trace switched on for a while of driving.
    for (std::uint8_t type = 0; type < 10; ++type) {
        for (std::uint8_t subtype = 0; subtype < 32; ++subtype)
            phone.send(type, subtype, 1);
    }
    // The requests that name a medium and a session (storage) or an index, with the first
    // medium and sessions the phone stores.
    for (std::uint8_t type : {3, 4, 5, 6, 8}) {
        for (std::uint8_t subtype = 0; subtype < 31; ++subtype) {
            for (const Bytes& content : {Bytes{1}, Bytes{1, 0}, Bytes{1, 1}, Bytes{2, 7}, Bytes{0, 1}})
                phone.send(type, subtype, 1, content);
        }
    }
    for (std::uint8_t type : traceTypes)
        phone.switchAllOn(type);
    phone.runFor(4000);
}

class CorpusWriter {
public:
    explicit CorpusWriter(QString root) : root_(std::move(root)) {}

    void write(const QString& target, const QByteArray& bytes)
    {
        const QString folder = root_ + QLatin1Char('/') + target;
        QDir().mkpath(folder);
        const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fuzz::fail("cannot write a seed");
        ++written_[target];
    }
    void write(const QString& target, const Bytes& bytes)
    {
        write(target, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    void writeFile(const QString& target, const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fuzz::fail("cannot read a saved file");
        write(target, file.readAll());
    }
    void report() const
    {
        for (const auto& [target, count] : written_)
            std::printf("%-28s %d seeds\n", qPrintable(target), count);
    }

private:
    QString root_;
    std::map<QString, int> written_;
};

// The family target of an application id and type (the targets of fuzz/app/decoding).
QString familyOf(std::uint8_t aid, std::uint8_t type)
{
    static const std::map<std::pair<int, int>, const char*> families = {
        {{2, 0}, "layer_messages"}, {{2, 1}, "qos"},       {{2, 2}, "layer_state"},     {{2, 3}, "forcing"},
        {{2, 4}, "phone_information"}, {{2, 5}, "scanning"}, {{2, 6}, "storage"},      {{2, 7}, "radio_link"},
        {{2, 8}, "procedures"},     {{2, 9}, "location"},   {{3, 4}, "dvbh_information"}, {{3, 7}, "dvbh_radio_link"},
        {{3, 8}, "dvbh_procedures"}};
    const auto it = families.find({aid, type});
    return it == families.end() ? QString() : QStringLiteral("fuzz_") + QLatin1String(it->second);
}

void writeFrameSeeds(CorpusWriter& out, const std::vector<Frame>& frames)
{
    // The information frames of the session, put ahead of the frames of each family seed.
    Bytes information;
    for (const Frame& frame : frames) {
        if (frame.bytes.size() >= 6 && frame.bytes[4] >> 4 == 4 && information.size() < 2000)
            information.insert(information.end(), frame.bytes.begin(), frame.bytes.end());
    }
    // At most a few frames of each kind (application, type, subtype, category), one a seed, and
    // the information replies ahead of a few traces, as a phone's session begins.
    std::map<std::tuple<int, int, int, int>, int> kinds;
    Bytes session;
    for (const Frame& frame : frames) {
        if (frame.bytes.size() < 6)
            continue;
        const int aid = frame.bytes[1], type = frame.bytes[4] >> 4, category = frame.bytes[4] & 7, subtype = frame.bytes[5] & 0x1F;
        if (++kinds[{aid, type, subtype, category}] > 3)
            continue;
        out.write(QStringLiteral("fuzz_receive_path"), frame.bytes);
        const QString family = familyOf(static_cast<std::uint8_t>(aid), static_cast<std::uint8_t>(type));
        if (!family.isEmpty()) {
            out.write(family, frame.bytes);
            Bytes announced = information;
            announced.insert(announced.end(), frame.bytes.begin(), frame.bytes.end());
            out.write(family, announced);
        }
        if ((type == 4 && session.size() < 4000) || kinds[{aid, type, subtype, category}] == 1)
            session.insert(session.end(), frame.bytes.begin(), frame.bytes.end());
    }
    out.write(QStringLiteral("fuzz_receive_path"), session);
}

void writeTraceFileSeeds(CorpusWriter& out, const std::vector<Frame>& frames, const QString& scratch)
{
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{12}}) {
        vorn::TraceFileWriter writer;
        vorn::tracefile::Header header;
        header.startTime = 1700000000;
        header.imei = vorn::PhoneConfig::defaultImei(1);
        // A trace file is only ever created anew: one name per seed.
        const QString path = scratch + QStringLiteral("/seed-%1.zf2").arg(count);
        writer.create(path, header);
        for (std::size_t i = 0; i < count && i < frames.size(); ++i)
            writer.append(frames[i * 7 % frames.size()].elapsedMs, frames[i * 7 % frames.size()].bytes);
        writer.finish(1700000060);
        out.writeFile(QStringLiteral("fuzz_trace_file"), path);
    }
}

void writeUserParamSeeds(CorpusWriter& out, const QString& scratch)
{
    const QString path = scratch + QStringLiteral("/seed.xml");
    cFreqSets sets;
    sets.FreqSet(0).FormatChannelList(0, QStringLiteral("1-124;128"));
    sets.FreqSet(2).FormatChannelList(2, QStringLiteral("512-600;700;885"));
    if (!sets.Save(path))
        fuzz::fail("cannot save a frequency set");
    out.writeFile(QStringLiteral("fuzz_freq_set_file"), path);

    cLmForcing forcing;
    forcing.setForcingType(cLmForcing::ChangePlus);
    forcing.setComment(QStringLiteral("change the first two octets"));
    forcing.setPd(QStringLiteral("06"));
    forcing.setMt(QStringLiteral("1B"));
    forcing.setTriggerData(QStringLiteral("0A1F"));
    forcing.setTriggerMask(QStringLiteral("FFFF"));
    forcing.setData(QStringLiteral("0102"));
    forcing.setMask(QStringLiteral("FF0F"));
    forcing.Save(path);
    out.writeFile(QStringLiteral("fuzz_lm_forcing_file"), path);

    ClsMobile mobile;
    mobile.SaveTraceConfig(path);
    out.writeFile(QStringLiteral("fuzz_trace_config_file"), path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    fuzz::installSilentServices();
    CorpusWriter out(QString::fromLocal8Bit(argv[1]));
    const QString scratch = fuzz::scratchFolder();

    hclock::VirtualClock clock;
    auto server = std::make_shared<vorn::InProcessServer>(clock, scratch + QStringLiteral("/records"));
    vorn::PhoneConfig phone2G;
    phone2G.technologies = 0x17;   // GPRS, EDGE, GAN and WiFi
    phone2G.softwareFeatures = 0x11;   // limited and full trace storage
    phone2G.clockAtPlugSeconds = 1700000000;
    phone2G.scenarioSeed = 7;
    PhoneSession session2G(clock, server, phone2G, 2);
    collect(session2G, {0, 1, 2, 7, 9});

    vorn::PhoneConfig phoneDvbh = vorn::PhoneConfig::dvbhPhone(2);
    phoneDvbh.clockAtPlugSeconds = 1700000000;
    PhoneSession sessionDvbh(clock, server, phoneDvbh, 3);
    collect(sessionDvbh, {7});

    writeFrameSeeds(out, session2G.frames);
    writeFrameSeeds(out, sessionDvbh.frames);
    writeTraceFileSeeds(out, session2G.frames, scratch);
    writeUserParamSeeds(out, scratch);
    out.report();
    return 0;
}
