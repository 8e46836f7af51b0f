// The world's Python class. Its objects are the only ones borrowed exclusively
// (by the methods that change the world); read-outs share the borrow. Every
// argument is converted before the world is touched, and every refusal is
// decided before anything changes.
#include "module/binding.hpp"
#include "module/registration.hpp"
#include "world/frame_recording.hpp"
#include "world/handle_registry.hpp"
#include "world/input_check.hpp"
#include "world/py_records.hpp"
#include "world/whole_build.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::py {

// A refusal of the world becomes ValueError, or MemoryError for a size whose
// memory cannot be had, carrying the world's message.
template <class T>
struct ToPython<world::Outcome<T>> {
    static PyObject* convert(world::Outcome<T>&& outcome) {
        if (!outcome.ok()) {
            const world::Refusal& r = outcome.refusal();
            return raise(r.kind == world::Refusal::Kind::OutOfMemory ? PyExc_MemoryError : PyExc_ValueError,
                         r.message);
        }
        return to_python(std::move(outcome).value());
    }
};

// A result made before the world changes, so that a call cannot fail after
// changing it: a new reference, released if the call ends otherwise, or
// null with the Python error that making it raised. It is held while the
// interpreter lock is released (add_rope builds then), so the interpreter may
// end the thread with it still held: it is then left behind, never freed
// without the thread's interpreter state.
class Premade {
public:
    explicit Premade(PyObject* object) noexcept : object_(object) {}
    Premade(Premade&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Premade& operator=(Premade&&) = delete;
    ~Premade() {
        if (thread_has_interpreter()) Py_XDECREF(object_);
    }

    bool made() const noexcept { return object_ != nullptr; }
    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }

private:
    PyObject* object_;
};

template <>
struct ToPython<Premade> {
    static PyObject* convert(Premade&& premade) { return premade.release(); }
};

// A run of steps made with the interpreter lock released: its outcome, or
// none when a signal handler raised (its exception, Ctrl-C's
// KeyboardInterrupt, is set already).
template <class T>
struct SteppedRun {
    std::optional<world::Outcome<T>> outcome;
};

template <class T>
struct ToPython<SteppedRun<T>> {
    static PyObject* convert(SteppedRun<T>&& run) {
        if (!run.outcome) return nullptr;
        return to_python(std::move(*run.outcome));
    }
};

namespace world_face {

// One edge contact as given: a tuple (x, y, z, friction).
struct EdgeContact {
    std::tuple<double, double, double, double> value;
};

// What each item of `set_rope_edge_contacts`' list must be, said after the
// binding layer's own refusal of an item.
constexpr const char* kEdgeContactIs =
    "each edge contact is a tuple (x, y, z, friction), the point in m and the friction, 0 to 100";

}  // namespace world_face

// An item that is not a tuple of four numbers is refused with the binding
// layer's text, then what an edge contact is.
template <>
struct FromPython<world_face::EdgeContact> {
    static bool convert(PyObject* o, world_face::EdgeContact& out) {
        if (FromPython<decltype(out.value)>::convert(o, out.value)) return true;
        // The binding layer names the argument before a TypeError's text
        // only.
        append_to_error(PyExc_ValueError, std::string(" (argument 'contacts': ") + world_face::kEdgeContactIs + ")");
        append_to_error(PyExc_TypeError, std::string(" (") + world_face::kEdgeContactIs + ")");
        return false;
    }
};

namespace world_face {

using world::Outcome;
using world::Point3;
using world::PyCorvaneWorld;
using Index = std::uint64_t;

constexpr const char* kClass = "PyCorvaneWorld";
// What add_ledge and add_rock_face return: meshes get no registry index.
constexpr Index kNoIndex = std::numeric_limits<Index>::max();

world::Refusal invalid_index(const char* what, Index index) {
    return world::invalid_value(format("invalid {} {}", {what, index}));
}

// The registry indices that the next `count` registered bodies get, as a
// Python list, with room for them in the registry: made before anything is
// built, so that registering what was built cannot fail.
Outcome<Premade> premade_indices(PyCorvaneWorld& w, std::uint64_t count) {
    try {
        world::make_room(w.handle_registry, count);
    } catch (const std::bad_alloc&) {
        return world::short_of_memory("register the new bodies");
    }
    const std::uint64_t first = w.handle_registry.size();
    Premade list(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!list.made()) return list;
    for (std::uint64_t k = 0; k < count; ++k) {
        PyObject* index = PyLong_FromUnsignedLongLong(first + k);
        if (index == nullptr) return Premade(nullptr);
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), index);
    }
    return list;
}

// Registers the body that `build()` returns, whose index is made, and room
// for it had, first.
template <class Build>
Outcome<Premade> register_built(PyCorvaneWorld& w, Build&& build) {
    try {
        world::make_room(w.handle_registry, 1);
    } catch (const std::bad_alloc&) {
        return world::short_of_memory("register the new body");
    }
    Premade index(PyLong_FromUnsignedLongLong(w.handle_registry.size()));
    if (!index.made()) return index;
    Outcome<world::RigidBodyHandle> body = std::forward<Build>(build)();
    if (!body) return body.refusal();
    w.register_handle(body.value());
    return index;
}

// Paces a run of world steps (world/step_runs.hpp) with the interpreter lock
// released, taken back every few milliseconds for the signal handlers
// (`run_released`), and notes in `end` how the run ended.
struct ReleasedPace {
    RunEnd& end;

    template <class Unit>
    void operator()(std::uint64_t n, Unit&& unit) const {
        end = run_released(n, [&](std::uint64_t) { return unit(); });
    }
};

// What `run(pace)` makes of a run paced by a ReleasedPace. A raising signal
// handler ends the run between two steps with its exception: the steps done
// stay done, and what the run made is dropped.
template <class T, class Run>
SteppedRun<T> run_released_steps(Run&& run) {
    RunEnd end = RunEnd::Completed;
    Outcome<T> outcome = std::forward<Run>(run)(ReleasedPace{end});
    if (end == RunEnd::Interrupted) return {};
    return {std::move(outcome)};
}

template <class T>
SteppedRun<T> refused_run(const world::Refusal& refusal) {
    return {Outcome<T>(refusal)};
}

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static constexpr Signature sig{"__new__", {"gravity"}, Signature::kMaxParams + 1, kClass};
    return construct_object<PyCorvaneWorld, double>(sig, type, args, kwargs,
                                                    [](double gravity) -> std::optional<std::string> {
                                                        const Outcome<> accepted = world::check_gravity(gravity);
                                                        if (accepted) return std::nullopt;
                                                        return accepted.refusal().message;
                                                    });
}

PyObject* add_rope(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "add_rope",
        {"start_pos", "end_pos", "length_m", "mass_per_meter", "link_length_m", "stiffness", "damping"},
        Signature::kMaxParams + 1,
        kClass};
    return call_method_mut<PyCorvaneWorld>(
        sig, self, args, nargs, kw,
        [](PyCorvaneWorld& w, Point3 start, Point3 end, double length_m, double mass_per_meter, double link_length_m,
           double stiffness, double damping) -> Outcome<Premade> {
            const Outcome<world::RopePlan> plan =
                w.world.plan_rope(start, end, length_m, mass_per_meter, link_length_m, stiffness, damping);
            if (!plan) return plan.refusal();
            Outcome<Premade> indices = premade_indices(w, plan.value().links);
            if (!indices || !indices.value().made()) return indices;
            auto links = [&] {
                // A long rope takes a while to build.
                AllowThreads released;
                return w.world.build_rope(plan.value());
            }();
            if (!links) return links.refusal();
            for (const world::RigidBodyHandle link : links.value()) w.register_handle(link);
            return indices;
        });
}

PyObject* add_bolt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"add_bolt", {"position", "mbs_kn", "bolt_type"}, Signature::kMaxParams + 1, kClass};
    // The bolt type is only checked to be a str: every bolt is built alike.
    return call_method_mut<PyCorvaneWorld>(sig, self, args, nargs, kw,
                                           [](PyCorvaneWorld& w, Point3 position, double mbs_kn, std::string) {
                                               return register_built(w, [&] { return w.world.add_bolt(position, mbs_kn); });
                                           });
}

PyObject* add_cam(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "add_cam", {"position", "mbs_kn", "placement_quality", "pull_out_direction"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(
        sig, self, args, nargs, kw,
        [](PyCorvaneWorld& w, Point3 position, double mbs_kn, double placement_quality, Point3 pull_out_direction) {
            return register_built(
                w, [&] { return w.world.add_cam(position, mbs_kn, placement_quality, pull_out_direction); });
        });
}

PyObject* add_climber(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"add_climber", {"rope_handle", "mass_kg"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(sig, self, args, nargs, kw,
                                           [](PyCorvaneWorld& w, Index rope_handle, double mass_kg) -> Outcome<Premade> {
                                               const auto body = w.registered(rope_handle);
                                               if (!body) return invalid_index("rope_handle", rope_handle);
                                               return register_built(w, [&] { return w.world.add_climber(*body, mass_kg); });
                                           });
}

// Ledges and rock faces are the same static mesh; neither is registered.
Outcome<Index> add_mesh(PyCorvaneWorld& w, std::vector<Point3> vertices, double friction) {
    auto mesh = w.world.add_static_mesh(std::move(vertices), friction);
    if (!mesh) return mesh.refusal();
    return kNoIndex;
}

PyObject* add_rock_face(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"add_rock_face", {"vertices", "friction"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(sig, self, args, nargs, kw, add_mesh);
}

PyObject* add_ledge(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"add_ledge", {"vertices", "friction"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(sig, self, args, nargs, kw, add_mesh);
}

PyObject* add_belayer(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "add_belayer", {"position", "mass_kg", "device", "dynamic"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(
        sig, self, args, nargs, kw,
        [](PyCorvaneWorld& w, Point3 position, double mass_kg, std::string device, bool dynamic) {
            return register_built(w, [&] { return w.world.add_belayer(position, mass_kg, device, dynamic); });
        });
}

PyObject* clip_rope_to_gear(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "clip_rope_to_gear", {"rope_link_index", "gear_handle"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(
        sig, self, args, nargs, kw, [](PyCorvaneWorld& w, Index rope_link_index, Index gear_handle) -> Outcome<> {
            const auto gear = w.registered(gear_handle);
            if (!gear) return invalid_index("gear_handle", gear_handle);
            return w.world.clip_rope_to_gear(rope_link_index, *gear);
        });
}

PyObject* set_rope_edge_contacts(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"set_rope_edge_contacts", {"contacts"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(sig, self, args, nargs, kw,
                                           [](PyCorvaneWorld& w, std::vector<EdgeContact> contacts) {
                                               std::vector<std::array<double, 4>> edges;
                                               edges.reserve(contacts.size());
                                               for (const EdgeContact& c : contacts) {
                                                   const auto& [x, y, z, friction] = c.value;
                                                   edges.push_back({x, y, z, friction});
                                               }
                                               return w.world.set_rope_edge_contacts(edges);
                                           });
}

PyObject* step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"step", {"dt"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(sig, self, args, nargs, kw, [](PyCorvaneWorld& w, double dt) {
        AllowThreads released;
        return w.world.step(dt);
    });
}

// The dt, and the frame count when its frames cannot be had, are refused
// before the first step. Ctrl-C stops the run between two steps with
// KeyboardInterrupt: the steps done stay done, their frames are dropped.
PyObject* step_n(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"step_n", {"n", "dt"}, Signature::kMaxParams + 1, kClass};
    return call_method_mut<PyCorvaneWorld>(
        sig, self, args, nargs, kw, [](PyCorvaneWorld& w, Index n, double dt) -> SteppedRun<world::SimFrameData> {
            return run_released_steps<world::SimFrameData>([&](ReleasedPace pace) {
                return world::record_steps(
                    w.world, n, dt, [](world::World& x, double d) { return x.step(d); }, pace);
            });
        });
}

PyObject* get_rope_positions(PyObject* self, PyObject*) {
    return call_noargs<PyCorvaneWorld>(self, [](const PyCorvaneWorld& w) { return w.world.get_rope_positions(); });
}

PyObject* get_force_at_gear(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"get_force_at_gear", {"handle"}, Signature::kMaxParams + 1, kClass};
    return call_method<PyCorvaneWorld>(sig, self, args, nargs, kw,
                                       [](const PyCorvaneWorld& w, Index handle) -> Outcome<double> {
                                           if (!w.registered(handle)) return invalid_index("gear handle", handle);
                                           return w.force_at_registered_body(handle);
                                       });
}

PyObject* get_force_at_anchor(PyObject* self, PyObject*) {
    return call_noargs<PyCorvaneWorld>(self, [](const PyCorvaneWorld& w) { return w.world.anchor_force_kn; });
}

PyObject* get_climber_velocity(PyObject* self, PyObject*) {
    return call_noargs<PyCorvaneWorld>(self, [](const PyCorvaneWorld& w) { return w.world.climber_velocity(); });
}

PyObject* get_climber_position(PyObject* self, PyObject*) {
    return call_noargs<PyCorvaneWorld>(self, [](const PyCorvaneWorld& w) { return w.world.climber_position(); });
}

// New objects holding copies: what the caller does with them never reaches
// the world.
PyObject* check_failures(PyObject* self, PyObject*) {
    return call_noargs<PyCorvaneWorld>(self, [](const PyCorvaneWorld& w) { return w.world.last_failures; });
}

PyObject* simulate_pendulum_fall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{
        "simulate_pendulum_fall", {"climber_pos", "last_piece_pos", "lateral_offset_m"}, Signature::kMaxParams + 1,
        kClass};
    // The pendulum rope's links are left out of the registry. Ctrl-C stops
    // the swing between two steps, as in step_n.
    return call_method_mut<PyCorvaneWorld>(
        sig, self, args, nargs, kw,
        [](PyCorvaneWorld& w, Point3 climber_pos, Point3 last_piece_pos,
           double lateral_offset_m) -> SteppedRun<world::PendulumResult> {
            Outcome<world::PendulumSwing> swing = [&] {
                AllowThreads released;
                return w.world.start_pendulum_fall(climber_pos, last_piece_pos, lateral_offset_m);
            }();
            if (!swing) return refused_run<world::PendulumResult>(swing.refusal());
            return run_released_steps<world::PendulumResult>(
                [&](ReleasedPace pace) { return std::move(swing.value()).run(w.world, pace); });
        });
}

PyMethodDef kMethods[] = {
    CORVANE_METHOD_DEF("add_rope", add_rope,
                       "add_rope($self, start_pos, end_pos, length_m, mass_per_meter, link_length_m, stiffness, "
                       "damping)\n--\n\n"),
    CORVANE_METHOD_DEF("add_bolt", add_bolt, "add_bolt($self, position, mbs_kn, bolt_type)\n--\n\n"),
    CORVANE_METHOD_DEF("add_cam", add_cam,
                       "add_cam($self, position, mbs_kn, placement_quality, pull_out_direction)\n--\n\n"),
    CORVANE_METHOD_DEF("add_climber", add_climber, "add_climber($self, rope_handle, mass_kg)\n--\n\n"),
    CORVANE_METHOD_DEF("add_rock_face", add_rock_face, "add_rock_face($self, vertices, friction)\n--\n\n"),
    CORVANE_METHOD_DEF("add_ledge", add_ledge, "add_ledge($self, vertices, friction)\n--\n\n"),
    CORVANE_METHOD_DEF("add_belayer", add_belayer, "add_belayer($self, position, mass_kg, device, dynamic)\n--\n\n"),
    CORVANE_METHOD_DEF("clip_rope_to_gear", clip_rope_to_gear,
                       "clip_rope_to_gear($self, rope_link_index, gear_handle)\n--\n\n"),
    CORVANE_METHOD_DEF("set_rope_edge_contacts", set_rope_edge_contacts,
                       "set_rope_edge_contacts($self, contacts)\n--\n\n"),
    CORVANE_METHOD_DEF("step", step, "step($self, dt)\n--\n\n"),
    CORVANE_METHOD_DEF("step_n", step_n, "step_n($self, n, dt)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("get_rope_positions", get_rope_positions, "get_rope_positions($self)\n--\n\n"),
    CORVANE_METHOD_DEF("get_force_at_gear", get_force_at_gear, "get_force_at_gear($self, handle)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("get_force_at_anchor", get_force_at_anchor, "get_force_at_anchor($self)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("get_climber_velocity", get_climber_velocity, "get_climber_velocity($self)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("get_climber_position", get_climber_position, "get_climber_position($self)\n--\n\n"),
    CORVANE_NOARGS_METHOD_DEF("check_failures", check_failures, "check_failures($self)\n--\n\n"),
    CORVANE_METHOD_DEF("simulate_pendulum_fall", simulate_pendulum_fall,
                       "simulate_pendulum_fall($self, climber_pos, last_piece_pos, lateral_offset_m)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace world_face

// The object owns its world and registry; freeing it drops both.
template <>
struct ClassDef<world::PyCorvaneWorld> {
    static constexpr const char* name = world_face::kClass;
    static constexpr const char* doc = "PyCorvaneWorld(gravity)\n--\n\n";
    static constexpr auto attributes = std::tuple<>();
    static PyMethodDef* methods() { return world_face::kMethods; }
    static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
        return world_face::construct(type, args, kwargs);
    }
};

int register_world(PyObject* m) { return add_class<world::PyCorvaneWorld>(m); }

}  // namespace corvane::py
