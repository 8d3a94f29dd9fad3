#pragma once
// One RLC/MAC block header of any of the eleven kinds, by header type 0 to 10 (the variant's
// index is the type). The kinds share no base class and each offers only its own fields;
// readers reach the common members through std::visit and test for the others with
// `requires` (for example `requires { header.BSN2(); }`).
#include "Cls2G5LMBlkHeadAccessBurst.h"
#include "Cls2G5LMBlkHeadDLControl.h"
#include "Cls2G5LMBlkHeadDLData.h"
#include "Cls2G5LMBlkHeadEDGEDL1234.h"
#include "Cls2G5LMBlkHeadEDGEDL56.h"
#include "Cls2G5LMBlkHeadEDGEDL789.h"
#include "Cls2G5LMBlkHeadEDGEUL1234.h"
#include "Cls2G5LMBlkHeadEDGEUL56.h"
#include "Cls2G5LMBlkHeadEDGEUL789.h"
#include "Cls2G5LMBlkHeadULControl.h"
#include "Cls2G5LMBlkHeadULData.h"

#include <concepts>
#include <variant>

using RlcMacBlockHeader =
    std::variant<Cls2G5LMBlkHeadDLData, Cls2G5LMBlkHeadULData, Cls2G5LMBlkHeadDLControl, Cls2G5LMBlkHeadULControl,
                 Cls2G5LMBlkHeadAccessBurst, Cls2G5LMBlkHeadEDGEDL789, Cls2G5LMBlkHeadEDGEDL56,
                 Cls2G5LMBlkHeadEDGEDL1234, Cls2G5LMBlkHeadEDGEUL789, Cls2G5LMBlkHeadEDGEUL56,
                 Cls2G5LMBlkHeadEDGEUL1234>;

// The member set every kind offers.
template <class H>
concept RlcMacBlockHeaderMembers = requires(H h, const H& c, const ClsFrame& frame, ExportRowWriter& row) {
    { c.TimeStamp() } -> std::convertible_to<QString>;
    h.setTimeStamp(QString());
    { c.Content() } -> std::same_as<QString>;
    { c.Color() } -> std::same_as<std::uint32_t>;
    { c.Direction() } -> std::same_as<QString>;
    { c.BlocType() } -> std::same_as<QString>;
    { h.Decode(frame, 0) } -> std::same_as<std::int32_t>;
    { c.FormatToExport() } -> std::same_as<QString>;
    c.WriteExportRow(row);
};

// Every kind at its header type's position.
template <std::size_t... I>
constexpr bool RlcMacKindsInTypeOrder(std::index_sequence<I...>)
{
    return ((std::variant_alternative_t<I, RlcMacBlockHeader>::kHeaderType == static_cast<int>(I)
             && RlcMacBlockHeaderMembers<std::variant_alternative_t<I, RlcMacBlockHeader>>) && ...);
}
static_assert(RlcMacKindsInTypeOrder(std::make_index_sequence<std::variant_size_v<RlcMacBlockHeader>>()));
