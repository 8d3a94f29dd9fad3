/*
 * Shows how far the retrieval of a stored session has got, with one bar for the current object and
 * one for the whole session. The constructor lays out the dialog and then ties it to the signals
 * of the connected phone's storage, which move the bars and in the end close the dialog. Cancel
 * only passes the request on to the storage, so the dialog stays open until the storage reports
 * the end.
 */
#include "FrmRetreiveInfo.h"

#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "Twips.h"
#include "UctlLine.h"
#include "UctlPanel.h"
#include "WindowFactories.h"
#include "c2G5Storage.h"
#include "cAId2G5.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The bar lies 15 twips inside its panel on each side: 3780 - 2 * 15 = 3750 wide and 285 - 2 * 15
// = 255 high. The panel owns the bar and the parent owns the panel, so the caller deletes nothing.
QProgressBar* BarInPanel(QWidget* parent, const char* name, int top)
{
    auto* panel = new UctlPanel(parent);
    Twips::setGeometry(panel, 120, top, 3780, 285);
    auto* bar = new QProgressBar(panel);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    Twips::setGeometry(bar, 15, 15, 3750, 255);
    return bar;
}

} // namespace

FrmRetreiveInfo::FrmRetreiveInfo(WindowHost& host, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmRetreiveInfo"));
    setWindowTitle(QStringLiteral("Retreiving in progress"));
    // No minimise, maximise or close box: only the phone's answer ends it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(Twips::toPixelsX(4140), Twips::toPixelsY(2100));

    lblInfo_ = new QLabel(this);
    lblInfo_->setObjectName(QStringLiteral("LblInfo"));
    Twips::setGeometry(lblInfo_, 120, 60, 3900, 255);
    auto* anim = new QLabel(this);
    anim->setObjectName(QStringLiteral("RetrieveAnim"));
    Twips::setGeometry(anim, 120, 330, 3900, 300);
    // Looked up in the process's current directory; without the file the label stays blank.
    const QString avi = QDir::current().filePath(QStringLiteral("FileMove.avi"));
    if (QFileInfo::exists(avi)) {
        auto* movie = new QMovie(avi, {}, anim);
        // A format that Qt has no reader for makes the movie invalid, and the label stays blank
        // then too.
        if (movie->isValid()) {
            anim->setMovie(movie);
            movie->start();
        }
    }
    lblObject_ = new QLabel(QStringLiteral("Vocal marker"), this);
    lblObject_->setObjectName(QStringLiteral("LblObject"));
    Twips::setGeometry(lblObject_, 120, 660, 3900, 255);
    pgbObject_ = BarInPanel(this, "pgbObject", 900);
    auto* total = new QLabel(QStringLiteral("Total"), this);
    total->setObjectName(QStringLiteral("LblTotal"));
    Twips::setGeometry(total, 120, 1200, 3900, 255);
    pgbTotal_ = BarInPanel(this, "PgbTotal", 1440);
    auto* line = new UctlLine(this);
    line->setObjectName(QStringLiteral("UctlLine1"));
    Twips::setGeometry(line, 0, 1770, 4140, UctlLine::HeightTwips);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CmdCancel"));
    Twips::setGeometry(cancel, 2880, 1800, 1140, 285);
    connect(cancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });

    if (ClsMobile* phone = host.Connector().ConnectedZelo())
        if (cAId2G5* aid = phone->AId2G5())
            oStrorage_ = aid->Storage();
    // Without a storage the dialog is laid out but follows no signals.
    if (!oStrorage_)
        return;
    c2G5Storage* s = oStrorage_;
    // Only the object bar restarts with each object; the total runs on.
    connect(s, &c2G5Storage::ObjectRetrieveStart, this, [this](std::int32_t, std::int32_t) { pgbObject_->setValue(0); });
    connect(s, &c2G5Storage::ObjectRetrieveProgress, this,
            [this](std::int32_t type, std::int32_t id, std::int32_t object, std::int32_t totalProgress) {
                // An object of another type leaves the label's text as it was.
                if (type == c2G5Storage::TraceObject)
                    lblObject_->setText(QStringLiteral("Trace record"));
                else if (type == c2G5Storage::VocalMarkerObject)
                    lblObject_->setText(QStringLiteral("Vocal marker #%1").arg(id));
                // QProgressBar ignores a value outside its range, so 101 would leave the bar where
                // it stood; bounded, it shows 100.
                pgbTotal_->setValue(qBound(0, totalProgress, 100));
                pgbObject_->setValue(qBound(0, object, 100));
            });
    // Fills the bar even if the last progress report was below 100.
    connect(s, &c2G5Storage::ObjectRetrieveEnd, this, [this](std::int32_t, std::int32_t) { pgbObject_->setValue(100); });
    connect(s, &c2G5Storage::SessionRetrievingCompleted, this, [this] {
        pgbTotal_->setValue(100);
        close();
    });
    connect(s, &c2G5Storage::SessionRetrievingCanceled, this, [this] { close(); });
}

void FrmRetreiveInfo::SetInfo(const QString& text)
{
    lblInfo_->setText(text);
}

void FrmRetreiveInfo::CmdCancel_Click()
{
    // The QPointer is null when there was no storage at opening, and turns null if the storage is
    // deleted while the dialog is open.
    if (oStrorage_)
        oStrorage_->StopRetreiving();
}
