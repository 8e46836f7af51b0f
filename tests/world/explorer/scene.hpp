#pragma once
// One explorer scene: a class (a kind of rock and a kind of body on it) and
// a seed draw the rock, its two arrangements, the bodies and the pose of
// the whole; running it builds and steps it in both arrangements and
// checks what must hold (result.hpp). One seed and one class give one
// scene, bit for bit, on any machine.
#include "arrangement.hpp"
#include "bodies.hpp"
#include "result.hpp"
#include "rock.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::world::explore {

struct ExplorerClass {
    // "<rock>.<body>": lip.toprope, outline.laid, ...
    std::string name;
    std::string rock;
    BodyKind body;
};

// Every class, in the order reports list them.
const std::vector<ExplorerClass>& explorer_classes();
inline void PrintTo(const ExplorerClass& c, std::ostream* os) { *os << c.name; }
const ExplorerClass* find_class(const std::string& name);

// The classes a comma-separated list names: "all", a class's full name,
// or a rock or a body alone (every class of that rock, or of that body).
// Unknown names are returned in `unknown`.
std::vector<std::string> classes_named(const std::string& list, std::vector<std::string>* unknown = nullptr);

struct Scene {
    std::string cls;
    std::uint64_t seed = 0;
    Size size = Size::Full;
    Rock rock;
    Placement place;
    Bodies bodies;
    // The rock as drawn for the run, and the same rock added otherwise.
    Arrangement first, second;
    std::string about() const;
};

Scene draw_scene(const std::string& cls, std::uint64_t seed, Size size);

// Builds and runs the scene in both arrangements, each call of the world
// under the watchdog (watchdog.hpp, which must be started), and checks it.
// A world's internal failure is caught and reported as a failed `ends`.
// With `trace_every_s` > 0, prints every that many seconds of each run
// where the climber is and how fast (the scene's axes), what the bolt reads,
// the energy made so far and the deepest point so far.
SceneResult run_scene(const Scene& scene, double trace_every_s = 0);

}  // namespace corvane::world::explore
