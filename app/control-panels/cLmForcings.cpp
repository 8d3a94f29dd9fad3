/*
 * Hands out forcings by slot number, filling an empty slot when it is asked for, and renews them
 * from a received list. Decode works in two passes: it parses into copies first, so an error
 * thrown midway leaves no slot half updated, and then commits the active and inactive states.
 */
#include "cLmForcings.h"

#include "AppError.h"
#include "ClsFrame.h"

#include <optional>

cLmForcings::cLmForcings()
{
    for (auto& slot : slots_)
        slot = std::make_unique<cLmForcing>();
}

cLmForcing* cLmForcings::Forcing(std::int32_t slot)
{
    if (slot < 0 || slot >= SlotCount)
        return nullptr;
    auto& forcing = slots_[static_cast<std::size_t>(slot)];
    if (!forcing)
        forcing = std::make_unique<cLmForcing>();
    return forcing.get();
}

void cLmForcings::setForcing(std::int32_t slot, std::unique_ptr<cLmForcing> forcing)
{
    if (slot < 0 || slot >= SlotCount)
        throw AppError::indexOutOfRange(QStringLiteral("cLmForcings"));
    slots_[static_cast<std::size_t>(slot)] = std::move(forcing);
}

void cLmForcings::Decode(const ClsFrame& frame)
{
    const int bitmap = frame.Item(1);
    // Every forcing is read before any slot changes.
    std::array<std::optional<cLmForcing>, SlotCount> reported;
    int item = 3;
    for (int i = 0; i < SlotCount; ++i) {
        if ((bitmap >> i & 1) == 0)
            continue;
        cLmForcing forcing = *Forcing(i);
        int length = 0;
        forcing.Decode(frame, item, length);
        forcing.setState(1);
        reported[static_cast<std::size_t>(i)] = std::move(forcing);
        // The next forcing starts where this one ended: for bitmap 5, slot 0 is read from item 3
        // and slot 2 from item 3 plus slot 0's length.
        item += length;
    }
    for (int i = 0; i < SlotCount; ++i) {
        // Assigns into the existing object, so pointers handed out by Forcing stay valid.
        if (reported[static_cast<std::size_t>(i)])
            *Forcing(i) = std::move(*reported[static_cast<std::size_t>(i)]);
        else
            Forcing(i)->setState(0);
    }
}
