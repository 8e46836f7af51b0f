// Registration group "core formulas": the lead-fall formulas, the energy
// budget, rappel and haul-system forces, and their three classes.
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mechanics/energy.hpp"
#include "mechanics/fall.hpp"
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {

using mechanics::EnergyBudget;
using mechanics::HaulResult;
using mechanics::HaulSystem;

namespace {

// Python-facing names for one HaulSystem enumerator: name becomes the class attribute and the tail
// of the repr, and text is the longer form with the pulley ratio.
struct Variant {
    const char* name;  // class attribute
    const char* text;  // text form
};

// Entries are indexed by the enumerator's underlying value, so their order must follow
// HaulSystem's. class_attributes builds each variant from its position here, so position 0 is the
// attribute ThreeToOne. More entries than kHaulSystemCount do not compile.
constexpr std::array<Variant, mechanics::kHaulSystemCount> kVariants{{
    {"ThreeToOne", "HaulSystem.ThreeToOne (3:1)"},
    {"FiveToOne", "HaulSystem.FiveToOne (5:1)"},
    {"SixToOne", "HaulSystem.SixToOne (6:1)"},
    {"Piggyback", "HaulSystem.Piggyback (9:1)"},
}};

// Plain cast of the enumerator to an index into kVariants, with no range check, so every value
// passed must be below kHaulSystemCount.
std::size_t index_of(HaulSystem h) { return static_cast<std::size_t>(h); }

}  // namespace

// Describes EnergyBudget to the binding layer, exposing all five energy fields as attributes by
// member pointer.
template <>
struct ClassDef<EnergyBudget> {
    static constexpr const char* name = "EnergyBudget";
    static constexpr const char* doc = "Energy-budget result exposed to Python.";
    static constexpr auto attributes = std::make_tuple(
        attribute("potential_energy_j", &EnergyBudget::potential_energy_j),
        attribute("kinetic_energy_j", &EnergyBudget::kinetic_energy_j),
        attribute("rope_absorption_j", &EnergyBudget::rope_absorption_j),
        attribute("belay_device_j", &EnergyBudget::belay_device_j),
        attribute("residual_j", &EnergyBudget::residual_j));
    // The text form lists the potential, rope, belay and residual energies; kinetic_energy_j is an
    // attribute but is not shown here.
    static std::string text(const EnergyBudget& r) {
        return format("EnergyBudget(PE={:.1}J, rope={:.1}J, belay={:.1}J, residual={:.1}J)",
                      {r.potential_energy_j, r.rope_absorption_j, r.belay_device_j, r.residual_j});
    }
};

// Describes HaulResult: the ideal and actual mechanical advantage, the hauler's effort and the
// anchor load, all exposed as attributes.
template <>
struct ClassDef<HaulResult> {
    static constexpr const char* name = "HaulResult";
    static constexpr const char* doc = "Result of a haul-system force calculation.";
    static constexpr auto attributes = std::make_tuple(attribute("theoretical_ma", &HaulResult::theoretical_ma),
                                                       attribute("actual_ma", &HaulResult::actual_ma),
                                                       attribute("hauler_effort_n", &HaulResult::hauler_effort_n),
                                                       attribute("anchor_load_n", &HaulResult::anchor_load_n));
    // All four fields appear in the text form, with the two ratios shown against 1.
    static std::string text(const HaulResult& r) {
        return format("HaulResult(ideal={:.0}:1, actual={:.2}:1, hauler={:.1}N, anchor={:.1}N)",
                      {r.theoretical_ma, r.actual_ma, r.hauler_effort_n, r.anchor_load_n});
    }
};

// HaulSystem is exposed as an enumeration-like class. It has no member attributes, publishes one
// instance per variant as a class attribute, and has one method plus its own repr, int conversion
// and comparison slots.
template <>
struct ClassDef<HaulSystem> {
    static constexpr const char* name = "HaulSystem";
    static constexpr const char* doc = "Mechanical advantage haul system type.";
    static constexpr auto attributes = std::make_tuple();

    // Gives the form with the ratio, such as "HaulSystem.Piggyback (9:1)"; the repr installed in
    // generated_slots gives the shorter "HaulSystem.Piggyback" instead.
    static std::string text(const HaulSystem& h) { return kVariants[index_of(h)].text; }

    static PyMethodDef* methods() {
        // The table is static because the interpreter keeps pointers into it for the type's
        // lifetime, and it ends with the all-null entry CPython uses to mark the end. "$self" in
        // the signature line marks the bound-instance parameter for the text signature.
        static PyMethodDef defs[] = {
            CORVANE_NOARGS_METHOD_DEF("theoretical_ma", &theoretical_ma, "theoretical_ma($self)\n--\n\n"),
            {nullptr, nullptr, 0, nullptr},
        };
        return defs;
    }

    // The enumeration's own slots; its text form is replaced by the one above.
    static void generated_slots(std::vector<PyType_Slot>& slots) {
        // variant_name becomes the repr, so repr(HaulSystem.SixToOne) is "HaulSystem.SixToOne".
        slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&variant_name)});
        // int() of a variant yields its index: the class attribute FiveToOne is built from index 1
        // in class_attributes, so int(HaulSystem.FiveToOne) is 1.
        slots.push_back({Py_nb_int, reinterpret_cast<void*>(&to_int)});
        slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&richcompare)});
    }

    // Pairs each kVariants name with the enumerator cast from that entry's position, for example
    // index 3 with "Piggyback"; kVariants and the enumeration must therefore share their order.
    static std::vector<std::pair<const char*, HaulSystem>> class_attributes() {
        std::vector<std::pair<const char*, HaulSystem>> out;
        for (std::size_t i = 0; i < kVariants.size(); ++i) out.emplace_back(kVariants[i].name, static_cast<HaulSystem>(i));
        return out;
    }

private:
    // Bound method taking no arguments; the ignored second parameter matches the two-argument form
    // the interpreter uses for no-argument methods.
    static PyObject* theoretical_ma(PyObject* self, PyObject*) noexcept {
        return call_noargs<HaulSystem>(self, [](const HaulSystem& h) { return mechanics::theoretical_ma(h); });
    }

    static PyObject* variant_name(PyObject* self) noexcept {
        // The repr is built from the enumerator's index, so it depends on kVariants following the
        // enumeration order.
        return call_noargs<HaulSystem>(
            self, [](const HaulSystem& h) { return std::string("HaulSystem.") + kVariants[index_of(h)].name; });
    }

    static PyObject* to_int(PyObject* self) noexcept {
        // The index is widened to std::uint64_t; variant indices start at 0, so the result is
        // never negative.
        return call_noargs<HaulSystem>(self, [](const HaulSystem& h) { return std::uint64_t(index_of(h)); });
    }

    // Equality with another variant or with an integer (the variant index);
    // no ordering. Anything else falls back to the interpreter's identity test.
    static PyObject* richcompare(PyObject* self, PyObject* other, int op) noexcept {
        // Exits below return a boolean, nullptr after a failed borrow, or NotImplemented.
        return guarded([&]() -> PyObject* {
            PyTypeObject* type = type_object<HaulSystem>();
            // A self that is not a HaulSystem, or an op outside the six comparison codes, is
            // declined with NotImplemented.
            if (!PyObject_TypeCheck(self, type) || op < Py_LT || op > Py_GE) Py_RETURN_NOTIMPLEMENTED;
            long long mine = 0;
            // Both indices are read under a shared borrow; if it cannot be taken, nullptr goes
            // back to the interpreter.
            if (!read_index(self, mine)) return nullptr;
            long long theirs = 0;
            if (PyObject_TypeCheck(other, type)) {
                if (!read_index(other, theirs)) return nullptr;
            } else {
                // Any other operand is tried as an integer. Because -1 is a valid result on its
                // own, only -1 with a pending error counts as failure. In that case the error is
                // cleared and NotImplemented is returned, letting Python try the other operand
                // and, for == and !=, fall back to identity. So HaulSystem.SixToOne == "6" ends as
                // False rather than raising.
                theirs = PyLong_AsLongLong(other);
                if (theirs == -1 && PyErr_Occurred()) {
                    PyErr_Clear();
                    Py_RETURN_NOTIMPLEMENTED;
                }
            }
            // With indices from class_attributes, HaulSystem.SixToOne == 2 compares 2 with 2 and
            // gives True; an integer that matches no variant's index compares unequal.
            if (op == Py_EQ) return PyBool_FromLong(mine == theirs);
            if (op == Py_NE) return PyBool_FromLong(mine != theirs);
            // Ordering operators are declined on both sides, so comparing two variants with < ends
            // in a TypeError from the interpreter.
            Py_RETURN_NOTIMPLEMENTED;
        });
    }

    // Both callers pass only objects that already passed the HaulSystem type check. The
    // SharedBorrow on inst->borrow lives to the end of the function, so record is read while it is
    // held; false means borrow.ok() reported failure.
    static bool read_index(PyObject* obj, long long& out) {
        Instance<HaulSystem>* inst = instance_of<HaulSystem>(obj);
        SharedBorrow borrow(inst->borrow);
        if (!borrow.ok()) return false;
        out = static_cast<long long>(index_of(inst->record));
        return true;
    }
};

namespace {

// fall_factor is passed as it stands, so its parameters must line up with fall_distance and
// rope_out in order, since no lambda reorders them.
PyObject* py_compute_fall_factor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"compute_fall_factor", {"fall_distance", "rope_out"}};
    return call(sig, args, nargs, kw,
                mechanics::fall_factor);
}

PyObject* py_compute_impact_force_uiaa(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"compute_impact_force_uiaa",
                                   {"mass_kg", "fall_factor", "rope_stiffness_kn", "belay_friction"}};
    return call(sig, args, nargs, kw, mechanics::uiaa_peak_force);
}

PyObject* py_compute_force_curve(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    // integrate_force_curve receives all six values unchanged; the lengths in metres and
    // timestep_ms in milliseconds are passed without unit conversion here.
    static constexpr Signature sig{
        "compute_force_curve",
        {"mass_kg", "fall_distance_m", "rope_out_m", "rope_stiffness_kn", "damping_coeff", "timestep_ms"}};
    return call(sig, args, nargs, kw,
                mechanics::integrate_force_curve);
}

PyObject* py_compute_elongation(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "compute_elongation",
        {"rope_static_elongation_pct", "rope_dynamic_elongation_pct", "applied_force_kn", "rope_length_m"}};
    return call(sig, args, nargs, kw,
                mechanics::elongation);
}

PyObject* py_compute_diameter_under_load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"compute_diameter_under_load",
                                   {"nominal_diameter_mm", "sheath_percentage", "applied_force_kn"}};
    return call(sig, args, nargs, kw, mechanics::diameter_under_load);
}

PyObject* py_compute_energy_budget(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "compute_energy_budget",
        {"mass_kg", "fall_distance_m", "peak_force_kn", "rope_elongation_m", "belay_friction"}};
    return call(sig, args, nargs, kw,
                mechanics::energy_budget);
}

PyObject* py_apply_wet_modifier(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"apply_wet_modifier", {"impact_force_kn", "is_wet"}};
    return call(sig, args, nargs, kw, mechanics::apply_wet_modifier);
}

PyObject* py_apply_temperature_modifier(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"apply_temperature_modifier", {"stiffness_kn", "temp_celsius"}};
    return call(sig, args, nargs, kw, mechanics::apply_temperature_modifier);
}

PyObject* py_compute_stiffness_from_spec(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    // The name listed here keeps its leading underscore, the same spelling the docstring's
    // signature line shows.
    static constexpr Signature sig{"compute_stiffness_from_spec",
                                   {"impact_force_kn", "_dynamic_elongation_pct", "mass_kg"}};
    // The elongation must be a number but does not enter the formula.
    return call(sig, args, nargs, kw, [](double impact_force_kn, double, double mass_kg) {
        return mechanics::stiffness_from_spec(impact_force_kn, mass_kg);
    });
}

PyObject* py_compute_static_elongation_under_weight(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                                    PyObject* kw) {
    static constexpr Signature sig{"compute_static_elongation_under_weight",
                                   {"static_elongation_pct", "load_kg", "rope_length_m"}};
    return call(sig, args, nargs, kw, mechanics::static_elongation_under_weight);
}

PyObject* py_compute_top_rope_impact(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "compute_top_rope_impact",
        {"rope_stiffness_kn", "climber_mass_kg", "slack_m", "rope_length_m", "belay_friction"}};
    return call(sig, args, nargs, kw,
                mechanics::top_rope_impact_force);
}

PyObject* py_compute_rappel_load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"compute_rappel_load",
                                   {"climber_mass_kg", "device_friction", "rappel_speed_mps", "sudden_stop"}};
    return call(sig, args, nargs, kw,
                mechanics::rappel_load);
}

PyObject* py_compute_haul_system_force(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"compute_haul_system_force", {"load_kg", "system", "friction_loss"}};
    // The lambda takes system as a HaulSystem value, the class whose variants class_attributes
    // publishes.
    return call(sig, args, nargs, kw, [](double load_kg, HaulSystem system, double friction_loss) {
        return mechanics::haul_system_force(load_kg, system, friction_loss);
    });
}

// Each docstring starts with the signature and "\n--\n\n" so the interpreter can read a text
// signature. Entry order matters: register_core_formulas counts positions to place the three
// classes, so inserting or removing an entry before compute_static_elongation_under_weight moves
// them.
PyMethodDef kFunctions[] = {
    CORVANE_FUNCTION_DEF("compute_fall_factor", py_compute_fall_factor,
                 "compute_fall_factor(fall_distance, rope_out)\n--\n\n"
                 "Compute UIAA fall factor: f = fall_distance / rope_out.\n\n"
                 "Clamped to [0.0, 2.0].  Raises ValueError if rope_out ≤ 0."),
    CORVANE_FUNCTION_DEF("compute_impact_force_uiaa", py_compute_impact_force_uiaa,
                 "compute_impact_force_uiaa(mass_kg, fall_factor, rope_stiffness_kn, belay_friction)\n--\n\n"
                 "Compute peak impact force using the UIAA 101 / EN 892 energy model.\n\n"
                 "F = (√(2·W·ff·k + W²) + W) · (1 − μ), where W = mass_kg · 9.81 / 1000 is the\n"
                 "climber's weight in kN, ff the fall factor (clamped to [0, 2]), k the length-normalised\n"
                 "rope stiffness in kN (negatives count as 0) and μ the fraction of the force that the\n"
                 "belay device absorbs (at most 0.9). Returns kN."),
    CORVANE_FUNCTION_DEF("compute_force_curve", py_compute_force_curve,
                 "compute_force_curve(mass_kg, fall_distance_m, rope_out_m, rope_stiffness_kn, damping_coeff, "
                 "timestep_ms)\n--\n\n"
                 "Compute the rope force–time curve via RK4 integration of a damped-spring ODE.\n\n"
                 "The climber falls fall_distance_m freely; then the rope, a spring of rate\n"
                 "rope_stiffness_kn · 1000 / rope_out_m N/m with damping ratio damping_coeff, pulls\n"
                 "only while taut. Returns one force sample (kN) per timestep_ms from the moment the\n"
                 "rope comes taut until the climber rises again with the rope slack, covering at most\n"
                 "3 s in 3000 to 3,000,000 steps of at least 1 µs."),
    CORVANE_FUNCTION_DEF("compute_elongation", py_compute_elongation,
                 "compute_elongation(rope_static_elongation_pct, rope_dynamic_elongation_pct, applied_force_kn, "
                 "rope_length_m)\n--\n\n"
                 "Interpolate rope elongation for an applied force.\n\n"
                 "The elongation runs linearly from the static value at 0.784 kN (the 80 kg test\n"
                 "load) to the dynamic value at 10 kN, and keeps those values outside that range.\n"
                 "Returns the elongated rope length in m."),
    CORVANE_FUNCTION_DEF("compute_diameter_under_load", py_compute_diameter_under_load,
                 "compute_diameter_under_load(nominal_diameter_mm, sheath_percentage, applied_force_kn)\n--\n\n"
                 "Model radial compression (Poisson effect) under axial load.\n\n"
                 "The diameter shrinks by up to 0.25 % per kN, less for a heavier sheath (the sheath\n"
                 "share counts between 20 and 60 %), and by no more than 15 % in all. Returns mm."),
    CORVANE_FUNCTION_DEF("compute_energy_budget", py_compute_energy_budget,
                 "compute_energy_budget(mass_kg, fall_distance_m, peak_force_kn, rope_elongation_m, "
                 "belay_friction)\n--\n\n"
                 "Partition the energy of a fall into its physical components.\n\n"
                 "The potential energy of the whole drop (rope stretch included) goes to the rope\n"
                 "(a linear spring: half the peak force times the stretch), to the belay device, and\n"
                 "the rest is the residual, never negative. The kinetic energy is taken when the rope\n"
                 "comes taut.\n\n"
                 "* `belay_friction` — fraction absorbed by the belay device (0–1)"),
    CORVANE_FUNCTION_DEF("apply_wet_modifier", py_apply_wet_modifier,
                 "apply_wet_modifier(impact_force_kn, is_wet)\n--\n\n"
                 "Apply EN 892 wet-condition modifier to impact force.\n\n"
                 "Wet nylon ropes are about 10–15 % stiffer: the impact force of a wet rope is 1.12\n"
                 "times the dry value."),
    CORVANE_FUNCTION_DEF("apply_temperature_modifier", py_apply_temperature_modifier,
                 "apply_temperature_modifier(stiffness_kn, temp_celsius)\n--\n\n"
                 "Adjust rope stiffness for temperature effects on nylon.\n\n"
                 "Above 20 °C nylon softens by 0.3 % per degree, to 0.94 of the stiffness at 40 °C\n"
                 "and above; below 20 °C it stiffens by 0.5 % per degree to 1.1 at 0 °C, then by 2 %\n"
                 "per degree of frost, to 1.7 at −30 °C and below."),
    CORVANE_FUNCTION_DEF("compute_stiffness_from_spec", py_compute_stiffness_from_spec,
                 "compute_stiffness_from_spec(impact_force_kn, _dynamic_elongation_pct, mass_kg)\n--\n\n"
                 "Back-calculate length-normalised rope stiffness k_eff (kN) from the EN 892\n"
                 "standard test result.\n\n"
                 "Inverts the energy model for the test fall (fall factor 1.772 with mass_kg) that\n"
                 "gave impact_force_kn. Returns 40.0 when no spring can give that force, otherwise at\n"
                 "least 1.0. The dynamic elongation is not used."),
    CORVANE_FUNCTION_DEF("compute_static_elongation_under_weight", py_compute_static_elongation_under_weight,
                 "compute_static_elongation_under_weight(static_elongation_pct, load_kg, rope_length_m)\n--\n\n"
                 "Elongation (m) of a rope under sustained static load.\n\n"
                 "The EN 892 static elongation is measured with 80 kg; it scales with load_kg."),
    CORVANE_FUNCTION_DEF("compute_top_rope_impact", py_compute_top_rope_impact,
                 "compute_top_rope_impact(rope_stiffness_kn, climber_mass_kg, slack_m, rope_length_m, "
                 "belay_friction)\n--\n\n"
                 "Peak impact force (kN) for a top-rope catch with slack in the system.\n\n"
                 "The fall factor is twice the slack (at least 0.01 m) over the rope length (at least\n"
                 "0.1 m), at most 2; the force follows the UIAA energy model with the belay friction\n"
                 "between 0 and 0.9."),
    CORVANE_FUNCTION_DEF("compute_rappel_load", py_compute_rappel_load,
                 "compute_rappel_load(climber_mass_kg, device_friction, rappel_speed_mps, sudden_stop)\n--\n\n"
                 "Anchor load (kN) during rappel.\n\n"
                 "A normal descent loads the anchor with about body weight × (1 + device_friction).\n"
                 "`sudden_stop = true` adds an impulse from rapid deceleration, modelled as\n"
                 "m × v / 0.3 s (an empirical stop time)."),
    CORVANE_FUNCTION_DEF("compute_haul_system_force", py_compute_haul_system_force,
                 "compute_haul_system_force(load_kg, system, friction_loss)\n--\n\n"
                 "Forces in a mechanical advantage haul system.\n\n"
                 "`friction_loss` is the fractional force lost at each redirecting pulley or\n"
                 "carabiner (e.g. 0.12 for an unlubricated screw-gate, 0.04 for a pulley). The result\n"
                 "gives the hauler's effort and the total anchor load."),
};

// The three classes follow compute_stiffness_from_spec.
constexpr std::size_t kFunctionsBeforeClasses = 9;

}  // namespace

// Walks kFunctions by index. When it reaches position 9, compute_static_elongation_under_weight,
// it first adds EnergyBudget, HaulSystem and HaulResult in that order. The classes are added only
// if kFunctionsBeforeClasses is below the array's 13 entries.
int register_core_formulas(PyObject* m) {
    for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
        if (i == kFunctionsBeforeClasses) {
            if (add_class<EnergyBudget>(m) < 0) return -1;
            if (add_class<HaulSystem>(m) < 0) return -1;
            if (add_class<HaulResult>(m) < 0) return -1;
        }
        // The first failure returns -1, leaving everything added so far on the module; a full pass
        // returns 0.
        if (add_function(m, &kFunctions[i]) < 0) return -1;
    }
    return 0;
}

}  // namespace corvane::py
