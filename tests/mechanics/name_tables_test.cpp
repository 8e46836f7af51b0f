// The four name tables: knots, belay devices, rocks and climbing styles.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "mechanics/knots.hpp"
#include "mechanics/name_table.hpp"
#include "mechanics/risk.hpp"
#include "mechanics/wear.hpp"

namespace {

namespace m = corvane::mechanics;
using m::BelayDevice;
using m::ClimbingStyle;
using m::KnotType;
using m::RockType;

// One row of a parse table, generic over the enum being parsed so the four tables share a shape.
template <class Code>
struct ParseCase {
    std::string_view text;
    Code expected;
};

// Matching is exact apart from ASCII case. Several aliases map to one code, but no whitespace is
// trimmed, hyphens do not stand for underscores, and prefixes such as bow do not match. The
// trailing NUL in the last row counts as a character, since the string_view carries its length.
TEST(NameTables, Knots) {
    const ParseCase<KnotType> cases[] = {
        {"figure_eight_retrace", KnotType::figure_eight_retrace},
        {"figure8_retrace", KnotType::figure_eight_retrace},
        {"figure_8", KnotType::figure_eight_retrace},
        {"FIGURE_8", KnotType::figure_eight_retrace},
        {"figure_eight_on_bight", KnotType::figure_eight_on_bight},
        {"Figure8_On_Bight", KnotType::figure_eight_on_bight},
        {"bowline", KnotType::bowline},
        {"Bowline", KnotType::bowline},
        {"BOWLINE", KnotType::bowline},
        {"clove_hitch", KnotType::clove_hitch},
        {"munter_hitch", KnotType::munter_hitch},
        {"munter", KnotType::munter_hitch},
        {"double_fishermans", KnotType::double_fishermans},
        {"double_fishermans_bend", KnotType::double_fishermans},
        {"overhand_on_bight", KnotType::overhand_on_bight},
        {"OVERHAND", KnotType::overhand_on_bight},
        {"alpine_butterfly", KnotType::alpine_butterfly},
        {"butterfly", KnotType::alpine_butterfly},
        {"", KnotType::unknown},
        {" bowline", KnotType::unknown},
        {"bowline ", KnotType::unknown},
        {"bowline\n", KnotType::unknown},
        {"bow", KnotType::unknown},
        {"clove-hitch", KnotType::unknown},
        {"figure_eight", KnotType::unknown},
        {"BOWL\xC4\xB0NE", KnotType::unknown},  // only ASCII letters fold
        {std::string_view("bowline\0", 8), KnotType::unknown},
    };
    for (const auto& c : cases) {
        // Built with the view's length, so a label with an embedded NUL is printed whole.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(m::parse_knot_type(c.text), c.expected);
    }
}

// Each table has its own aliases: munter is a belay device here and a knot above, but munter_hitch
// is only a knot, and mega_jul is not a spelling of megajul.
TEST(NameTables, BelayDevices) {
    const ParseCase<BelayDevice> cases[] = {
        {"atc", BelayDevice::atc},
        {"ATC", BelayDevice::atc},
        {"grigri", BelayDevice::grigri},
        {"GriGri", BelayDevice::grigri},
        {"tube", BelayDevice::tube},
        {"reverso", BelayDevice::reverso},
        {"reverso_guide", BelayDevice::reverso_guide},
        {"megajul", BelayDevice::megajul},
        {"giga_jul", BelayDevice::giga_jul},
        {"gigajul", BelayDevice::giga_jul},
        {"click_up", BelayDevice::click_up},
        {"clickup", BelayDevice::click_up},
        {"i_device", BelayDevice::i_device},
        {"iDevice", BelayDevice::i_device},
        {"sum", BelayDevice::sum},
        {"munter", BelayDevice::munter},
        {"Munter", BelayDevice::munter},
        {"munter_hitch", BelayDevice::unknown},
        {"mega_jul", BelayDevice::unknown},
        {"", BelayDevice::unknown},
        {"atc ", BelayDevice::unknown},
        {"reverso guide", BelayDevice::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(m::parse_belay_device(c.text), c.expected);
    }
}

// Rocks and styles take only their plain names, case-folded. Marble and alpine have no code and
// fall to unknown, as do names with a stray tab or space.
TEST(NameTables, RocksAndStyles) {
    const ParseCase<RockType> rocks[] = {
        {"granite", RockType::granite},     {"limestone", RockType::limestone}, {"Sandstone", RockType::sandstone},
        {"BASALT", RockType::basalt},       {"ice", RockType::ice},             {"marble", RockType::unknown},
        {"", RockType::unknown},            {"granite ", RockType::unknown},    {"\tice", RockType::unknown},
    };
    for (const auto& c : rocks) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(m::parse_rock_type(c.text), c.expected);
    }
    const ParseCase<ClimbingStyle> styles[] = {
        {"sport", ClimbingStyle::sport},     {"TRAD", ClimbingStyle::trad},      {"Boulder", ClimbingStyle::boulder},
        {"alpine", ClimbingStyle::unknown},  {"", ClimbingStyle::unknown},       {"sport ", ClimbingStyle::unknown},
    };
    for (const auto& c : styles) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(m::parse_climbing_style(c.text), c.expected);
    }
}

// The messages append the text untouched after a fixed prefix, so the leading space of " Bowline"
// shows as two spaces, and an empty name leaves the prefix alone; climbing styles use the prefix
// unknown style.
TEST(NameTables, ErrorsQuoteTheTextAsPassed) {
    EXPECT_EQ(m::knot_type_or_error(" Bowline").error().message, "unknown knot type:  Bowline");
    EXPECT_EQ(m::knot_type_or_error("").error().message, "unknown knot type: ");
    EXPECT_EQ(m::belay_device_or_error("Mega_Jul").error().message, "unknown belay device: Mega_Jul");
    EXPECT_EQ(m::rock_type_or_error("Marble ").error().message, "unknown rock type: Marble ");
    EXPECT_EQ(m::climbing_style_or_error("").error().message, "unknown style: ");
    // On success the same aliases and case folding apply as in the parse functions.
    EXPECT_EQ(m::knot_type_or_error("Munter").value(), KnotType::munter_hitch);
    EXPECT_EQ(m::belay_device_or_error("Munter").value(), BelayDevice::munter);
    EXPECT_EQ(m::rock_type_or_error("ICE").value(), RockType::ice);
    EXPECT_EQ(m::climbing_style_or_error("trad").value(), ClimbingStyle::trad);
}

// code_or turns a raw unsigned code into the enum when it names one and otherwise returns the
// fallback given: 7 is accepted as a knot and 8 is not, 10 as a belay device and 11 not, 4 as a
// rock and 5 not, and 3 is not a style.
TEST(NameTables, CodesFromTheCFace) {
    EXPECT_EQ(m::code_or(2u, KnotType::clove_hitch), KnotType::bowline);
    EXPECT_EQ(m::code_or(7u, KnotType::clove_hitch), KnotType::alpine_butterfly);
    EXPECT_EQ(m::code_or(8u, KnotType::clove_hitch), KnotType::clove_hitch);
    // The largest 32-bit value also falls back rather than wrapping onto a valid code.
    EXPECT_EQ(m::code_or(0xFFFFFFFFu, KnotType::overhand_on_bight), KnotType::overhand_on_bight);
    EXPECT_EQ(m::code_or(10u, BelayDevice::atc), BelayDevice::munter);
    EXPECT_EQ(m::code_or(11u, BelayDevice::atc), BelayDevice::atc);
    EXPECT_EQ(m::code_or(4u, RockType::granite), RockType::ice);
    EXPECT_EQ(m::code_or(5u, RockType::granite), RockType::granite);
    EXPECT_EQ(m::code_or(3u, ClimbingStyle::sport), ClimbingStyle::sport);
}

}  // namespace
