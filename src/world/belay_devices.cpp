// The devices' table read by name and by the C face's code; a name or code
// not in it reads as "atc".
#include "world/belay_devices.hpp"

namespace corvane::world {

Real device_friction(std::string_view name) {
    for (const BelayDevice& device : kBelayDevices) {
        if (device.name == name) return device.friction;
    }
    return kBelayDevices[0].friction;
}

std::string_view belay_device_name(std::uint32_t code) {
    return code < kBelayDevices.size() ? kBelayDevices[code].name : kBelayDevices[0].name;
}

}  // namespace corvane::world
