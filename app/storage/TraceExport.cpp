/*
 * Turns decoded trace reports into rows of export files, one run at a time. Begin opens a run;
 * each report method checks that its kind is ticked, gets its file from file(), and writes rows
 * carrying the position that UpdatePosition stored last. This work runs inside guarded(), which
 * ignores calls outside a run and turns an AppError into fail(): the files are dropped and Failed
 * is raised. Finish and Cancel end a run through closeAll. BindTrace connects a trace's signals to
 * these methods, so a position reaches only rows written after it arrives.
 */
#include "TraceExport.h"

#include "AppError.h"
#include "Cls2G5SCNRFResult.h"
#include "Cls2G5ScannedBCCH.h"
#include "ClsLM.h"
#include "ClsLM2G5RLCBlockHeaders.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"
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
#include "ClsNASGMM.h"
#include "ClsNASMM.h"
#include "ClsNASSM.h"
#include "ClsQoSGSM.h"
#include "c2G5LSGARC.h"
#include "c2G5QoSAMR.h"
#include "c2G5SCNWifi.h"
#include "cRLWifi.h"
#include "c2G5TRC.h"
#include "cLOCCoordinates.h"

#include <QDir>

#include <algorithm>
#include <variant>

namespace {
const QString kLayerMessageKey = QStringLiteral("LM");
const QString kBlockHeadersSuffix = QStringLiteral("LM_RLC_Headers");
const QString kRFLeaf = QStringLiteral("SubType51");
const QString kBCCHLeaf = QStringLiteral("SubType52");
constexpr int kRFBands = 6;
} // namespace

void TraceExport::Begin(const Target& target, const MobileInfo* info)
{
    // A run still open is dropped here, before the new target replaces the old one. The info
    // pointer is kept, not its object, and is read as reports arrive, so the object must outlive
    // the run.
    Abandon();
    target_ = target;
    info_ = info;
    error_.clear();
    running_ = true;
}

bool TraceExport::Finish()
{
    // With no run open the answer is that of the last one: a failure during the replay left its
    // reason in error_, so the caller still gets false at the end.
    if (!running_)
        return error_.isEmpty();
    return closeAll();
}

bool TraceExport::Cancel()
{
    if (!running_)
        return error_.isEmpty();
    try {
        // The cancel line is written first, while the files are still open; if that fails the run
        // ends as a failure and closeAll is not reached.
        files_.Cancel();
    } catch (const AppError& e) {
        fail(e.description());
        return false;
    }
    return closeAll();
}

bool TraceExport::closeAll()
{
    // Every byte of every file reaches the disk before the first one takes its name, so a
    // full disk leaves each older file of these names as it was.
    try {
        for (const auto& f : files_)
            f->Sync();
        for (const auto& f : files_)
            f->closeFile();
    } catch (const AppError& e) {
        fail(e.description());
        return false;
    }
    // files_ is not emptied, so Paths() still lists the files of a finished run until the next
    // Abandon or Begin.
    running_ = false;
    return true;
}

void TraceExport::Abandon()
{
    // error_ is left alone, so dropping the files after a failure does not lose its reason.
    for (const auto& f : files_)
        f->Abandon();
    files_ = cExport();
    running_ = false;
}

void TraceExport::ResetPosition()
{
    longitude_ = latitude_ = QStringLiteral("***");
}

// The pieces are views into the row and into longitude_ and latitude_, so they must be used before
// any of those texts changes or dies.
TraceExport::RowPieces TraceExport::pieces(QStringView row) const
{
    // Fields 2 and 3 lie between the first and the third ";"; they take the last position
    // when they hold the placeholders. A row without them stays whole in the first piece.
    RowPieces p{row, {}, {}, {}, {}};
    // In "10:00:00;longitude;latitude;5" the separators are at 8, 18 and 27: the head is
    // "10:00:00;" and the tail ";5". The head keeps its separator and the tail begins with one.
    const qsizetype first = row.indexOf(u';');
    const qsizetype second = first < 0 ? -1 : row.indexOf(u';', first + 1);
    if (second < 0)
        return p;
    qsizetype third = row.indexOf(u';', second + 1);
    // A row that ends with its latitude has no third separator; the row's end stands in for it and
    // the tail is empty.
    if (third < 0)
        third = row.size();
    const QStringView lon = row.sliced(first + 1, second - first - 1);
    const QStringView lat = row.sliced(second + 1, third - second - 1);
    return {row.first(first + 1), lon == u"longitude" ? QStringView(longitude_) : lon, u";",
            lat == u"latitude" ? QStringView(latitude_) : lat, row.sliced(third)};
}

QString TraceExport::UpdateCoordinate(const QString& row) const
{
    const RowPieces p = pieces(row);
    QString out;
    out.reserve(row.size() + longitude_.size() + latitude_.size());
    for (QStringView piece : {p.head, p.longitude, p.separator, p.latitude, p.tail})
        out += piece;
    return out;
}

template <typename Work> void TraceExport::guarded(Work work)
{
    if (!running_)
        return;
    try {
        work();
    } catch (const AppError& e) {
        fail(e.description());
    }
}

void TraceExport::fail(const QString& reason)
{
    // The run is closed and the reason stored before the signal goes out, so a directly connected
    // handler already sees Running() false and Error() set, and may call Begin again.
    Abandon();
    error_ = reason;
    emit Failed(reason);
}

template <typename Suffix, typename Columns>
cExportFile& TraceExport::file(const QString& key, Suffix suffix, Columns columnHeader)
{
    // The suffix and the column header are built only when the file is created.
    if (cExportFile* held = files_.Find(key))
        return *held;
    auto created = std::make_unique<cExportFile>();
    // The file joins the collection only after Create has succeeded; if Create throws, the
    // unique_ptr destroys the object and files_ never holds it.
    created->Create(target_.header, columnHeader(),
                    QDir(target_.folder).filePath(target_.baseName + QLatin1Char('_') + suffix()), key);
    // Taken before the move, since `created` is empty afterwards; the object itself stays where it
    // is on the heap.
    cExportFile& result = *created;
    files_.Add(std::move(created), key);
    return result;
}

void TraceExport::write(cExportFile& file, const QString& row)
{
    const RowPieces p = pieces(row);
    file.AddRow({p.head, p.longitude, p.separator, p.latitude, p.tail});
}

template <typename Write> void TraceExport::writeRow(cExportFile& file, Write write)
{
    {
        // The writer's end closes the row's bytes before the line ends.
        ExportRowWriter row(file.BeginRow(), longitude_, latitude_);
        write(row);
    }
    file.EndRow();
}

void TraceExport::ExportReport(const ExportableReport& report, bool withInfo)
{
    guarded([&] {
        const QString key = report.TraceName();
        if (!ticked_.contains(key))
            return;
        const MobileInfo* info = withInfo ? info_ : nullptr;
        cExportFile& f = file(key, [&] { return report.ExportFileName(); }, [&] { return report.TraceColumnHeader(info); });
        // Reports that are also an ExportRowSource write their fields straight into the file's
        // block. The others return a row text with placeholders, which write() cuts and fills with
        // the position.
        if (const auto* source = dynamic_cast<const ExportRowSource*>(&report)) {
            writeRow(f, [&](ExportRowWriter& row) { source->WriteExportRow(row, info); });
        } else {
            write(f, report.FormatToExport(info));
        }
    });
}

void TraceExport::ExportLayerMessage(const ClsLM& message)
{
    guarded([&] {
        if (!ticked_.contains(message.TraceName()))
            return;
        // The tick is tested on the message's own kind but the file key is shared, so all ticked
        // kinds land in one file, under the column header of whichever message came first.
        cExportFile& f = file(kLayerMessageKey, [] { return kLayerMessageKey; }, [&] { return message.TraceColumnHeader(); });
        writeRow(f, [&](ExportRowWriter& row) { message.WriteExportRow(row); });
    });
}

void TraceExport::ExportBlockHeaders(const ClsLM2G5RLCBlockHeaders& headers)
{
    guarded([&] {
        const QString key = headers.TraceName();
        if (!ticked_.contains(key))
            return;
        // The file is fetched before the loop, so an empty set of headers still creates it, with
        // its column header and no row.
        cExportFile& f = file(key, [] { return kBlockHeadersSuffix; }, [&] { return headers.TraceColumnHeader(); });
        for (const RlcMacBlockHeader& header : headers)
            writeRow(f, [&](ExportRowWriter& row) { std::visit([&](const auto& h) { h.WriteExportRow(row); }, header); });
    });
}

void TraceExport::ExportRF(const Cls2G5SCNRFResult& result)
{
    guarded([&] {
        // One tick governs all the bands: the test uses the leaf's fixed name, while the files are
        // keyed by the band's own TraceName.
        if (!ticked_.contains(kRFLeaf))
            return;
        for (int band = 0; band < kRFBands; ++band) {
            cExportFile& f = file(result.TraceName(band), [&] { return result.ExportFileName(band); },
                                  [&] { return result.TraceColumnHeader(band); });
            write(f, result.FormatToExport(band));
        }
    });
}

void TraceExport::ExportBCCH(const Cls2G5ScannedBCCH& result)
{
    guarded([&] {
        if (!ticked_.contains(kBCCHLeaf))
            return;
        cExportFile& f = file(result.TraceName(), [&] { return result.ExportFileName(); },
                              [&] { return result.TraceColumnHeader(); });
        write(f, result.FormatToExport());
    });
}

void TraceExport::UpdatePosition(const cLOCCoordinates& position)
{
    // Not guarded: a position that arrives before Begin is kept and stamps the first rows of the
    // next run.
    longitude_ = position.sLongitudeEnDegre();
    latitude_ = position.sLatitudeEnDegre();
}

QStringList TraceExport::Paths() const
{
    QStringList paths;
    for (const auto& f : files_)
        paths << f->Path();
    return paths;
}

namespace {
template <typename Report>
void bindKind(TraceExport& exporter, c2G5TRC& trace, void (c2G5TRC::*signal)(const std::shared_ptr<Report>&),
              bool withInfo = false)
{
    // The exporter is the connection's context object, so Qt drops the connection when the
    // exporter is destroyed and the captured reference is not used after that.
    QObject::connect(&trace, signal, &exporter, [&exporter, withInfo](const std::shared_ptr<Report>& report) {
        if (report)
            exporter.ExportReport(*report, withInfo);
    });
}
} // namespace

// Call this once for a trace object: Qt does not recognise repeated lambda connections, so a
// second call would write each report's rows twice.
void TraceExport::BindTrace(c2G5TRC& trace)
{
    connect(&trace, &c2G5TRC::LayerMessageChange, this, [this](const std::shared_ptr<ClsLM>& m) {
        if (m)
            ExportLayerMessage(*m);
    });
    connect(&trace, &c2G5TRC::RLCBlockHeaderChange, this,
            [this](const std::shared_ptr<ClsLM2G5RLCBlockHeaders>& h) {
                if (h)
                    ExportBlockHeaders(*h);
            });
    connect(&trace, &c2G5TRC::CoordinatesChange, this, [this](const std::shared_ptr<cLOCCoordinates>& c) {
        if (c)
            UpdatePosition(*c);
    });
    bindKind(*this, trace, &c2G5TRC::QOSRLCChange);
    bindKind(*this, trace, &c2G5TRC::QOSLLCChange);
    bindKind(*this, trace, &c2G5TRC::QOSGSMChange);
    bindKind(*this, trace, &c2G5TRC::QOSAMRChange);
    bindKind(*this, trace, &c2G5TRC::LS2G5MACChange);
    bindKind(*this, trace, &c2G5TRC::LS2G5RLCChange);
    bindKind(*this, trace, &c2G5TRC::LS2G5RRChange);
    bindKind(*this, trace, &c2G5TRC::LS2G5LLCChange);
    // The one kind bound with the phone information; the others get a null info pointer.
    bindKind(*this, trace, &c2G5TRC::LSMMChange, true);
    bindKind(*this, trace, &c2G5TRC::LSGMMChange);
    bindKind(*this, trace, &c2G5TRC::LSSMChange);
    bindKind(*this, trace, &c2G5TRC::LS2G5SNDCPChange);
    bindKind(*this, trace, &c2G5TRC::LS2G5GARCChange);
    bindKind(*this, trace, &c2G5TRC::RL2G5Layer1ReportChange);
    bindKind(*this, trace, &c2G5TRC::RL2G5CoverIChange);
    bindKind(*this, trace, &c2G5TRC::RL2G5BAListChange);
    bindKind(*this, trace, &c2G5TRC::RL2G5WifiChange);
}
