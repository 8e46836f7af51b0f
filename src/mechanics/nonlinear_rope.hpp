#pragma once
// A rope whose force grows with strain by a cubic law up to the calibration
// strain and linearly beyond it, calibrated from the two numbers of an EN 892
// test sheet: the impact force of the first standard drop and the dynamic
// elongation in that drop.
//
// Strain is dimensionless (elongation over rope length); rope forces are kN
// per unit strain like every length-normalised stiffness of the library.
#include <vector>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

struct NonlinearRope {
    double a_kn;        // linear coefficient a
    double b_kn;        // cubic coefficient b (may be negative)
    double eps_star;    // calibration strain
    double tangent_kn;  // slope used beyond eps_star

    // Rope force (kN) at strain eps: 0 while slack, b eps^3 + a eps up to
    // eps_star, then the tangent line.
    double force_at_strain(double eps) const;
    // Energy stored per unit rope length (kN), the integral of the force law.
    double energy_at_strain(double eps) const;
};

// Calibrates from the published impact force (kN), dynamic elongation (%) and
// test mass (kg): the law stores the drop's energy at eps_star and gives the
// published force there.
FormulaResult<NonlinearRope> calibrate_nonlinear_rope(double impact_force_kn, double dynamic_elongation_pct,
                                                      double mass_kg);

// Peak force (kN) of a fall: the strain at which the rope has stored the
// energy of the fall plus the stretch, m g (ff + eps) = U(eps), found by
// bisection, times the fraction the belay transmits. NaN when the balance has
// no root below strain 100.
double nonlinear_peak_force(double mass_kg, double fall_factor, const NonlinearRope& rope, double belay_friction);

// Force-time curve (kN per timestep) of the catch: the RK4 scheme and stopping
// rules of integrate_force_curve with the spring replaced by the rope law.
std::vector<double> integrate_nonlinear_force_curve(double mass_kg, double fall_distance_m, double rope_out_m,
                                                    const NonlinearRope& rope, double damping_coeff,
                                                    double timestep_ms);

}  // namespace corvane::mechanics
