/*
 * Builds eight timeslot boxes, a TFI field and an acknowledgement label for each direction, then
 * redraws both directions from every report it follows. The constructor fills down_ and up_ first,
 * because the group layouts and the report handler take their widgets from there. For each
 * direction drawDirection chooses the text and colour of a box and hands them to setBox. After the
 * layout is restored, a window in the normal state is locked at the size it then has.
 */
#include "FrmLS2G5RLC.h"

#include "Cls2G5RLC.h"
#include "ClsRLCinfo.h"
#include "ReportFields.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace ReportFields;

namespace {

// Used as the text colour on all box backgrounds, so a colour added to SchemeColour has to stay
// readable under it.
const QColor kTimeslotText(224, 224, 0);

QLabel* BoldLabel(QWidget* parent, const QString& text, const QString& name = {})
{
    QLabel* label = Label(parent, text, name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

QColor FrmLS2G5RLC::SchemeColour(std::int32_t family)
{
    return family == 0 ? QColor(0, 128, 0) : QColor(0, 0, 192);
}

FrmLS2G5RLC::FrmLS2G5RLC(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmLS2G5RLC", "LS - RLC", 2, 2, CloseRule::AnyButProgram},
                   parent)
{
    auto* column = new QVBoxLayout(this);
    // The widgets start as children of the form, and adding them to a group's grid later moves
    // them under that group. Box n is stored at index n, the order drawDirection relies on.
    const auto makeDirection = [this](Direction& d, const char* boxName, const char* ackName, const char* tfiName) {
        for (int n = 0; n < 8; ++n) {
            QLabel* box = Label(this, QString(), ArrayName(boxName, n));
            box->setAlignment(Qt::AlignCenter);
            box->setFrameShape(QFrame::Box);
            // A label does not paint its own background by default; without this the Window colour
            // set by setBox would not show.
            box->setAutoFillBackground(true);
            box->setMinimumWidth(14);
            d.timeslots[static_cast<std::size_t>(n)] = box;
            setBox(box, QString(), palette().color(QPalette::Button));
        }
        d.ack = Label(this, QStringLiteral("UNACK"), QString::fromLatin1(ackName));
        d.tfi = TextBox(this, QString::fromLatin1(tfiName), Qt::AlignHCenter);
        d.tfi->setMaximumWidth(40);
    };
    makeDirection(down_, "LblDownLinkTN", "LblAckDown", "TxtTFIDown");
    makeDirection(up_, "LblUpLinkTN", "LblAckUp", "TxtTFIUp");
    // A placeholder that stays until drawDirection rewrites the box.
    down_.timeslots[0]->setText(QStringLiteral("-"));

    QGroupBox* dl = Group(this, QStringLiteral("DL"));
    auto* dlGrid = new QGridLayout(dl);
    dlGrid->addWidget(down_.ack, 0, 0, 1, 3);
    dlGrid->addWidget(Label(dl, QStringLiteral("TFI")), 0, 5, 1, 2, Qt::AlignRight);
    dlGrid->addWidget(down_.tfi, 0, 7, 1, 2);
    dlGrid->addWidget(Label(dl, QStringLiteral("TS ")), 1, 0);
    for (int n = 0; n < 8; ++n)
        dlGrid->addWidget(down_.timeslots[static_cast<std::size_t>(n)], 1, n + 1);
    column->addWidget(dl);

    QGroupBox* ul = Group(this, QString());
    auto* ulGrid = new QGridLayout(ul);
    ulGrid->addWidget(Label(ul, QStringLiteral("TS")), 0, 0);
    QFont small(QStringLiteral("Courier New"));
    small.setPointSizeF(6.75);
    for (int n = 0; n < 8; ++n) {
        ulGrid->addWidget(up_.timeslots[static_cast<std::size_t>(n)], 0, n + 1);
        QLabel* number = Label(ul, QString::number(n));
        number->setFont(small);
        number->setAlignment(Qt::AlignCenter);
        ulGrid->addWidget(number, 1, n + 1);
    }
    ulGrid->addWidget(BoldLabel(ul, QStringLiteral("UL")), 2, 0);
    ulGrid->addWidget(up_.ack, 2, 1, 1, 3);
    ulGrid->addWidget(Label(ul, QStringLiteral("TFI")), 2, 5, 1, 2, Qt::AlignRight);
    ulGrid->addWidget(up_.tfi, 2, 7, 1, 2);
    column->addWidget(ul);

    follow<Cls2G5RLC>(&c2G5TRC::LS2G5RLCChange, [this](const Cls2G5RLC& r) {
        drawDirection(down_, r.DownLink());
        drawDirection(up_, r.UpLink());
    });
}

void FrmLS2G5RLC::setBox(QLabel* box, const QString& text, const QColor& colour)
{
    // Starts from a copy of the box's palette, so the roles not set here keep their values.
    QPalette p = box->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, kTimeslotText);
    box->setPalette(p);
    box->setText(text);
}

void FrmLS2G5RLC::drawDirection(const Direction& d, const ClsRLCinfo& info)
{
    const QColor buttonFace = palette().color(QPalette::Button);
    // With an allocation of 0x30, bits 5 and 4 are set; 7 - n reaches them at n = 2 and n = 3, so
    // those two boxes count as allocated.
    for (int n = 0; n < 8; ++n) {
        QLabel* box = d.timeslots[static_cast<std::size_t>(n)];
        // The allocation octet names timeslot 0 by its highest bit.
        const bool allocated = (info.TimeslotAlloc() >> (7 - n) & 1) != 0;
        // A free slot is emptied even if its box held a number before. An allocated slot whose
        // scheme value is 0 or less gets a T on the button colour, which keeps it distinct from a
        // free one.
        if (!allocated)
            setBox(box, QString(), buttonFace);
        else if (info.CSvalue(n) > 0)
            setBox(box, QString::number(info.CSvalue(n)), SchemeColour(info.CSType(n)));
        else
            setBox(box, QStringLiteral("T"), buttonFace);
    }
    d.tfi->setText(info.TFI());
    d.ack->setText(info.AckMode());
}

void FrmLS2G5RLC::LayoutRestored()
{
    // A fixed border: the user cannot resize it.
    if (isNormalState())
        frame()->setFixedSize(frame()->size());
}
