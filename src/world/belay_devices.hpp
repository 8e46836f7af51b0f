#pragma once
// Belay devices and the friction each gives the belayer's brake.
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane::world {

struct BelayDevice {
    std::string_view name;
    Real friction;
};

// Row k is device code k of the C face. Row 0 also stands for every name and
// code that is not in the table.
inline constexpr std::array<BelayDevice, 11> kBelayDevices = {{
    {"atc", 0.35f},
    {"grigri", 0.55f},
    {"tube", 0.33f},
    {"reverso", 0.40f},
    {"reverso_guide", 0.65f},
    {"megajul", 0.62f},
    {"giga_jul", 0.60f},
    {"click_up", 0.58f},
    {"i_device", 0.70f},
    {"sum", 0.65f},
    {"munter", 0.45f},
}};

// The friction of the device whose name equals `name` byte for byte (no case
// folding, no trimming); 0.35, the "atc" value, for any other name.
Real device_friction(std::string_view name);

// The name of device code `code`; "atc" for 0 and every code past the table.
std::string_view belay_device_name(std::uint32_t code);

}  // namespace corvane::world
