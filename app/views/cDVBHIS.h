#pragma once
// The DVB-H information and settings service (application 3, frame type 4): the audio and
// video output path, the mute state and the volume of the DVB-H receiver, and the DVB-H
// capabilities the phone declares (one supported-subtype bitmap per frame type 0 to 10 and a
// software-feature byte), which the connector's send filter reads.
//
// Created by cAIdDVBH, which hands it every application-3 frame of type 4. It never waits
// for an answer: replies and information frames raise the events, and the AV path, mute
// state and volume are not kept.
#include <QObject>

#include <array>
#include <cstdint>

class ClsFrame;
class cAIdDVBH;

class cDVBHIS : public QObject {
    Q_OBJECT
public:
    static constexpr int TypeCount = 11;   // frame types 0 to 10

    explicit cDVBHIS(cAIdDVBH* parent = nullptr) : parent_(parent) {}

    // The owning cAIdDVBH (hides QObject::setParent: the services have no Qt parent).
    cAIdDVBH* Parent() const { return parent_; }
    void setParent(cAIdDVBH* parent) { parent_ = parent; }
    // Bit n of the software-feature byte (bit 0: the TV service).
    bool SoftwareFeature(std::int32_t lSoftwareFeature) const
    {
        return lSoftwareFeature >= 0 && lSoftwareFeature < 8 && (softwareFeatures_ >> lSoftwareFeature & 1) != 0;
    }
    // The bitmap of frame type lType (0 to 10; another type is an index error).
    std::int32_t SupportedSubtype(std::int32_t lType) const;
    // Bit SubType (0 to 30) of that bitmap.
    bool IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const;
    // Frames of type 4 whose category is reply (2) or information (4), through DecodeInfo.
    void Decode(const ClsFrame& frame);
    // A type-4 reply or information frame: a failed reply is ignored; subtype 0 raises
    // AVPathChange, subtype 1 MuteChange or VolumeChange, subtype 4 fills the capability
    // table. A frame too short for what it announces raises the frame's index error and
    // changes nothing (the table is applied whole or not at all).
    void DecodeInfo(const ClsFrame& frame);
    // True when the bitmap of type 7 is not 0.
    bool TraceSupported() const { return supported_[7] != 0; }

    void RequestCapaBilities();
    void RequestAVPathMode();
    void RequestMuteMode();
    void RequestVolume();
    // 0 normal screen, 1 full screen, 2 external output.
    void SetAVPath(std::int32_t NewAVPath);
    // Sends only for 0 to 100; any other volume sends nothing.
    void SetVolume(std::int32_t NewVolume);
    // 1 muted, 0 not.
    void SetMuteMode(std::int32_t MuteMode);

    // Fills the table from a decoded capabilities reply, whole, and announces it.
    void Declare(const std::array<std::int32_t, TypeCount>& supportedSubtypes, std::uint8_t softwareFeatures);
    // Every bitmap (all eleven, so that none opens the send filter for the next phone) and
    // the software-feature byte to 0, then CapabilitiesChange.
    void Reset();

signals:
    void AVPathChange(std::int32_t AVpath);   // 1
    void MuteChange(bool MuteState);          // 2
    void VolumeChange(std::int32_t Volume);   // 3
    void CapabilitiesChange();                // 4

private:
    void DecodeCapabilities(const ClsFrame& frame);

    cAIdDVBH* parent_;
    std::array<std::int32_t, TypeCount> supported_{};
    std::uint8_t softwareFeatures_ = 0;
};
