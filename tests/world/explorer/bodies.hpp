#pragma once
// The bodies users put on rock, drawn from a seed, and the world's calls
// that build them: a rope dropped onto it, a rope laid resting on it, a top
// rope over its edge, a lead fall over its edge, a climber laid across its
// rim.
#include "rock.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::world::explore {

enum class BodyKind { Drop, Rest, TopRope, Lead, Laid };
std::string body_name(BodyKind kind);

// The rope's make: kg per metre, bending stiffness and damping.
inline constexpr double kRopeKgPerM = 0.065, kRopeStiffness = 50, kRopeDamping = 5;
// A bolt that holds whatever the scene puts on it, kN.
inline constexpr double kBoltKn = 1e6;

struct Bodies {
    BodyKind kind = BodyKind::Drop;
    double link = 0.1;
    double climber_kg = 80;
    bool climber = true;
    // The rock's friction.
    double friction = 0;
    double dt = 1.0 / 240;
    double seconds = 1;
    // The rope from `on` m back from the edge to `past` m beyond it (before
    // it when negative), `clear` m higher than a resting link and `drop` m
    // higher still; for a lead fall its end `rise` m above its start.
    double on = 2, past = 1, clear = 0, drop = 0, rise = 0;
    // The link clipped to the bolt, or none.
    int bolt_link = -1;
    // A top rope's bolt is read from this time on, s.
    double hang_from_s = 0;
    // A laid climber: his centre this far past the rim (inside when
    // negative), his axis turned this far from square to it, this far
    // along a straight rim.
    double offset = 0, across_deg = 0, along = 0;
    // Where it is all laid, in the scene's axes.
    LayLine lay;
    std::string about() const;
};

// The bodies of `kind` drawn for `rock`; `small` draws the coarser, shorter
// scenes of the tests.
Bodies draw_bodies(BodyKind kind, const Rock& rock, Draw& draw, bool small);

// One call of the world that builds a scene.
struct Call {
    enum class Kind { Mesh, Rope, Bolt, Clip, Climber };
    Kind kind = Kind::Mesh;
    // A mesh: its vertices (world axes) and friction.
    Mesh points;
    double friction = 0;
    // A rope: its ends (world axes), length and link.
    Point3 start{}, end{};
    double length = 0, link = 0;
    // A bolt (world axes); a clip of the newest rope's link to the newest
    // bolt; a climber of `mass_kg` on the newest rope's last link.
    Point3 at{};
    int link_index = 0;
    double mass_kg = 0;
    // What a refusal of it must name.
    std::string names() const;
    std::string describe() const;
};

// The calls that build the bodies, placed by `place`.
std::vector<Call> body_calls(const Bodies& b, const Placement& place);

// The rope's ends in the scene's axes, and its link count.
struct RopeLine {
    Point3 start, end;
    int links = 0;
};
RopeLine rope_line(const Bodies& b);

}  // namespace corvane::world::explore
