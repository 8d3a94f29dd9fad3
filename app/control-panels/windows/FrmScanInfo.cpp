/*
 * Shows one fixed line of text for the scan mode read at construction and forwards a click on Stop
 * to the scanning service. The service is held through a QPointer, so the window may outlive it. A
 * click does not close the window.
 */
#include "FrmScanInfo.h"

#include "Twips.h"
#include "c2G5SCN.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

FrmScanInfo::FrmScanInfo(c2G5SCN* scanning, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      scanning_(scanning)
{
    setObjectName(QStringLiteral("FrmScanInfo"));
    setWindowTitle(QStringLiteral("Scanning info"));
    setModal(false);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Twips::setGeometry(picture, 120, 120, 480, 480);
    lblMsg_ = new QLabel(this);
    lblMsg_->setObjectName(QStringLiteral("LblMsg"));
    lblMsg_->setTextFormat(Qt::PlainText);
    Twips::setGeometry(lblMsg_, 720, 240, 2700, 255);
    cmdStop_ = new QPushButton(QStringLiteral("Stop"), this);
    cmdStop_->setObjectName(QStringLiteral("CmdStop"));
    Twips::setGeometry(cmdStop_, 1320, 720, 1095, 375);
    connect(cmdStop_, &QPushButton::clicked, this, &FrmScanInfo::CmdStop_Click);
    setFixedSize(Twips::toPixelsX(3600), Twips::toPixelsY(1260));

    // The text names the scan running when the window opens; it is not updated afterwards.
    static const char* const texts[] = {"", "RF scanning in progress...", "BCCH scanning in progress...",
                                        "WiFi scanning in progress..."};
    // Without a service, or with a mode outside 1 to 3, index 0 gives an empty text; mode 2, for
    // example, shows the BCCH line.
    const std::int32_t mode = scanning_ ? scanning_->Mode() : 0;
    lblMsg_->setText(QString::fromLatin1(mode >= 1 && mode <= 3 ? texts[mode] : texts[0]));
}

void FrmScanInfo::CmdStop_Click()
{
    // The pointer turns null when the service object is destroyed, and a click then does nothing.
    if (scanning_)
        scanning_->Stop_();
}
