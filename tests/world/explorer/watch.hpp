#pragma once
// What a run of a scene is watched for, step by step, in the scene's own
// axes: how deep any link's or the climber's centre went into the rock's
// solid, how far inside a sheet's rim the rope or the climber's axis passed
// through it, how much energy the bodies made, how fast they went, what the
// bolt read, and a digest of every pose.
//
// Energy made. The bodies' mechanical energy is the kinetic energy of every
// dynamic body (its motion and its turning) and its potential energy in the
// world's gravity, the height counted from where the body started:
//   E(t) = sum of 1/2 m v.v + 1/2 w.I w - m g.(c(t) - c(0)).
// What a step takes out (friction, damping, the rope's bending, the
// catch) is never negative, so E(t) - E(0) is the least energy the world
// can have made by time t, and the check reads its largest value over the
// run. Heights are read from single-precision positions: far from the
// origin they round to a step of ulp(|y|) (a millimetre at 10 km), so the
// limit allows, on top of 1 J, m g ulp(|y|) for every body: what the
// reading alone can move (1.2 J for 120 kg 10 km up, nothing near the
// origin). Counted from the start, not from a later low point, because the
// rope and the contacts hold some energy in their give that a later rise
// rightly returns.
#include "bodies.hpp"
#include "rock.hpp"
#include "world/world.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corvane::world::explore {

class Watch {
public:
    Watch(const Rock& rock, const Placement& place, const Bodies& bodies);

    // Before the first step, once the bodies are built.
    void start(const World& w);
    // After each step, `t` seconds in.
    void after_step(const World& w, double t);
    // After the last step.
    void finish(const World& w);

    // The figures.
    double deepest = -std::numeric_limits<double>::infinity();
    std::string deepest_note;
    double through = 0;
    std::string through_note;
    double made = 0, made_allowance = 0;
    std::string made_note;
    double top_speed = 0;
    std::string speed_note;
    double bolt_peak_kn = 0;
    // The bolt's mean from `hang_from_s` on, in the weights of what hangs
    // past the edge at the end (the climber and the rope beyond the edge).
    double bolt_mean = 0;
    double hanging_kn = 0;
    // The climber's top speed while the bolt is read, m/s.
    double hang_speed = 0;
    std::uint64_t digest = 0;
    // Whether the run reached the bolt's reading.
    bool bolt_read() const { return bolt_count_ > 0; }
    // Where the climber started, in the scene's axes, when there is one.
    bool has_climber = false;
    Point3 climber_start{};

private:
    struct FlatSheet {
        const Sheet* sheet;
        std::vector<std::array<double, 2>> rim;
    };
    void look_through(const Point3& a, const Point3& b, const std::string& what, double t);
    double energy(const World& w) const;

    const Rock& rock_;
    const Placement& place_;
    const Bodies& bodies_;
    std::vector<FlatSheet> sheets_;
    std::vector<Point3> start_com_;
    double start_energy_ = 0;
    double bolt_sum_ = 0;
    long bolt_count_ = 0;
    std::uint64_t digest_state_ = 14695981039346656037ull;
    // A laid climber's highest centre along the top's up, and whether he
    // has since dropped kTipDrop below it (tipped off the rim).
    static constexpr double kTipDrop = 0.03;
    double highest_ = 0;
    bool tipped_off_ = false;
};

// How far inside polygon `rim` (negative outside) the point is, in the
// polygon's plane.
double inside_rim(const std::vector<std::array<double, 2>>& rim, const std::array<double, 2>& p);

}  // namespace corvane::world::explore
