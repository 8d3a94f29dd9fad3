/*
 * Enters five MDI child windows in the catalogue, each under a string key with a small lambda that
 * makes the window for a given host. Registering therefore needs no host of its own. Each lambda
 * returns its new window as a plain QWidget pointer and keeps no hold on it.
 */
#include "RegisterViewWindows.h"

#include "FrmDVBHL1.h"
#include "FrmDVBHSP.h"
#include "FrmRLWifi.h"
#include "FrmScanWiFi.h"
#include "FrmSpectrum.h"
#include "WindowFactories.h"

void RegisterViewWindows(WindowFactories& windows)
{
    windows.Register(QStringLiteral("FrmDVBHL1"), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new FrmDVBHL1(host); });
    windows.Register(QStringLiteral("FrmDVBHSP"), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new FrmDVBHSP(host); });
    windows.Register(QStringLiteral("FrmRLWifi"), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new FrmRLWifi(host); });
    windows.Register(QStringLiteral("FrmScanWiFi"), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new FrmScanWiFi(host); });
    windows.Register(QStringLiteral("FrmSpectrum"), WindowKind::MdiChild,
                     [](WindowHost& host) -> QWidget* { return new FrmSpectrum(host); });
}
