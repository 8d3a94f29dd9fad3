#pragma once
// "Attach/Detach": shows whether the phone is attached to GSM and to GPRS as it last reported,
// and orders an attach or a detach of each. After a Send, Send stays disabled for two seconds
// and the states are then asked for again; the replies move the options.
#include "ServiceDialog.h"
#include "Timer.h"

#include <QPointer>

#include <cstdint>

class QGroupBox;
class QPushButton;
class QRadioButton;
class WindowHost;
class c2G5SP;

class FrmSPatachDetach final : public ServiceDialog {
    Q_OBJECT
public:
    static constexpr std::int64_t DelayedRequestMs = 2000;

    // The delayed request runs on the host's clock.
    explicit FrmSPatachDetach(WindowHost& host);

    void CmdRequest_Click();
    void CmdSend_Click();

private:
    void oSP_AttachStateGSMChange(std::int32_t state);
    void oSP_AttachStateGPRSChange(std::int32_t state);
    void TmrDelayedRequest_Timer();
    // Sends the wanted state of one frame when it differs from the reported one.
    void sendWanted(QRadioButton* attach, QRadioButton* detach, std::int32_t reported, std::int32_t subtype);

    QPointer<c2G5SP> oSP_;
    QGroupBox* fraGSM_;
    QRadioButton* optGSMAttach_;
    QRadioButton* optGSMDetach_;
    QGroupBox* fraGPRS_;
    QRadioButton* optGPRSAttach_;
    QRadioButton* optGPRSDetach_;
    QPushButton* cmdRequest_;
    QPushButton* cmdSend_;
    hclock::Timer tmrDelayedRequest_;
};
