// C face of the rappel and haul-system formulas.
#include <cstddef>

#include "capi/boundary.hpp"
#include "corvane.h"
#include "mechanics/energy.hpp"

namespace mech = corvane::mechanics;
using corvane::capi::guarded;
using corvane::capi::put;

extern "C" void corvane_haul_forces(uint32_t system, double load_kg, double friction_loss, double* out_ma,
                                    double* out_effort_n) {
    guarded([&] {
        const auto variant = system < mech::kHaulSystemCount ? static_cast<mech::HaulSystem>(system)
                                                             : mech::HaulSystem::ThreeToOne;
        const mech::HaulResult haul = mech::haul_system_force(load_kg, variant, friction_loss);
        put(out_ma, haul.actual_ma);
        put(out_effort_n, haul.hauler_effort_n);
    });
}

// Always a steady descent: the C face has no speed and no sudden stop.
extern "C" double corvane_rappel_load(double mass_kg, double device_friction) {
    return guarded([&] { return mech::rappel_load(mass_kg, device_friction, 0.0, false); });
}
