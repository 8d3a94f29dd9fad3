/*
 * Shows the LLC ciphering values in three labelled boxes, built once in the constructor and
 * overwritten by the handler given to follow.
 */
#include "FrmLS2G5LLC.h"

#include "Cls2G5LLC.h"
#include "ReportFields.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace ReportFields;

FrmLS2G5LLC::FrmLS2G5LLC(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLS2G5LLC", "LS - LLC", 2, 4}, parent)
{
    auto* grid = new QGridLayout(this);
    QLineEdit* algo = AddRow(grid, 0, QStringLiteral("Ciphering Algo . . . . . . . . . . . ."), QStringLiteral("TxtAlgo"));
    QLineEdit* number = AddRow(grid, 1, QStringLiteral("Kc seq. number . . . . . . . . . . ."), QStringLiteral("TxtKcNumber"));
    QLineEdit* key = AddRow(grid, 2, QStringLiteral("Ciphering key KC"), QStringLiteral("TxtCipheringKey"));
    // The sample has eight two-character groups, one for each octet of the 64-bit Kc; the
    // placeholder set next has the same length.
    Widen(key, QStringLiteral(" DD DD DD DD DD DD DD DD"));
    key->setText(QStringLiteral(" XX XX XX XX XX XX XX XX"));   // the design placeholder
    UsableSize::ScrollWhenSmaller(this);

    // The pointers are copied, as the locals end with the constructor.
    follow<Cls2G5LLC>(&c2G5TRC::LS2G5LLCChange, [=](const Cls2G5LLC& r) {
        algo->setText(r.CipheringAlgo());
        number->setText(r.KCSequenceNumber().toString());
        key->setText(r.CipheringKey());
    });
}
