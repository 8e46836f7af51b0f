/*
 * Turns a collider's mass source into mass properties for its shape.
 */
#include "dynamics/collider/collider_components.hpp"

namespace corvane::dynamics {

geometry::MassProperties MassSpec::resolve(const geometry::Shape& shape) const {
    switch (kind) {
        case Kind::Density:
            return value != 0 ? shape.mass_properties(value) : geometry::MassProperties::zero();
        case Kind::Mass: {
            // A total mass weighs the shape at unit density, then set_mass rescales the result to
            // that mass.
            if (value == 0) return geometry::MassProperties::zero();
            geometry::MassProperties p = shape.mass_properties(1);
            p.set_mass(value, true);
            return p;
        }
        case Kind::MassProperties:
            return mass_properties;
    }
    // Reached only for a kind outside the three enumerators.
    return geometry::MassProperties::zero();
}

}  // namespace corvane::dynamics
