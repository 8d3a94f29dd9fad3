/*
 * Builds a two-row window for header and data compression and refills both text boxes from each
 * SNDCP report handed to its callback.
 */
#include "FrmSNDCP.h"

#include "Cls2G5SNDCP.h"
#include "ReportFields.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace ReportFields;

FrmSNDCP::FrmSNDCP(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmSNDCP", "LS - SNDCP", 2, 8, CloseRule::UserClose, FrozenTest::None}, parent)
{
    // The grid is installed on the window first, because AddRow takes the parent of its labels and
    // boxes from it.
    auto* grid = new QGridLayout(this);
    QLineEdit* header = AddRow(grid, 0, QStringLiteral("Header compression"), QStringLiteral("TxtHeader"), Qt::AlignHCenter);
    QLineEdit* data = AddRow(grid, 1, QStringLiteral("Data compression"), QStringLiteral("TxtData"), Qt::AlignHCenter);
    UsableSize::ScrollWhenSmaller(this);

    follow<Cls2G5SNDCP>(&c2G5TRC::LS2G5SNDCPChange, [header, data](const Cls2G5SNDCP& r) {
        header->setText(r.HeaderCompression());
        data->setText(r.DataCompression());
    });
}
