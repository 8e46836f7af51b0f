"""A lead fall: an 80 kg climber falls 4 m on 10 m of rope and is caught."""

from corvane import _vornex as cv

mass_kg = 80.0  # climber with gear
fall_m = 4.0  # free fall before the rope comes taut
rope_out_m = 10.0  # rope paid out between the belay device and the climber
stiffness_kn = 20.0  # rope stiffness per unit strain, kN (a typical single rope)
belay_friction = 0.3  # share of the rope force that the belay device absorbs
damping = 0.1  # damping ratio of the rope
step_ms = 0.1  # time between samples of the force curve, ms
stretch_m = 1.2  # rope stretch at the peak force, m

ff = cv.compute_fall_factor(fall_m, rope_out_m)
locked_kn = cv.compute_impact_force_uiaa(mass_kg, ff, stiffness_kn, 0.0)
curve_kn = cv.compute_force_curve(mass_kg, fall_m, rope_out_m, stiffness_kn, damping, step_ms)
peak_kn = cv.compute_impact_force_uiaa(mass_kg, ff, stiffness_kn, belay_friction)
budget = cv.compute_energy_budget(mass_kg, fall_m, peak_kn, stretch_m, belay_friction)

print(f"fall factor                    {ff:.2f} (no unit)")
print(f"peak force, locked belay       {locked_kn:.2f} kN")
print(f"peak force, damped rope        {max(curve_kn):.2f} kN "
      f"(force curve over {len(curve_kn) * step_ms:.0f} ms in {step_ms} ms steps)")
print(f"peak force, belay device       {peak_kn:.2f} kN ({belay_friction:.0%} absorbed)")
print(f"peak force, wet rope           {cv.apply_wet_modifier(peak_kn, True):.2f} kN")
print(f"energy of the fall             {budget.potential_energy_j:.0f} J: "
      f"rope {budget.rope_absorption_j:.0f} J, belay device {budget.belay_device_j:.0f} J, "
      f"rest {budget.residual_j:.0f} J")
