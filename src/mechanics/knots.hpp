#pragma once
// The knot and belay-device tables. A code is a row of its table and the
// number the C face takes; the last code of each table means unknown. The
// name `munter` is in both tables: each parser knows only its own.
#include <array>
#include <cstdint>
#include <string_view>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

enum class KnotType : std::uint32_t {
    figure_eight_retrace = 0,
    figure_eight_on_bight = 1,
    bowline = 2,
    clove_hitch = 3,
    munter_hitch = 4,
    double_fishermans = 5,
    overhand_on_bight = 6,
    alpine_butterfly = 7,
    unknown = 8,
};

// Share of the rope's strength that the knot keeps, by code.
inline constexpr std::array<double, 8> knot_factor_table = {0.775, 0.79, 0.7, 0.625, 0.68, 0.775, 0.675, 0.725};

enum class BelayDevice : std::uint32_t {
    atc = 0,
    grigri = 1,
    tube = 2,
    reverso = 3,
    reverso_guide = 4,
    megajul = 5,
    giga_jul = 6,
    click_up = 7,
    i_device = 8,
    sum = 9,
    munter = 10,
    unknown = 11,
};

// Share of the peak force that the device itself takes off, by code.
inline constexpr std::array<double, 11> device_reduction_table = {0.12, 0.02, 0.12, 0.1,  0.02, 0.05,
                                                                  0.05, 0.04, 0.02, 0.04, 0.09};

// Canonical names and accepted alternatives; KnotType::unknown when none matches.
KnotType parse_knot_type(std::string_view text);
// The same, or "unknown knot type: {text}".
FormulaResult<KnotType> knot_type_or_error(std::string_view text);

// BelayDevice::unknown when no name matches.
BelayDevice parse_belay_device(std::string_view text);
// The same, or "unknown belay device: {text}".
FormulaResult<BelayDevice> belay_device_or_error(std::string_view text);

}  // namespace corvane::mechanics
