#pragma once
// The DVB-H information and settings service (application 3, frame type 4). What the
// connector needs so far: the DVB-H capability table its send filter reads (one
// supported-subtype bitmap per frame type 0 to 10) and the reset at a disconnection. The
// capabilities reply that fills the table, the AV path, mute and volume come with the DVB-H
// work, in this class.
//
// Created by cAIdDVBH, which hands it every application-3 frame of type 4.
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
    // The bitmap of frame type lType (0 to 10; another type is an index error).
    std::int32_t SupportedSubtype(std::int32_t lType) const;
    // Bit SubType (0 to 30) of that bitmap.
    bool IsSubtypeSupported(std::int32_t lType, std::int32_t SubType) const;
    // Bit n of the software-feature byte (bit 0: the TV service).
    bool SoftwareFeature(std::int32_t lSoftwareFeature) const
    {
        return lSoftwareFeature >= 0 && lSoftwareFeature < 8 && (softwareFeatures_ >> lSoftwareFeature & 1) != 0;
    }
    // Fills the table from a decoded capabilities reply, whole, and announces it.
    void Declare(const std::array<std::int32_t, TypeCount>& supportedSubtypes, std::uint8_t softwareFeatures);
    // Every bitmap (all eleven, so that none opens the send filter for the next phone) and
    // the software-feature byte to 0, then CapabilitiesChange.
    void Reset();
    // Replies and information frames of type 4 with result code 0.
    void Decode(const ClsFrame& frame);

signals:
    void CapabilitiesChange();   // 4

private:
    cAIdDVBH* parent_;
    std::array<std::int32_t, TypeCount> supported_{};
    std::uint8_t softwareFeatures_ = 0;
};
