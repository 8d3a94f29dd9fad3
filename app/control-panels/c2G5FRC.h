#pragma once
// The forcing service of application 2 (frame type 3): one forcing command per subtype 0 to
// 10, the layer-message forcing command built from the eight slots, the configuration and
// state requests, and the state and value of every forcing as the phone last reported it.
// Commands only send: the state changes when the phone reports it.
//
// Created by cAId2G5, which hands it every application-2 frame of type 3.
#include "cLmForcings.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

class ClsFrame;
class cAId2G5;

class c2G5FRC : public QObject {
    Q_OBJECT
public:
    static constexpr int SubtypeCount = 11;   // forcing subtypes 0 to 10
    static constexpr std::int32_t ConfigurationSubtype = 31;
    // The subtypes of the table.
    enum : std::int32_t {
        CellForcing = 0, CellLock = 1, CodingScheme = 2, CellBarring = 3, PathLoss = 4, PowerClass = 5,
        FrequencyBand = 6, LayerMessage = 7, VoiceCodec = 8, Ncc = 9, AccessMode = 10,
    };

    explicit c2G5FRC(cAId2G5* parent = nullptr) : parent_(parent) {}

    // The eight layer-message forcing slots.
    cLmForcings& LMforcing() { return lmForcing_; }
    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    std::int32_t NbActive() const { return nbActive_; }
    // Switches off every forcing the phone reported active, in ascending subtype order.
    void DeactivateAll();
    // The forcing command of a subtype: 0, 0 for state 0; otherwise by subtype, Param read
    // for 0, 2, 8, 9 and 10. A non-zero state for subtype 7 (see SendLayerMessageForcing)
    // or a subtype above 10 sends nothing; a state or parameter outside its byte fails with
    // an overflow error and sends nothing.
    void SetState(std::int32_t FRCSubType, std::int32_t State, std::int32_t Param = 0);
    // The request of type 3 and SubType (31: the forcing configuration bitmap), no content.
    void RequestConfiguration(std::int32_t SubType = ConfigurationSubtype);
    // The state request of one forcing.
    void RequestParam(std::int32_t SubType);
    // Frames of type 3: a configuration reply raises ConfigUpdated; other replies and
    // information frames (not subtype 31) report the state of one forcing. A state report
    // shorter than it declares fails with an index error and changes nothing.
    void Decode(const ClsFrame& frame);
    // The stored state of forcing subtype 0 to 10 (0 inactive); another subtype is an index error.
    std::int32_t State(std::int32_t SubType) const;
    // The getters of the forcing panel: the reported value while the forcing is on.
    QString FRCCellForcingBCCH() const;          // decimal channel while state is 1, else "***"
    std::int32_t FRCCodingScheme() const;        // -1 when off
    std::int32_t FRCCampingMode() const;         // the state itself, -1 when off
    std::uint8_t FRCPowerClassBitmap() const;    // the state, 0 when off
    std::uint8_t FRCFrequencyBandBitmap() const; // the state, 0 when off
    std::int32_t FRCCodec() const;               // -1 when off
    std::int32_t FRCAccessMode() const;          // -1 when off
    std::int32_t FRCNCCBitmap() const;           // 0 when off
    // Every state 0, no active forcing, then ConfigUpdated(0); values and slots stay.
    void Reset();
    // The layer-message forcing command: the bitmap of the slots whose State is 1, the
    // number of their bytes, then each one's bytes in slot order. Slots whose bytes one count
    // byte cannot count (more than cLmForcing::MaxCommandLength) send nothing: false.
    bool SendLayerMessageForcing();

signals:
    void ConfigUpdated(std::int32_t ConfigBitmap);                  // 1
    void StateChange(std::int32_t SubType, std::int32_t State);     // 2

private:
    struct Entry {
        std::int32_t state = 0;
        std::int32_t value = 0;   // never reported: 0
        bool valueReported = false;
    };

    void DecodeForcingState(const ClsFrame& frame);
    const Entry& entry(std::int32_t subtype) const { return table_[static_cast<std::size_t>(subtype)]; }
    // The value of a subtype while its state is exactly 1, else `off`.
    std::int32_t valueWhileOn(std::int32_t subtype, std::int32_t off) const;

    cAId2G5* parent_;
    cLmForcings lmForcing_;
    std::array<Entry, SubtypeCount> table_{};
    std::int32_t nbActive_ = 0;
};
