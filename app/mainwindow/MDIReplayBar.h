#pragma once
// The controls of the main window's replay bar and replay status fields (MDIReplay.cpp).
#include "MDI.h"

#include <QPointer>

#include <vector>

class QLabel;
class QToolButton;
class ReplayBarWidget;
class UctlLine;
class UctlPanel;

struct MDI::ReplayBar {
    ReplayBarWidget* picReplay = nullptr;
    QLabel* lblStartTime = nullptr;
    QLabel* lblEndDateTime = nullptr;
    UctlPanel* upnlReplayProgress = nullptr;
    UctlPanel* upnlReplayCursor = nullptr;
    ReplayBarWidget* imgNumericMarker = nullptr;
    ReplayBarWidget* imgVocalMarker = nullptr;
    std::vector<ReplayBarWidget*> imgMarker;
    // The second of each placed marker, beside its image: a resize of the bar places the
    // images again from it.
    std::vector<double> markerTime;
    ReplayBarWidget* picSlider = nullptr;
    std::vector<QToolButton*> transport;   // SNBPlay, SNBPause, SNBStop, SNBNext
    UctlLine* ulnSlider = nullptr;
    std::vector<ReplayBarWidget*> lnSpeed;
    ReplayBarWidget* picCurseurSpeed = nullptr;
    QLabel* imgStatus = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblNbFrame = nullptr;
    // The tooltip window shown during a cursor drag, and its label.
    QPointer<QWidget> frmToolTip;
    QLabel* tooltipText = nullptr;
};
