#include "cAMRConfiguration.h"

#include "AppError.h"
#include "FctStd.h"
#include "FrameItems.h"
#include "QosTexts.h"

#include <QStringList>

void cAMRConfiguration::Decode(const ClsFrame& frame, int offset)
{
    const auto head = FrameItems::Range(frame, offset + 1, 3);
    const int count = head[2] & 0x03;
    const auto pairs = FrameItems::Range(frame, offset + 4, 2 * count);
    cause_ = static_cast<std::uint8_t>(FctStd::ShiftRight(head[0], 5) & 0x07);
    implicitRule_ = FctStd::ShiftRight(head[0], 4) & 1;
    cmi_ = static_cast<std::uint8_t>(FctStd::ShiftRight(head[0], 1) & 0x03);
    cmip_ = head[0] & 1;
    acs_ = head[1];
    thresholds_ = static_cast<std::uint8_t>(count);
    slots_ = {};
    for (int i = 0; i < count; ++i)
        slots_[i] = {static_cast<std::uint8_t>(pairs[2 * i] & 0x3F), static_cast<std::uint8_t>(pairs[2 * i + 1] & 0x0F),
                     true};
}

QString cAMRConfiguration::ReconfigurationCause() const
{
    static const char* const kCauses[] = {
        "Initialisation",
        "Reception of L3 Channel Modify message",
        "Reception of RATSCCH message",
        "Reception of L3 Handover message",
        "Reception of L3 Assignment Command message",
    };
    return cause_ < 5 ? QString::fromLatin1(kCauses[cause_]) : QString();
}

QString cAMRConfiguration::CMI() const
{
    return implicitRule_ ? QStringLiteral("GSM 05.09") : QString::number(cmi_);
}

const cAMRConfiguration::Slot& cAMRConfiguration::SlotAt(int slot) const
{
    if (slot < 1 || slot > 3)
        throw AppError::indexOutOfRange(QStringLiteral("cAMRConfiguration"));
    return slots_[static_cast<std::size_t>(slot - 1)];
}

QString cAMRConfiguration::Hysteresis(int slot) const
{
    const Slot& s = SlotAt(slot);
    return QosTexts::IfValid(s.valid, QosTexts::HalfSteps(s.hysteresis));
}

QString cAMRConfiguration::Threshold(int slot) const
{
    const Slot& s = SlotAt(slot);
    return QosTexts::IfValid(s.valid, QosTexts::HalfSteps(s.threshold));
}

QString cAMRConfiguration::FormatToExport() const
{
    QStringList fields{ReconfigurationCause(), CMI(), CMIP(), QString::number(acs_)};
    for (int slot = 1; slot <= 3; ++slot)
        fields << Threshold(slot) << Hysteresis(slot);
    return fields.join(QLatin1Char(';'));
}
