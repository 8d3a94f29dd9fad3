/*
 * Holds the default window sizes in a list built from a constant array and searched by name from
 * front to back. RegisterDefaultWindowSizes has to run before the first lookup, since
 * DefaultWindowSize does not fill the list itself and finds nothing until then.
 */
#include "FctStdWindowSizes.h"

#include <QList>
#include <QPair>

namespace FctStd {
namespace {

struct SizeRow {
    const char* window;
    std::int32_t width;
    std::int32_t height;
};

// In the order of filling.
constexpr SizeRow kDefaultSizes[] = {
    {"FrmAMR", 9150, 8115},
    {"FrmDataTransfer", 10575, 9375},
    {"FrmLS2G5LLC", 3615, 1440},
    {"FrmLS2G5MAC", 5280, 7950},
    {"FrmLS2G5RLC", 2655, 1980},
    {"FrmLS2G5RR", 3645, 5220},
    {"FrmLSGMM", 3825, 5025},
    {"FrmLSMM", 3600, 5025},
    {"FrmLSSM", 7020, 6495},
    {"FrmQoSGSM", 2325, 2745},
    {"FrmRL2G5Layer1Report", 10470, 2835},
    {"FrmSNDCP", 2475, 1200},
    {"FrmSnr", 2625, 6765},
    {"FrmRLWifi", 4755, 3450},
    {"FrmLS2G5GARC", 3645, 3960},
    {"FrmDVBHSP", 7650, 6840},
    {"FrmScanWifi", 7410, 4125},
    {"FrmDVBHL1", 3330, 4995},
};

// A static inside the function is built at its first use, so the table is ready even for a caller
// that runs during static initialisation.
QList<QPair<QString, cWindowsDefaultParam>>& Table()
{
    static QList<QPair<QString, cWindowsDefaultParam>> table;
    return table;
}

} // namespace

void RegisterDefaultWindowSizes()
{
    auto& table = Table();
    // A table with entries counts as filled; without this check a second call would append each
    // row again.
    if (!table.isEmpty())
        return;
    for (const SizeRow& row : kDefaultSizes) {
        cWindowsDefaultParam param;
        param.DefaultHeight = row.height;
        param.DefaultWidth = row.width;
        table.append({QString::fromLatin1(row.window), param});
    }
}

std::optional<cWindowsDefaultParam> DefaultWindowSize(const QString& windowName)
{
    for (const auto& [name, param] : Table())
        if (name.compare(windowName, Qt::CaseInsensitive) == 0)
            return param;
    return std::nullopt;
}

} // namespace FctStd
