/*
 * Sends forcing commands to the phone and mirrors the forcing states it reports. SetState and
 * SendLayerMessageForcing build command contents but leave the table alone; Decode passes state
 * reports to DecodeForcingState, which updates the table, the active count and the layer-message
 * slots and then raises StateChange. The panel getters read that same table, so they show a
 * command's effect once the phone has reported it.
 */
#include "c2G5FRC.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "ZeloprotService.h"

namespace {

constexpr std::int32_t kAid = 2;
constexpr std::int32_t kType = 3;
constexpr std::int32_t kCommand = 0;

} // namespace

void c2G5FRC::DeactivateAll()
{
    for (std::int32_t subtype = 0; subtype < SubtypeCount; ++subtype) {
        // Works from the reported states, so a forcing that was commanded but not yet reported is
        // passed over.
        if (entry(subtype).state != 0)
            SetState(subtype, 0);
    }
}

void c2G5FRC::SetState(std::int32_t FRCSubType, std::int32_t State, std::int32_t Param)
{
    if (FRCSubType < 0 || FRCSubType >= ConfigurationSubtype)
        return;
    ZeloprotService::Content content;
    if (State == 0) {
        // Switching off looks the same for every subtype, including the layer message, whose
        // switching on has its own method.
        content = {0, 0};
    } else {
        switch (FRCSubType) {
        // The channel travels as 3 + 8 bits: 600 is sent as 2, 88. The state byte is 1 whatever
        // non-zero State was given.
        case CellForcing: content = {1, 2, (Param >> 8) & 7, Param & 0xFF}; break;
        case CellLock:
        case CellBarring:
        case PathLoss:
        case PowerClass:
        // These carry no parameter: the state byte itself holds the chosen mode or bitmap, which
        // is why some getters return the state.
        case FrequencyBand: content = {State, 0}; break;
        case CodingScheme:
        case VoiceCodec:
        case AccessMode: content = {State, 1, Param & 0x0F}; break;
        case Ncc: content = {State, 1, Param}; break;
        default: return;   // layer message (own command) and subtypes without a forcing
        }
    }
    ZeloprotService::SendCommand(kAid, kType, FRCSubType, kCommand, content);
}

void c2G5FRC::RequestConfiguration(std::int32_t SubType)
{
    ZeloprotService::SendRequest(kAid, kType, SubType);
}

void c2G5FRC::RequestParam(std::int32_t SubType)
{
    ZeloprotService::SendRequest(kAid, kType, SubType);
}

void c2G5FRC::Decode(const ClsFrame& frame)
{
    if (frame.lType() != kType)
        return;
    const std::uint8_t category = frame.Category();
    if (category != 2 && category != 4)
        return;
    // Subtype 31 has no entry in the table and must not reach DecodeForcingState; its bitmap is
    // taken from replies (category 2) alone.
    if (frame.SubType() != ConfigurationSubtype)
        DecodeForcingState(frame);
    else if (category == 2)
        emit ConfigUpdated(frame.BitmapConfig());
}

// Item 1 is the state, item 2 the length of the value that follows, which must lie within
// the frame; subtypes without an entry (11 to 30) change nothing. Everything is read and
// checked before anything changes.
void c2G5FRC::DecodeForcingState(const ClsFrame& frame)
{
    const std::int32_t subtype = frame.SubType();
    if (subtype >= SubtypeCount)
        return;
    const std::int32_t state = frame.Item(1);
    const std::int32_t length = frame.Item(2);
    // A report that declares more value bytes than it carries is dropped whole.
    if (3 + length > frame.ItemCount())
        throw AppError::indexOutOfRange(QStringLiteral("c2G5FRC"));
    // Stays empty when the report brings no value, so that a reported 0 can be told from no
    // report.
    std::optional<std::int32_t> value;
    if (state != 0 && length > 0) {
        switch (subtype) {
        // Reverses the split made in SetState: 2 and 88 give 2 * 256 + 88 = 600.
        case CellForcing: value = frame.Item(3) * 256 + frame.Item(4); break;
        case CodingScheme:
        case VoiceCodec:
        case AccessMode: value = frame.Item(3) & 0x0F; break;
        case Ncc: value = frame.Item(3); break;
        default: break;
        }
    }
    if (subtype == LayerMessage) {
        if (state == 0) {
            // An "off" report concerns the command as a whole, so all slots are switched off
            // together.
            for (std::int32_t slot = 0; slot < cLmForcings::SlotCount; ++slot)
                lmForcing_.Forcing(slot)->setState(0);
        } else {
            // Runs before the table is touched: if decoding the slots throws, the stored state and
            // the count stay as they were.
            lmForcing_.Decode(frame);
        }
    }
    Entry& stored = table_[static_cast<std::size_t>(subtype)];
    // The count moves only on a change between zero and non-zero. A repeated report, or a change
    // from state 1 to 2, leaves it alone; this must be judged before the new state is stored.
    if (state == 0 && stored.state != 0)
        --nbActive_;
    else if (state != 0 && stored.state == 0)
        ++nbActive_;
    stored.state = state;
    // A report without a value keeps the previous one, also when the forcing goes off.
    if (value) {
        stored.value = *value;
        stored.valueReported = true;
    }
    // Raised last, so that a directly connected receiver already reads the new state, value and
    // count.
    emit StateChange(subtype, state);
}

std::int32_t c2G5FRC::State(std::int32_t SubType) const
{
    if (SubType < 0 || SubType >= SubtypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("c2G5FRC"));
    return entry(SubType).state;
}

std::int32_t c2G5FRC::valueWhileOn(std::int32_t subtype, std::int32_t off) const
{
    return entry(subtype).state == 1 ? entry(subtype).value : off;
}

QString c2G5FRC::FRCCellForcingBCCH() const
{
    const Entry& cell = entry(CellForcing);
    if (cell.state != 1)
        return QStringLiteral("***");
    // On but without any value reported yet: an empty text, not the default 0, which would look
    // like a channel.
    return cell.valueReported ? QString::number(cell.value) : QString();
}

std::int32_t c2G5FRC::FRCCodingScheme() const { return valueWhileOn(CodingScheme, -1); }

std::int32_t c2G5FRC::FRCCampingMode() const
{
    // The mode is the state itself, so unlike valueWhileOn this accepts any non-zero state.
    return entry(CellBarring).state != 0 ? entry(CellBarring).state : -1;
}

std::uint8_t c2G5FRC::FRCPowerClassBitmap() const { return static_cast<std::uint8_t>(entry(PowerClass).state); }
std::uint8_t c2G5FRC::FRCFrequencyBandBitmap() const { return static_cast<std::uint8_t>(entry(FrequencyBand).state); }
std::int32_t c2G5FRC::FRCCodec() const { return valueWhileOn(VoiceCodec, -1); }
std::int32_t c2G5FRC::FRCAccessMode() const { return valueWhileOn(AccessMode, -1); }
std::int32_t c2G5FRC::FRCNCCBitmap() const { return valueWhileOn(Ncc, 0); }

void c2G5FRC::Reset()
{
    // The values and their reported marks survive, so a forcing later reported on without a value
    // shows the earlier one. No StateChange is raised; receivers learn of the reset through
    // ConfigUpdated.
    for (Entry& e : table_)
        e.state = 0;
    nbActive_ = 0;
    emit ConfigUpdated(0);
}

bool c2G5FRC::SendLayerMessageForcing()
{
    std::int32_t bitmap = 0;
    ZeloprotService::Content parameters;
    for (std::int32_t slot = 0; slot < cLmForcings::SlotCount; ++slot) {
        const cLmForcing& forcing = *lmForcing_.Forcing(slot);
        if (forcing.State() != 1)
            continue;
        // Slots 0 and 2 give the bitmap 5. The bytes are appended in the same ascending order as
        // the bits, which ties them to their slots.
        bitmap |= 1 << slot;
        const ZeloprotService::Content bytes = forcing.PutInTab();
        parameters.insert(parameters.end(), bytes.begin(), bytes.end());
    }
    const auto count = static_cast<std::int32_t>(parameters.size());
    // Checked on the sum of all slots before sending, so the command goes out whole or not at all.
    if (count > cLmForcing::MaxCommandLength)
        return false;
    // With no slot on this is 0, 0, the same content SetState sends to switch the subtype off.
    ZeloprotService::Content content{bitmap, count};
    content.insert(content.end(), parameters.begin(), parameters.end());
    ZeloprotService::SendCommand(kAid, kType, LayerMessage, kCommand, content);
    return true;
}
