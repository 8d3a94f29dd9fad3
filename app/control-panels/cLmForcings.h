#pragma once
// The phone's eight layer-message forcing slots, 0 to 7, each holding one forcing; the
// forcing service sends the active ones and fills them from the phone's forcing list.
#include "cLmForcing.h"

#include <array>
#include <cstdint>
#include <memory>

class ClsFrame;

class cLmForcings {
public:
    static constexpr int SlotCount = 8;

    cLmForcings();

    // The forcing of a slot (created empty if the slot holds none); nullptr for a slot
    // number outside 0 to 7.
    cLmForcing* Forcing(std::int32_t slot);
    // Puts a forcing into slot 0 to 7 (another slot is an index error).
    void setForcing(std::int32_t slot, std::unique_ptr<cLmForcing> forcing);

    // The forcing list of a state reply or information frame of subtype 7: the slot bitmap
    // in item 1, the forcings from item 3 on, one per set bit. Slots of the bitmap become
    // active with what the phone reports, the others inactive. A list that runs past the
    // frame fails with an index error and changes no slot.
    void Decode(const ClsFrame& frame);

private:
    std::array<std::unique_ptr<cLmForcing>, SlotCount> slots_;
};
