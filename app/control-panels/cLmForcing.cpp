/*
 * Packs a forcing into its command bytes and unpacks the same layout from the phone's list.
 * PutInTab and Decode mirror each other, so a change of layout in one needs the same change in the
 * other. PutInTab checks neither completeness nor lengths; Valide and LengthError answer those
 * questions and have to be asked beforehand. In the byte fields, unset counts as length 0.
 */
#include "cLmForcing.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "FctStd.h"
#include "HexText.h"

namespace {

QString octetsText(const cLmForcing::Octets& octets)
{
    return octets ? HexText::FromOctets(*octets) : QString();
}

// Half of a parameter length, ties to even.
int half(int length)
{
    return static_cast<int>(FctStd::RoundHalfEven(length / 2.0));
}

cLmForcing::Octets items(const ClsFrame& frame, int from, int count)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(frame.Item(from + i));
    // An empty run becomes an unset field, which keeps the rule of Octets that a set field holds
    // at least one byte.
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

void append(ZeloprotService::Content& to, const cLmForcing::Octets& octets)
{
    if (octets)
        to.insert(to.end(), octets->begin(), octets->end());
}

std::int32_t size(const cLmForcing::Octets& octets)
{
    return octets ? static_cast<std::int32_t>(octets->size()) : 0;
}

} // namespace

bool cLmForcing::Valide() const
{
    // Change+ does not ask for this pair, because its trigger is a data pattern with a mask and
    // its command carries neither value.
    const bool header = pd_ != NotSet && mt_ != NotSet;
    switch (forcingType_) {
    case Creation: return header && channel_ != NotSet && data_.has_value();
    case Deletion: return header;
    case Change: return header && data_ && mask_;
    case ChangePlus: return triggerData_ && triggerMask_;
    default: return true;
    }
}

QString cLmForcing::LengthError() const
{
    const auto sameLength = [](const char* group, const Octets& data, const Octets& mask) -> QString {
        // Two unset fields pass as equal, both having size 0; one set and one unset do not.
        if (size(data) == size(mask))
            return {};
        return QStringLiteral("the %1 Mask must be as long as the %1 Data (%2 and %3 bytes)")
            .arg(QLatin1String(group)).arg(size(mask)).arg(size(data));
    };
    const auto atMost = [](const char* fields, std::int32_t bytes, std::int32_t max) -> QString {
        if (bytes <= max)
            return {};
        return QStringLiteral("the %1 may hold at most %2 bytes (%3)").arg(QLatin1String(fields)).arg(max).arg(bytes);
    };
    switch (forcingType_) {
    case Creation: return atMost("Parameters Data", size(data_), MaxCreationData);
    case Change: {
        const QString lengths = sameLength("Parameters", data_, mask_);
        return lengths.isEmpty() ? atMost("Parameters Data", size(data_), MaxChangeData) : lengths;
    }
    case ChangePlus: {
        QString lengths = sameLength("Trigger", triggerData_, triggerMask_);
        if (lengths.isEmpty())
            lengths = sameLength("Parameters", data_, mask_);
        // Trigger and parameters share one budget: 25 bytes of trigger data leave 100 for the
        // data, since 5 + 2 * 125 = 255.
        return lengths.isEmpty()
            ? atMost("Trigger Data and Parameters Data", size(triggerData_) + size(data_), MaxChangePlusData)
            : lengths;
    }
    default: return {};
    }
}

void cLmForcing::setForcingType(std::int32_t type)
{
    forcingType_ = type;
    // Change+ clears nothing, as it can use both data and mask. The trigger fields, discriminator
    // and message type survive a switch to any kind.
    switch (type) {
    case Creation: mask_.reset(); break;
    case Deletion:
        data_.reset();
        mask_.reset();
        channel_ = NotSet;
        break;
    case Change: channel_ = NotSet; break;
    default: break;
    }
}

QString cLmForcing::sForcingType() const
{
    switch (forcingType_) {
    case Creation: return QStringLiteral("Creation");
    case Deletion: return QStringLiteral("Deletion");
    case Change: return QStringLiteral("Change");
    case ChangePlus: return QStringLiteral("Change+");
    default: return {};
    }
}

QString cLmForcing::Pd() const
{
    return pd_ == NotSet ? QString() : FctStd::HexPadded(pd_ & 0xFF, 1);
}

// An empty text stores 0, which Valide counts as set, unlike NotSet.
void cLmForcing::setPd(const QString& text) { pd_ = HexText::LeadingNumber(text); }

QString cLmForcing::mt() const
{
    return mt_ == NotSet ? QString() : FctStd::HexPadded(mt_ & 0xFF, 1);
}

void cLmForcing::setMt(const QString& text) { mt_ = HexText::LeadingNumber(text); }

QString cLmForcing::Mask() const { return octetsText(mask_); }
void cLmForcing::setMask(const QString& text) { mask_ = HexText::Octets(text); }
QString cLmForcing::TriggerData() const { return octetsText(triggerData_); }
void cLmForcing::setTriggerData(const QString& text) { triggerData_ = HexText::Octets(text); }
QString cLmForcing::TriggerMask() const { return octetsText(triggerMask_); }
void cLmForcing::setTriggerMask(const QString& text) { triggerMask_ = HexText::Octets(text); }
QString cLmForcing::Data() const { return octetsText(data_); }
void cLmForcing::setData(const QString& text) { data_ = HexText::Octets(text); }

ZeloprotService::Content cLmForcing::PutInTab() const
{
    if (state_ != 1)
        return {0};
    // The direction is the top bit and the counter the low seven: direction 1 with counter 5 gives
    // 133. A counter above 127 would spill into the direction bit.
    const std::int32_t dc = dir_ * 128 + counter_;
    const std::int32_t pd = pd_ & 0xFF;
    const std::int32_t mt = mt_ & 0xFF;
    const std::int32_t n = size(data_);
    ZeloprotService::Content bytes;
    switch (forcingType_) {
    case Creation:
        // The parameter length counts the channel byte too: three data bytes give length 4 and a
        // command of ten bytes.
        bytes = {Creation, 3, dc, pd, mt, n + 1, channel_};
        append(bytes, data_);
        break;
    case Deletion: bytes = {Deletion, 3, dc, pd, mt, 0}; break;
    case Change:
        // The length is twice that of the data alone, so it is right only while the mask is
        // equally long.
        bytes = {Change, 3, dc, pd, mt, 2 * n};
        append(bytes, data_);
        append(bytes, mask_);
        break;
    case ChangePlus: {
        const std::int32_t t = size(triggerData_);
        // The trigger length also covers dc and the inner length byte: with t = 2 it is 6, and the
        // inner length is 4.
        bytes = {ChangePlus, 2 * t + 2, dc, 2 * t};
        append(bytes, triggerData_);
        append(bytes, triggerMask_);
        bytes.push_back(2 * n);
        append(bytes, data_);
        append(bytes, mask_);
        break;
    }
    default:   // a kind of its own: the direction and counter alone, no parameters
        bytes = {forcingType_, 1, dc, 0};
        break;
    }
    return bytes;
}

std::int32_t cLmForcing::CommandLength() const
{
    // An inactive forcing packs to a single byte, so the count is taken from a copy that is
    // switched on.
    cLmForcing active = *this;
    active.state_ = 1;
    return static_cast<std::int32_t>(active.PutInTab().size());
}

void cLmForcing::Decode(const ClsFrame& frame, int lStartOffset, int& lLength)
{
    const int o = lStartOffset;
    // Item can throw halfway, so reading goes into a copy. Values the frame does not carry, such
    // as comment and state, stay as they are.
    cLmForcing read = *this;
    read.forcingType_ = frame.Item(o) & 0x0F;
    const int triggerLength = frame.Item(o + 1);
    read.dir_ = frame.Item(o + 2) >> 7;
    read.counter_ = frame.Item(o + 2) & 0x7F;
    int parameterLength = 0;
    switch (read.forcingType_) {
    case Creation:
    case Change:
    case Deletion:
        read.pd_ = frame.Item(o + 3);
        read.mt_ = frame.Item(o + 4);
        if (read.forcingType_ == Deletion)
            break;
        parameterLength = frame.Item(o + 5);
        if (read.forcingType_ == Creation) {
            if (parameterLength == 0)   // no room for the channel: not a creation
                throw AppError(-1000, QStringLiteral("cLmForcing"), QStringLiteral("Index out of bound"));
            read.channel_ = frame.Item(o + 6);
            // The channel is counted in the parameter length, so length 4 means three data bytes
            // and length 1 leaves the data unset.
            read.data_ = items(frame, o + 7, parameterLength - 1);
        } else {
            // Data fills the first half and mask the second: length 8 puts data at o + 6 to o + 9
            // and mask at o + 10 to o + 13.
            const int h = half(parameterLength);
            read.data_ = items(frame, o + 6, h);
            read.mask_ = items(frame, o + 6 + h, h);
        }
        break;
    case ChangePlus: {
        const int t = half(frame.Item(o + 3));
        read.triggerData_ = items(frame, o + 4, t);
        read.triggerMask_ = items(frame, o + 4 + t, t);
        // The parameter length sits behind both trigger halves: with t = 2 it is item o + 8.
        const int p = o + 4 + 2 * t;
        parameterLength = frame.Item(p);
        const int h = half(parameterLength);
        read.data_ = items(frame, p + 1, h);
        read.mask_ = items(frame, p + 1 + h, h);
        break;
    }
    default: break;
    }
    *this = std::move(read);
    // The 3 covers the kind byte and the two length bytes. A creation with trigger length 3 and
    // parameter length 4 covers 10 items, so the next forcing starts at lStartOffset + 10.
    lLength = triggerLength + parameterLength + 3;
}
