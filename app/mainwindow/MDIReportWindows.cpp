// The report windows follow the trace configuration the phone reports: for every trace type
// a window is shown while one of its subtypes is on and unloaded by the program when none
// is. The routines keep no state of their own; the state is which windows are loaded.
#include "MDI.h"

#include <QLabel>

namespace {

bool bitOf(std::int32_t bitmap, int n)
{
    return (static_cast<std::uint32_t>(bitmap) >> n & 1u) != 0;
}

// The layer-state windows of trace type 2 by subtype 1 to 9.
const char* const kLayerStateWindows[] = {"FrmLS2G5MAC", "FrmLS2G5RLC", "FrmLS2G5RR", "FrmLS2G5LLC", "FrmLSMM",
                                          "FrmLSGMM",    "FrmLSSM",     "FrmSNDCP",   "FrmLS2G5GARC"};

// The radio-link windows of trace type 7 in the order their bits are tested.
constexpr struct {
    int bit;
    const char* window;
} kRadioLinkWindows[] = {{0, "FrmRL2G5Layer1Report"}, {2, "FrmBAList"}, {1, "FrmSnr"}, {3, "FrmRLWifi"}};

} // namespace

void MDI::showOrUnload(const char* window, bool shown)
{
    const QString name = QString::fromLatin1(window);
    if (shown)
        ShowForm(name);
    else
        UnloadForm(name);
}

void MDI::ShowTraceWindows(std::int32_t traceType, std::int32_t bitmap)
{
    switch (traceType) {
    case 0: ShowLayerMessageWindows(bitmap); break;
    case 1: ShowQoSWindows(bitmap); break;
    case 2: ShowLayerStateWindows(bitmap); break;
    case 7: ShowRadioLinkWindows(bitmap); break;
    case 9: ShowLocationWindow(bitmap); break;
    default: break;
    }
}

void MDI::ShowDVBHTraceWindows(std::int32_t traceType, std::int32_t bitmap)
{
    if (traceType == 7)
        ShowDVBHL1Windows(bitmap);
}

void MDI::ShowLayerMessageWindows(std::int32_t bitmap)
{
    for (const int n : {0, 3, 2, 1, 6, 5, 4, 7}) {
        if (n == 4)
            showOrUnload("FrmLM2G5RLCBlockHeaders", bitOf(bitmap, 4));
        else if (bitOf(bitmap, n))
            showOrUnload("FrmLM", true);
    }
    if ((bitmap & 0xEF) == 0)
        showOrUnload("FrmLM", false);
}

void MDI::ShowQoSWindows(std::int32_t bitmap)
{
    showOrUnload("FrmQoSGSM", bitOf(bitmap, 2));
    for (const int n : {0, 1})
        if (bitOf(bitmap, n))
            showOrUnload("FrmDataTransfer", true);
        else if (!bitOf(bitmap, 1 - n))
            showOrUnload("FrmDataTransfer", false);
    showOrUnload("FrmAMR", bitOf(bitmap, 3));
}

void MDI::ShowLayerStateWindows(std::int32_t bitmap)
{
    // The service-state subtype has no window: its status-bar panel empties when it is off.
    if (!bitOf(bitmap, 0))
        static_cast<QLabel*>(control(QStringLiteral("ServiceState")))->clear();
    for (int n = 1; n <= 9; ++n)
        showOrUnload(kLayerStateWindows[n - 1], bitOf(bitmap, n));
}

void MDI::ShowRadioLinkWindows(std::int32_t bitmap)
{
    for (const auto& row : kRadioLinkWindows)
        showOrUnload(row.window, bitOf(bitmap, row.bit));
}

void MDI::ShowLocationWindow(std::int32_t bitmap)
{
    // Any subtype on keeps the window, mDIReportWindowsBit 31 included.
    showOrUnload("FrmLocation", bitmap != 0);
}

void MDI::ShowDVBHL1Windows(std::int32_t bitmap)
{
    showOrUnload("FrmDVBHL1", bitOf(bitmap, 0));
}
