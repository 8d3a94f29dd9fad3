#pragma once
// One layer-message forcing: when a trigger message passes (given by its direction,
// protocol discriminator and message type, or by a data pattern with a mask), the phone
// creates, deletes or changes a layer message. Its command bytes (PutInTab) go out in the
// forcing service's layer-message forcing command; its file lives in the user parameter
// folder "LMForcing".
#include "ZeloprotService.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class ClsFrame;
class XmlDocument;

class cLmForcing {
public:
    // LmForcingType.
    enum : std::int32_t { Creation = 0, Deletion = 1, Change = 2, ChangePlus = 3 };
    // LmForcingChannel.
    enum : std::int16_t { SDCCH = 0, SACCH = 1, FACCH_F = 2, FACCH_H = 3 };
    static constexpr std::int32_t NotSet = -1;

    using Octets = std::optional<std::vector<std::uint8_t>>;   // not set, or one byte or more

    // The forcings go out behind one byte counting the bytes of all of them, so one forcing's
    // bytes (CommandLength) may be at most 255: a creation of 7 bytes and its data, a change of
    // 6 bytes and its data and mask, a Change+ of 5 bytes and its trigger data and mask and its
    // data and mask. This keeps every length byte of a forcing inside its byte as well.
    static constexpr std::int32_t MaxCommandLength = 255;
    static constexpr std::int32_t MaxCreationData = MaxCommandLength - 7;          // 248
    static constexpr std::int32_t MaxChangeData = (MaxCommandLength - 6) / 2;      // 124
    static constexpr std::int32_t MaxChangePlusData = (MaxCommandLength - 5) / 2;  // 125, trigger and data together

    // True when the fields the kind needs are set.
    bool Valide() const;
    // Empty when the byte fields the kind sends fit its command: data and mask of a Change
    // or Change+, and trigger data and trigger mask of a Change+, of equal lengths, and no
    // more data than its maximum. Otherwise what is wrong, naming the fields' elements of the
    // forcing file.
    QString LengthError() const;
    const QString& Comment() const { return comment_; }
    void setComment(const QString& comment) { comment_ = comment; }
    // Stores the kind and clears what it does not use.
    void setForcingType(std::int32_t type);
    QString sForcingType() const;
    std::int32_t ForcingType() const { return forcingType_; }
    // The protocol discriminator and message type as two upper-case hexadecimal digits
    // (empty when not set); let reads hexadecimal text (empty: 0).
    QString Pd() const;
    void setPd(const QString& text);
    QString mt() const;
    void setMt(const QString& text);
    std::int32_t ProtocolDiscriminator() const { return pd_; }
    std::int32_t MessageType() const { return mt_; }
    std::int32_t Dir() const { return dir_; }
    void setDir(std::int32_t dir) { dir_ = dir; }
    std::uint8_t Counter() const { return counter_; }
    void setCounter(std::uint8_t counter) { counter_ = counter; }
    std::int16_t Channel() const { return channel_; }
    void setChannel(std::int16_t channel) { channel_ = channel; }
    std::int32_t State() const { return state_; }
    void setState(std::int32_t state) { state_ = state; }
    // The byte fields as hexadecimal text, two upper-case digits per byte (empty: not set);
    // let reads such text ("0A1F": 0x0A, 0x1F; an empty text unsets the field).
    QString Mask() const;
    void setMask(const QString& text);
    QString TriggerData() const;
    void setTriggerData(const QString& text);
    QString TriggerMask() const;
    void setTriggerMask(const QString& text);
    QString Data() const;
    void setData(const QString& text);

    // The command bytes: kind, trigger length, trigger, parameter length, parameters; the
    // single byte 0 when the forcing is not active (State other than 1). A field outside
    // its byte fails with an overflow error when the frame is built.
    ZeloprotService::Content PutInTab() const;
    // The number of command bytes of the forcing once it is active.
    std::int32_t CommandLength() const;
    // Reads one forcing of the phone's forcing list from content item lStartOffset and
    // returns the number of items it covers in lLength. A forcing that runs past the frame
    // fails with an index error and leaves this object as it was.
    void Decode(const ClsFrame& frame, int lStartOffset, int& lLength);

    // Reads a forcing file. A file that cannot be parsed, whose values do not fit the
    // forcing, or whose byte fields do not fit its command (LengthError), shows
    // "You have error " and the reason, leaves the object as it was and gives false.
    bool load(const QString& sXMLFileName);
    // Writes the forcing file, replacing an existing one; a file that cannot be written
    // fails with an error. A comment holding "--" or ending in "-" is written with a blank
    // between the hyphens, as an XML comment must be.
    void Save(const QString& sXMLFileName) const;

    bool operator==(const cLmForcing&) const = default;

private:
    // The part of load after parsing: an empty text when the forcing was read whole.
    QString readFile(const XmlDocument& doc);

    std::int32_t forcingType_ = Creation;
    QString comment_;
    std::int32_t pd_ = NotSet;
    std::int32_t mt_ = NotSet;
    std::int32_t dir_ = 1;
    std::uint8_t counter_ = 0;
    std::int16_t channel_ = NotSet;
    std::int32_t state_ = 0;
    Octets data_;
    Octets mask_;
    Octets triggerData_;
    Octets triggerMask_;
};
