/*
 * Shows whether the phone is attached for GSM and for GPRS, and sends attach or detach orders
 * where the user's choice differs from the reported state. State changes arrive as signals from
 * the service and set the option buttons. Send also disables itself and starts a timer, whose tick
 * asks the phone for its state and enables the button again.
 */
#include "FrmSPatachDetach.h"

#include "ServicesOfPhone.h"
#include "c2G5IS.h"
#include "c2G5SP.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Creates the two buttons and hands them back through the reference parameters. They are children
// of the frame, so the GSM pair and the GPRS pair are exclusive each on its own. The frame has no
// parent until the dialog's layout takes it in.
QGroupBox* choiceFrame(const char* name, const char* caption, QRadioButton*& attach, QRadioButton*& detach,
                       const char* attachName, const char* detachName)
{
    auto* frame = new QGroupBox(QString::fromLatin1(caption));
    frame->setObjectName(QString::fromLatin1(name));
    attach = new QRadioButton(QStringLiteral("Attach"), frame);
    attach->setObjectName(QString::fromLatin1(attachName));
    detach = new QRadioButton(QStringLiteral("Detach"), frame);
    detach->setObjectName(QString::fromLatin1(detachName));
    auto* column = new QVBoxLayout(frame);
    column->addWidget(attach);
    column->addWidget(detach);
    return frame;
}

// Only 1 counts as attached; 0 and every other value show "Detach".
void showState(QRadioButton* attach, QRadioButton* detach, std::int32_t state)
{
    (state == 1 ? attach : detach)->setChecked(true);
}

} // namespace

FrmSPatachDetach::FrmSPatachDetach(WindowHost& host)
    : ServiceDialog(host, "FrmSPatachDetach", "Attach/Detach", true), oSP_(ConnectedServices(host)),
      tmrDelayedRequest_(host.Clock(), [this] { TmrDelayedRequest_Timer(); })
{
    fraGSM_ = choiceFrame("FraGSM", "GSM", optGSMAttach_, optGSMDetach_, "OptGSMAttach", "OptGSMDetach");
    fraGPRS_ = choiceFrame("FraGPRS", "GPRS", optGPRSAttach_, optGPRSDetach_, "OptGPRSAttach", "OptGPRSDetach");
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("UctlLine1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    cmdRequest_ = new QPushButton(QStringLiteral("Request"), this);
    cmdRequest_->setObjectName(QStringLiteral("CmdRequest"));
    cmdSend_ = new QPushButton(QStringLiteral("Send"), this);
    cmdSend_->setObjectName(QStringLiteral("CmdSend"));

    auto* frames = new QHBoxLayout;
    frames->addWidget(fraGSM_);
    frames->addWidget(fraGPRS_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdRequest_);
    buttons->addWidget(cmdSend_);
    auto* page = new QVBoxLayout(this);
    page->addLayout(frames);
    page->addWidget(line);
    page->addLayout(buttons);
    page->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdRequest_, &QPushButton::clicked, this, &FrmSPatachDetach::CmdRequest_Click);
    connect(cmdSend_, &QPushButton::clicked, this, &FrmSPatachDetach::CmdSend_Click);
    tmrDelayedRequest_.setInterval(DelayedRequestMs);

    // Stays false unless there is a connected phone whose settings are present and report GPRS.
    bool gprs = false;
    if (cAId2G5* aid = ConnectedAId2G5(host))
        gprs = aid->InfosAndSettings() && aid->InfosAndSettings()->Capabilities().GPRS();
    if (oSP_) {
        connect(oSP_, &c2G5SP::AttachStateGSMChange, this, &FrmSPatachDetach::oSP_AttachStateGSMChange);
        connect(oSP_, &c2G5SP::AttachStateGPRSChange, this, &FrmSPatachDetach::oSP_AttachStateGPRSChange);
    }
    // The handler is called directly to show the state the service already holds, without waiting
    // for a signal. With no service, 0 shows "Detach".
    oSP_AttachStateGSMChange(oSP_ ? oSP_->GSMAttachState() : 0);
    // The enabled frame is also the flag that CmdSend_Click tests, so a phone without GPRS is sent
    // no GPRS order.
    fraGPRS_->setEnabled(gprs);
    if (gprs)
        oSP_AttachStateGPRSChange(oSP_ ? oSP_->GPRSAttachState() : 0);
}

void FrmSPatachDetach::oSP_AttachStateGSMChange(std::int32_t state)
{
    showState(optGSMAttach_, optGSMDetach_, state);
}

void FrmSPatachDetach::oSP_AttachStateGPRSChange(std::int32_t state)
{
    showState(optGPRSAttach_, optGPRSDetach_, state);
}

// Leaves the options as they are; they move when the service signals a state.
void FrmSPatachDetach::CmdRequest_Click()
{
    if (oSP_)
        oSP_->RequestAttachState();
}

// Sends nothing when the choice matches the reported state: Attach with 1, or Detach with 0. A
// value such as 2 matches neither, so either choice then sends its order. The caller must have
// checked that the service exists, because oSP_ is used here without a test.
void FrmSPatachDetach::sendWanted(QRadioButton* attach, QRadioButton* detach, std::int32_t reported, std::int32_t subtype)
{
    if (attach->isChecked() && reported != 1)
        oSP_->Attach(subtype);
    else if (detach->isChecked() && reported != 0)
        oSP_->Detach(subtype);
}

void FrmSPatachDetach::CmdSend_Click()
{
    if (oSP_) {
        sendWanted(optGSMAttach_, optGSMDetach_, oSP_->GSMAttachState(), c2G5SP::GSMAttach);
        if (fraGPRS_->isEnabled())
            sendWanted(optGPRSAttach_, optGPRSDetach_, oSP_->GPRSAttachState(), c2G5SP::GPRSAttach);
    }
    // Starts whether or not an order was sent. Send stays disabled until the tick, so a second
    // click cannot repeat the orders in the meantime.
    tmrDelayedRequest_.setEnabled(true);
    cmdSend_->setEnabled(false);
}

void FrmSPatachDetach::TmrDelayedRequest_Timer()
{
    if (oSP_)
        oSP_->RequestAttachState();
    cmdSend_->setEnabled(true);
    // Switching the timer off at its first tick gives one request for each press of Send.
    tmrDelayedRequest_.setEnabled(false);
}
