/*
 * Unpacks a configuration block of three head octets and up to three threshold and hysteresis
 * pairs, then offers it as texts or export fields. Decode marks the slots it fills as valid, and
 * the later reads pass that mark on with the value. The text methods and AddExportFields apply the
 * same rules separately, so a change to one has to be made in the other.
 */
#include "cAMRConfiguration.h"

#include "AppError.h"
#include "FctStd.h"
#include "FrameItems.h"
#include "MdlExport.h"
#include "QosTexts.h"

namespace {

// The causes 0 to 4; any other cause reads as an empty text.
QLatin1StringView CauseText(std::uint8_t cause)
{
    static constexpr const char* kCauses[] = {
        "Initialisation",
        "Reception of L3 Channel Modify message",
        "Reception of RATSCCH message",
        "Reception of L3 Handover message",
        "Reception of L3 Assignment Command message",
    };
    // The cause field has three bits, so 5 to 7 can occur and must not index the array.
    return cause < std::size(kCauses) ? QLatin1StringView(kCauses[cause]) : QLatin1StringView();
}

constexpr QLatin1StringView kImplicitRule("GSM 05.09");

} // namespace

void cAMRConfiguration::Decode(const ClsFrame& frame, int offset)
{
    const auto head = FrameItems::Range(frame, offset + 1, 3);
    // Two bits limit the count to 3, which is the size of slots_.
    const int count = head[2] & 0x03;
    const auto pairs = FrameItems::Range(frame, offset + 4, 2 * count);
    // The first head octet packs four fields. For example, 0x55 gives cause 2, implicit rule set,
    // codec mode 2 and cmip_ true.
    cause_ = static_cast<std::uint8_t>(FctStd::ShiftRight(head[0], 5) & 0x07);
    implicitRule_ = FctStd::ShiftRight(head[0], 4) & 1;
    cmi_ = static_cast<std::uint8_t>(FctStd::ShiftRight(head[0], 1) & 0x03);
    cmip_ = head[0] & 1;
    acs_ = head[1];
    thresholds_ = static_cast<std::uint8_t>(count);
    // Clears slots left valid by an earlier decode that had more thresholds.
    slots_ = {};
    for (int i = 0; i < count; ++i)
        slots_[i] = {static_cast<std::uint8_t>(pairs[2 * i] & 0x3F), static_cast<std::uint8_t>(pairs[2 * i + 1] & 0x0F),
                     true};
}

QString cAMRConfiguration::ReconfigurationCause() const
{
    return CauseText(cause_);
}

QString cAMRConfiguration::CMI() const
{
    // With the implicit rule set, the rule's name replaces the number in cmi_.
    return implicitRule_ ? QString(kImplicitRule) : QString::number(cmi_);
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

void cAMRConfiguration::AddExportFields(ExportRowWriter& row) const
{
    row.Field(CauseText(cause_));
    if (implicitRule_)
        row.Field(kImplicitRule);
    else
        row.Number(cmi_);
    row.Number(cmip_ ? 1 : 0);
    row.Number(acs_);
    // Visits all three slots whatever the count, matching the six threshold and hysteresis columns
    // of the report's header.
    for (const Slot& s : slots_) {
        QosTexts::AddHalfSteps(s.valid, s.threshold, row);
        QosTexts::AddHalfSteps(s.valid, s.hysteresis, row);
    }
}
