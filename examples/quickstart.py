"""A lead fall of 4 m on 10 m of rope, caught by an 80 kg climber's rope."""

from corvane import _vornex as cv

ff = cv.compute_fall_factor(4.0, 10.0)
peak = cv.compute_impact_force_uiaa(80.0, ff, 20.0, 0.0)
curve = cv.compute_force_curve(80.0, 4.0, 10.0, 20.0, 0.1, 0.1)
print(f"fall factor          {ff:.2f}")
print(f"peak impact force    {peak:.3f} kN (closed form)")
print(f"force curve          {len(curve)} samples of 0.1 ms, peak {max(curve):.3f} kN (damped)")
print(f"wet rope             {cv.apply_wet_modifier(peak, True):.3f} kN")
print(cv.compute_energy_budget(80.0, 4.0, peak, 1.2, 0.3))
