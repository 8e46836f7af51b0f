/*
 * Maps caller text to knot and belay-device codes through two name tables that give several
 * spellings for one code, each compared by parse_name with ASCII letters folded to lower case. The
 * parse functions return the table's unknown code when nothing matches. The _or_error forms turn
 * that result into a FormulaError that quotes the text.
 */
#include "mechanics/knots.hpp"

#include <string>

#include "mechanics/name_table.hpp"

namespace corvane::mechanics {

namespace {

// The alias rows matter: "figure_8" and "figure8_retrace" both give figure_eight_retrace, and
// "munter" gives munter_hitch in this table only.
constexpr std::array<NameEntry<KnotType>, 15> kKnotNames = {{
    {"figure_eight_retrace", KnotType::figure_eight_retrace},
    {"figure8_retrace", KnotType::figure_eight_retrace},
    {"figure_8", KnotType::figure_eight_retrace},
    {"figure_eight_on_bight", KnotType::figure_eight_on_bight},
    {"figure8_on_bight", KnotType::figure_eight_on_bight},
    {"bowline", KnotType::bowline},
    {"clove_hitch", KnotType::clove_hitch},
    {"munter_hitch", KnotType::munter_hitch},
    {"munter", KnotType::munter_hitch},
    {"double_fishermans", KnotType::double_fishermans},
    {"double_fishermans_bend", KnotType::double_fishermans},
    {"overhand_on_bight", KnotType::overhand_on_bight},
    {"overhand", KnotType::overhand_on_bight},
    {"alpine_butterfly", KnotType::alpine_butterfly},
    {"butterfly", KnotType::alpine_butterfly},
}};

// Here "munter" gives the device code 10, not the knot.
constexpr std::array<NameEntry<BelayDevice>, 14> kDeviceNames = {{
    {"atc", BelayDevice::atc},
    {"grigri", BelayDevice::grigri},
    {"tube", BelayDevice::tube},
    {"reverso", BelayDevice::reverso},
    {"reverso_guide", BelayDevice::reverso_guide},
    {"megajul", BelayDevice::megajul},
    {"giga_jul", BelayDevice::giga_jul},
    {"gigajul", BelayDevice::giga_jul},
    {"click_up", BelayDevice::click_up},
    {"clickup", BelayDevice::click_up},
    {"i_device", BelayDevice::i_device},
    {"idevice", BelayDevice::i_device},
    {"sum", BelayDevice::sum},
    {"munter", BelayDevice::munter},
}};

}  // namespace

KnotType parse_knot_type(std::string_view text) { return parse_name(text, kKnotNames); }

FormulaResult<KnotType> knot_type_or_error(std::string_view text) {
    const KnotType knot = parse_knot_type(text);
    // The text is quoted unchanged, so "Bowline " fails on its trailing space and gives "unknown
    // knot type: Bowline ".
    if (knot == KnotType::unknown) return formula_error("unknown knot type: " + std::string(text));
    return knot;
}

BelayDevice parse_belay_device(std::string_view text) { return parse_name(text, kDeviceNames); }

FormulaResult<BelayDevice> belay_device_or_error(std::string_view text) {
    const BelayDevice device = parse_belay_device(text);
    if (device == BelayDevice::unknown) return formula_error("unknown belay device: " + std::string(text));
    return device;
}

}  // namespace corvane::mechanics
