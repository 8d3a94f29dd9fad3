#pragma once
// The export of one replayed trace into CSV files: routes each decoded report whose kind is
// ticked to the file of its kind (created at the kind's first report, with the trace file's
// header lines and the kind's column header), stamps the rows with the last GPS position,
// and at the end closes every file (each then takes its final name). A user's cancel keeps
// the rows written so far: every open file ends with the line "Export canceled by user!" and
// is closed; kinds not met yet get no file. A failure drops every file, so that none looks
// whole, and leaves older files of the same names byte-identical.
//
// Kinds are the leaves of the export tree, "SubType" + type + subtype digits. The files are
// "<folder>/<trace base name>_<suffix>.csv". Every layer-message kind but the block headers
// writes into the one file "LM"; an RF scan result writes one row into each of its six
// band files; a BCCH scan result into the file of its band.
//
// A failed open or write stops the export: the files are dropped, `Failed` is raised once
// with the reason (the system's, such as "No space left on device"), and further reports are
// ignored until the next Begin. Rows are written as the report classes give them, with only
// their position fields replaced: no field is added or removed.
#include "cExport.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class Cls2G5SCNRFResult;
class Cls2G5ScannedBCCH;
class ClsLM;
class ClsLM2G5RLCBlockHeaders;
class ExportableReport;
class MobileInfo;
class c2G5SCNWifi;
class c2G5TRC;
class cLOCCoordinates;

class TraceExport : public QObject {
    Q_OBJECT
public:
    // Where and what an export writes.
    struct Target {
        QString folder;      // destination folder
        QString baseName;    // the trace file's name without folder and extension
        QString header;      // the five header lines, joined by CR LF
    };

    // The ticked leaves of the export tree.
    void setTicked(const QSet<QString>& leaves) { ticked_ = leaves; }
    const QSet<QString>& Ticked() const { return ticked_; }

    // Starts an export into `target`; `info` is the phone information the NAS MM kind takes.
    void Begin(const Target& target, const MobileInfo* info);
    // Every open file takes its final name; false (with `Failed` raised) when one cannot.
    bool Finish();
    // The user's cancel: every open file gets the cancel line and takes its final name;
    // false (with `Failed` raised) when one cannot. Further reports are ignored.
    bool Cancel();
    // Drops every open file unwritten (the end of a run that never finished).
    void Abandon();
    bool Running() const { return running_; }
    const QString& Error() const { return error_; }

    // The last position ("***" each until the first position report; kept across exports).
    const QString& LastLongitude() const { return longitude_; }
    const QString& LastLatitude() const { return latitude_; }
    void ResetPosition();
    // The row with its position fields (2 and 3) replaced by the last position. Only those
    // two fields are touched, so a free text holding the placeholder words stays as it is.
    QString UpdateCoordinate(const QString& row) const;

    // Routing of one report of each shape.
    void ExportReport(const ExportableReport& report, bool withInfo = false);
    void ExportLayerMessage(const ClsLM& message);
    void ExportBlockHeaders(const ClsLM2G5RLCBlockHeaders& headers);
    void ExportRF(const Cls2G5SCNRFResult& result);
    void ExportBCCH(const Cls2G5ScannedBCCH& result);
    void UpdatePosition(const cLOCCoordinates& position);

    // Connects every export kind of the trace service to this export.
    void BindTrace(c2G5TRC& trace);
    // The files written so far (the final paths), in order of creation.
    QStringList Paths() const;

signals:
    void Failed(const QString& reason);

private:
    // A row cut around its position fields, those replaced: head + longitude + separator +
    // latitude + tail is the row to write.
    struct RowPieces {
        QStringView head, longitude, separator, latitude, tail;
    };
    RowPieces pieces(QStringView row) const;
    // The file of `key`, created when missing with the texts `suffix()` and `columnHeader()`.
    template <typename Suffix, typename Columns>
    cExportFile& file(const QString& key, Suffix suffix, Columns columnHeader);
    void write(cExportFile& file, const QString& row);
    // A row that `write` gives a row writer straight into the file's block, with the last
    // position.
    template <typename Write> void writeRow(cExportFile& file, Write write);
    bool closeAll();
    template <typename Work> void guarded(Work work);
    void fail(const QString& reason);

    QSet<QString> ticked_;
    Target target_;
    const MobileInfo* info_ = nullptr;
    cExport files_;
    bool running_ = false;
    QString error_;
    QString longitude_ = QStringLiteral("***");
    QString latitude_ = QStringLiteral("***");
};
