#pragma once
// A recorded drive of a simulated phone (every trace type on) as a trace file, the real
// connector replaying it, a small RFC 4180 reader for ";"-separated files, and a recorder of
// the rows the report classes give for the same replay.
#include "LinkTestSupport.h"

#include "PhoneSampleTrace.h"

#include "ReportMemberSet.h"
#include "c2G5TRC.h"
#include "cLOCCoordinates.h"
#include "Cls2G5L1.h"
#include "Cls2G5LLC.h"
#include "Cls2G5MAC.h"
#include "Cls2G5QOSLLC.h"
#include "Cls2G5QOSRLC.h"
#include "Cls2G5RLC.h"
#include "Cls2G5RLSNR.h"
#include "Cls2G5RR.h"
#include "Cls2G5SNDCP.h"
#include "ClsBAList.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "ClsNASGMM.h"
#include "ClsNASMM.h"
#include "ClsNASSM.h"
#include "ClsQoSGSM.h"
#include "c2G5LSGARC.h"
#include "c2G5QoSAMR.h"
#include "cRLWifi.h"

#include <variant>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QMap>

#include <map>
#include <string>
#include <vector>

namespace exporttest {

using namespace linktest;

using Row = std::vector<QString>;

// A QApplication for the window tests, made before anything else needs an application.
inline void ensureGuiApp()
{
    static int argc = 1;
    static char name[] = "storage_windows_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QCoreApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// The trace frames of a 20-second drive of a simulated phone with every trace on, taken once.
inline const std::vector<Bytes>& driveFrames()
{
    static const std::vector<Bytes> frames = [] {
        ensureGuiApp();
        QTemporaryDir dir;
        return benchsupport::phoneSample(dir.filePath(QStringLiteral("records")), 20000);
    }();
    return frames;
}

// Splits CSV text (";" separators, CR LF line ends, RFC 4180 quoting) into rows of fields.
inline std::vector<Row> readCsv(const QString& text)
{
    std::vector<Row> rows;
    Row row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == u';') {
            row.push_back(field);
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

inline QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The WiFi radio-link frame of one access point with this SSID.
inline Bytes wifiFrame(const std::string& ssid)
{
    Bytes content{0, 0, 0, 0, 2, 1, 6, 3, 2, 6, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, static_cast<std::uint8_t>(ssid.size())};
    content.insert(content.end(), ssid.begin(), ssid.end());
    for (std::uint8_t b : {std::uint8_t{70}, std::uint8_t{30}, std::uint8_t{6}, std::uint8_t{1}, std::uint8_t{2},
                           std::uint8_t{3}, std::uint8_t{4}, std::uint8_t{5}, std::uint8_t{6}})
        content.push_back(b);
    return frame(2, 7, 3, 3, content);
}

// What the report classes give for every exportable report of a replay, by file suffix,
// with the position fields filled as the export fills them.
class RowRecorder : public QObject {
public:
    struct File {
        QString header;
        std::vector<QString> rows;
    };

    void bind(c2G5TRC& trace, const MobileInfo* info)
    {
        info_ = info;
        connect(&trace, &c2G5TRC::LayerMessageChange, this,
                [this](const auto& r) { add(QStringLiteral("LM"), r->TraceColumnHeader(), r->FormatToExport()); });
        connect(&trace, &c2G5TRC::RLCBlockHeaderChange, this, [this](const auto& r) {
            File& f = files[QStringLiteral("LM_RLC_Headers")];
            f.header = r->TraceColumnHeader();
            for (const RlcMacBlockHeader& h : *r)
                f.rows.push_back(placed(std::visit([](const auto& k) { return k.FormatToExport(); }, h)));
        });
        connect(&trace, &c2G5TRC::CoordinatesChange, this, [this](const auto& c) {
            longitude = c->sLongitudeEnDegre();
            latitude = c->sLatitudeEnDegre();
        });
        on(trace, &c2G5TRC::QOSRLCChange);
        on(trace, &c2G5TRC::QOSLLCChange);
        on(trace, &c2G5TRC::QOSGSMChange);
        on(trace, &c2G5TRC::QOSAMRChange);
        on(trace, &c2G5TRC::LS2G5MACChange);
        on(trace, &c2G5TRC::LS2G5RLCChange);
        on(trace, &c2G5TRC::LS2G5RRChange);
        on(trace, &c2G5TRC::LS2G5LLCChange);
        on(trace, &c2G5TRC::LSMMChange, true);
        on(trace, &c2G5TRC::LSGMMChange);
        on(trace, &c2G5TRC::LSSMChange);
        on(trace, &c2G5TRC::LS2G5SNDCPChange);
        on(trace, &c2G5TRC::LS2G5GARCChange);
        on(trace, &c2G5TRC::RL2G5Layer1ReportChange);
        on(trace, &c2G5TRC::RL2G5CoverIChange);
        on(trace, &c2G5TRC::RL2G5BAListChange);
        on(trace, &c2G5TRC::RL2G5WifiChange);
    }

    std::map<QString, File> files;   // by file suffix
    QString longitude = QStringLiteral("***");
    QString latitude = QStringLiteral("***");

private:
    template <typename Report>
    void on(c2G5TRC& trace, void (c2G5TRC::*signal)(const std::shared_ptr<Report>&), bool withInfo = false)
    {
        connect(&trace, signal, this, [this, withInfo](const std::shared_ptr<Report>& r) {
            const MobileInfo* info = withInfo ? info_ : nullptr;
            add(r->ExportFileName(), r->TraceColumnHeader(info), r->FormatToExport(info));
        });
    }
    void add(const QString& suffix, const QString& header, const QString& row)
    {
        File& f = files[suffix];
        f.header = header;
        f.rows.push_back(placed(row));
    }
    // The row with its two placeholder fields after the time stamp replaced.
    QString placed(QString row) const
    {
        const qsizetype at = row.indexOf(QLatin1Char(';'));
        const QString placeholders = QStringLiteral(";longitude;latitude");
        if (at >= 0 && QStringView(row).sliced(at).startsWith(placeholders))
            row.replace(at, placeholders.size(), QLatin1Char(';') + longitude + QLatin1Char(';') + latitude);
        return row;
    }

    const MobileInfo* info_ = nullptr;
};

// The export fixture: the drive as "drive.zf2" (frames 10 ms apart, then `extra`), the
// connector on the in-process server, an export run bound to it.
class ExportFixture : public LinkFixture {
protected:
    void SetUp() override
    {
        ensureGuiApp();
        LinkFixture::SetUp();
        makeConnector();
    }

    QString driveTrace(const std::vector<Bytes>& extra = {}, const QString& name = QStringLiteral("drive.zf2"))
    {
        std::vector<TimedFrame> frames;
        std::int32_t ms = 0;
        for (const Bytes& f : driveFrames())
            frames.push_back({ms += 10, f});
        for (const Bytes& f : extra)
            frames.push_back({ms += 10, f});
        return writeTrace(name, frames);
    }

    // The rows the report classes give when the file plays through the connector.
    std::map<QString, RowRecorder::File> expected(const QString& path)
    {
        openTrace(path);
        RowRecorder recorder;
        ClsMobile* zelo = connector->ConnectedZelo();
        recorder.bind(*zelo->AId2G5()->Trace(), zelo->AId2G5()->InfosAndSettings());
        playToEnd();
        for (int i = 0; i < 100 && connector->Replay().State() != ClsReplay::Stopped; ++i)
            settle();
        connector->Disconnect(infos().rawIMEI(), 2);
        settle();
        return recorder.files;
    }

    QStringList csvFiles(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

} // namespace exporttest
