#pragma once
// What must hold of every scene, check by check, and what one scene showed.
// A scene's result crosses from the process that ran it to the one that
// counts, as lines of text (`to_text`, `from_text`).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::world::explore {

// How large a scene is drawn: as users build it; coarser and shorter, for
// the tests; and smaller still and cut to a quarter of a second, for the
// sanitizers' build, which runs some twenty times slower.
enum class Size : int { Full = 0, Small = 1, Tiny = 2 };
std::string size_name(Size s);
// The size of a name, if it is one.
std::optional<Size> size_named(const std::string& name);

// The checks, by name. Each states its figure and limit:
// - every call of the world returns within the watchdog's limit, and none
//   fails inside (an internal failure, a crash);
inline constexpr const char* kEnds = "ends";
// - no step is refused;
inline constexpr const char* kSteps = "steps";
// - no rope link's centre, nor the climber's, lies more than 2 cm inside
//   the rock's solid, m;
inline constexpr const char* kInRock = "in_rock";
// - the rope (its links' axes and the gaps between them) and the
//   climber's axis pass through no sheet of rock more than 2 cm inside its
//   rim, m;
inline constexpr const char* kThrough = "through";
// - the bodies make at most 1 J (watch.hpp says how it is counted), J;
inline constexpr const char* kEnergy = "energy";
// - a top rope's bolt reads, over 3 s while he hangs, at most 1.05 times
//   what hangs past the edge, in those weights;
inline constexpr const char* kBolt = "bolt";
// - and within 5 % of the hanging weight of what it reads in the same
//   scene with its rock added in another arrangement;
inline constexpr const char* kOrderBolt = "order_bolt";
// - the same scene with its rock in another arrangement steps to the same
//   bits (the figure is 0 where it does, 1 where not);
inline constexpr const char* kOrderBits = "order_bits";
// - a climber laid on the rock tops at 1 m/s, and a rope laid resting on
//   it at 1 m/s in every link, m/s;
inline constexpr const char* kSpeed = "speed";
// - what was built sound (a rope laid clear of the rock, a bolt on its
//   line, a mesh the world lays alone in the scene's own axes, a climber
//   the top alone accepts) is not refused;
inline constexpr const char* kSound = "sound";
// - a refusal names what it refuses, and leaves the world as it was.
inline constexpr const char* kRefusal = "refusal";

// Every check, in the order reports list them.
inline const std::vector<std::string>& check_names() {
    static const std::vector<std::string> names{kEnds,  kSteps,     kInRock,    kThrough, kEnergy,  kBolt,
                                                kOrderBolt, kOrderBits, kSpeed, kSound, kRefusal};
    return names;
}

struct Check {
    std::string name;
    bool passed = true;
    double figure = 0;
    double limit = 0;
    // Where and when the figure was seen, or what was refused.
    std::string note;
};

struct SceneResult {
    std::string cls;
    std::uint64_t seed = 0;
    Size size = Size::Full;
    // The scene's drawn parameters.
    std::string about;
    // A body or the rock refused, soundly (named, the world unchanged),
    // and why.
    bool refused = false;
    std::string refusal;
    std::vector<Check> checks;
    // Wall-clock time the scene took, s: reported, never checked.
    double wall_s = 0;
    double first_step_s = 0;

    bool failed() const {
        for (const Check& c : checks) {
            if (!c.passed) return true;
        }
        return false;
    }
    const Check* find(const std::string& name) const {
        for (const Check& c : checks) {
            if (c.name == name) return &c;
        }
        return nullptr;
    }
    // Records a check; a second record of the same check keeps the worse.
    void record(const Check& c);
};

std::string to_text(const SceneResult& r);
std::optional<SceneResult> from_text(const std::string& text);

}  // namespace corvane::world::explore
