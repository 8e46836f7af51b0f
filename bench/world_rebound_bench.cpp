// What a catch on the world's chain does to the climber after it: how fast
// it spins him, how high he is thrown back up, what throws him, and whether
// his energy ever exceeds what he started with. Nothing is timed. The
// rebound and spin figures of docs/figures.md come from here.
//
// Part "spin": for each scene at dt 1/240 s over 30 simulated seconds:
// - his angular speed: its peak (and the part of it about his own long
//   axis), how long in all it stays above 20, 10 and 5 rad/s, and its mean
//   over each 5 s (docs/figures.md: up to 58 rad/s, 56 of it about his long axis, in
//   examples/fall.py, above 10 rad/s for 14 s; 29 to 71 rad/s in the 4 and
//   6 m falls, up to 1.6 s above 10 rad/s on the plumb route and 11 to 14 s
//   on the leaning one);
// - the catch (the first step in which a piece reads twice his weight), how
//   far his centre falls to the catch's lowest point (where he first turns
//   upwards) and at its lowest in the 30 s, and his high points after it:
//   how far below where he came off his centre and his tie-in rise, with the
//   most upward speed before each (docs/figures.md: examples/fall.py stepped on past
//   its 1.5 s, his first rise and his highest);
// - his energy (translation, rotation and height): the most his rotation
//   holds against what the fall released (m g times his centre's lowest
//   drop over the 30 s), and the most his total, and that of him and the
//   rope together, ever exceed their start (docs/figures.md: no energy is made).
//
// Scenes: the world of examples/fall.py (the cam fails, the bolt catches); a
// lead fall onto one bolt with 0.25 m links, 80 kg, the tie-in 2 m above the
// bolt on 8 m of rope (a 4 m fall), on the route leaning a quarter metre per
// metre along x and on a plumb one; and 3 m above it on 4 m of rope (6 m).
//
// Part "throw": what throws him back up. Each fall is run twice: with the
// climber tied in at the front of his harness, as the world ties him in, and
// with a probe tied in at his centre (centre_tie_in.hpp), whom the catch
// cannot spin. For each: his centre's drop to the lowest point of the first
// catch, his speed as the rope comes taut, his rise from that lowest point
// to the highest point within 5 s after it (and over the drop), his most
// upward speed in that time, and the most his rotation holds of what the
// fall released. Scenes: the four above, and falls of factor 1.8 (the tie-in
// 9 m above one strong bolt on 10 m of rope, an 18 m fall) for 60, 80 and
// 100 kg on 0.25 and 0.5 m links, on the route leaning 1:4 along x and on
// one a thousandth off plumb (a rope laid plumb straight up under a climber
// tied in at his centre stands as a column and never lets him fall). docs/figures.md:
// tied in at his centre he rises 0.66 to 0.91 of his drop, after the
// factor-1.8 falls 11.6 to 17.6 m at up to 15.2 to 18.1 m/s; at his harness
// his spin holds 0.64 to 0.87 of what the fall released, and after those
// falls he rises 0.16 to 0.44 of his drop (2.9 to 8.4 m, up to 3.8 to
// 10.4 m/s) on the leaning route and 0.63 to 0.82 (11.4 to 15.9 m, up to
// 14.8 to 17.2 m/s) off plumb, in the 4 to 7.5 m falls 0.42 to 0.60 against
// 0.72 to 0.83 at his centre.
//
// Run it with no argument for both parts, or with "spin" or "throw".
#include "centre_tie_in.hpp"
#include "fall_example.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr double kG = 9.81;
constexpr double kDt = 1.0 / 240;
constexpr double kSeconds = 30;

Point3 up_route(double metres, double lean) {
    const double n = std::hypot(lean, 1.0);
    return {metres * lean / n, metres / n, 0};
}

// The rope from the belay anchor up the route to `rope_out` m, one strong
// bolt where a link meets the next `above` m below its end; no climber yet.
void rope_and_bolt(World& w, double link, double rope_out, double above, double lean) {
    const auto route = [&](double m) { return up_route(m, lean); };
    const int links = int(std::lround(rope_out / link));
    const int bolt = int(std::lround((rope_out - above) / link - 0.5));
    w.add_rope(route(0), route((links - 1) * link), links * link, 0.065, link, 50, 5).value();
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(route((bolt + 0.5) * link), 1e6).value()).value();
}

// A lead fall onto one strong bolt: an 80 kg climber tied in `above` m over
// it on `rope_out` m of rope from the belay anchor (the rope's fixed first
// link).
void one_bolt(World& w, double link, double rope_out, double above, double lean) {
    rope_and_bolt(w, link, rope_out, above, lean);
    w.add_climber(w.rope_links.back(), 80).value();
}

struct Energy {
    double translation = 0, rotation = 0, height = 0;
    double total() const { return translation + rotation + height; }
};

double dot(const Vector3& a, const Vector3& b) { return double(a.x()) * b.x() + double(a.y()) * b.y() + double(a.z()) * b.z(); }

double mass_of(const dynamics::RigidBody& b) {
    const double inverse = b.mprops.local_mass_properties.inverse_mass;
    return inverse > 0 ? 1.0 / inverse : 0.0;
}

Energy energy_of(const dynamics::RigidBody& b, const Vector3& gravity) {
    const double m = mass_of(b);
    const Vector3& w = b.velocity.angular;
    return {0.5 * m * dot(b.velocity.linear, b.velocity.linear),
            0.5 * dot(w, b.mprops.world_angular_inertia() * w), -m * dot(gravity, b.mprops.world_com)};
}

double rope_energy(const World& w) {
    double e = 0;
    for (const RigidBodyHandle link : w.rope_links) e += energy_of(*w.bodies.get(link), w.gravity).total();
    return e;
}

// The height of the point where the rope holds him.
double tie_in_y(const World& w) {
    const dynamics::RigidBody* body = w.bodies.get(*w.climber);
    const std::uint32_t* node = w.impulse_joints.body_node(*w.climber);
    for (const auto interaction : w.impulse_joints.joint_graph().interactions_with(*node)) {
        const dynamics::ImpulseJoint& joint = interaction.weight;
        if (joint.body2 == *w.climber) return body->position().transform_point(joint.data.local_frame2.translation).y();
    }
    return 0;
}

struct Sample {
    double spin, about_axis, vy, y, tie_y, most_kn, rotation;
};

void report(const char* name, World& w) {
    const dynamics::RigidBody& start = *w.bodies.get(*w.climber);
    const double m = mass_of(start), y0 = start.translation().y(), tie0 = tie_in_y(w);
    const double e0 = energy_of(start, w.gravity).total(), all0 = e0 + rope_energy(w);
    double gain = -1e30, gain_all = -1e30;
    std::vector<Sample> s;
    for (int i = 0; i < int(std::lround(kSeconds / kDt)); ++i) {
        if (!w.step(kDt).ok()) {
            std::printf("%s: a step was refused\n", name);
            return;
        }
        const dynamics::RigidBody& c = *w.bodies.get(*w.climber);
        const Energy e = energy_of(c, w.gravity);
        gain = std::max(gain, e.total() - e0);
        gain_all = std::max(gain_all, e.total() + rope_energy(w) - all0);
        double most = 0;
        for (const double f : w.per_gear_forces()) most = std::max(most, f);
        for (const FailureEvent& f : w.last_failures) most = std::max(most, f.force_kn);
        const Vector3 axis = c.position().rotation * Vector3(0, 1, 0);
        s.push_back({double(c.velocity.angular.norm()), std::fabs(dot(c.velocity.angular, axis)),
                     double(c.velocity.linear.y()), double(c.translation().y()), tie_in_y(w), most, e.rotation});
    }
    const auto time_of = [](std::size_t i) { return double(i + 1) * kDt; };
    std::printf("== %s: %.0f kg, dt 1/240 s, %.0f s\n", name, m, kSeconds);

    std::size_t peak = 0, most_rotation = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].spin > s[peak].spin) peak = i;
        if (s[i].rotation > s[most_rotation].rotation) most_rotation = i;
    }
    std::printf("spin: peak %.1f rad/s at %.2f s (%.1f about his long axis)", s[peak].spin, time_of(peak),
                s[peak].about_axis);
    for (const double level : {20.0, 10.0, 5.0}) {
        double above = 0;
        for (const Sample& x : s) above += x.spin > level ? kDt : 0;
        std::printf("; above %.0f rad/s %.1f s", level, above);
    }
    std::printf("\n  mean over each 5 s:");
    const std::size_t per = std::size_t(std::lround(5 / kDt));
    for (std::size_t k = 0; k + per <= s.size(); k += per) {
        double sum = 0;
        for (std::size_t i = k; i < k + per; ++i) sum += s[i].spin;
        std::printf(" %.1f", sum / double(per));
    }
    std::printf(" rad/s\n");

    std::size_t caught = 0;
    while (caught < s.size() && s[caught].most_kn < 2 * m * kG / 1000) ++caught;
    if (caught == s.size()) {
        std::printf("no catch\n");
        return;
    }
    double lowest = y0;
    for (const Sample& x : s) lowest = std::min(lowest, x.y);
    // The first catch's lowest point: where he first turns upwards after it.
    std::size_t turn = caught;
    while (turn + 1 < s.size() && s[turn + 1].vy < 0) ++turn;
    std::printf("caught at %.2f s at %.2f m/s down; his centre fell %.2f m to the catch's lowest point (%.2f s), "
                "%.2f m at its lowest in the %.0f s\n",
                time_of(caught), -s[caught ? caught - 1 : 0].vy, y0 - s[turn].y, time_of(turn), y0 - lowest, kSeconds);
    std::printf("high points after it, below where he came off (centre / tie-in, m), most speed up before each:\n");
    double up = 0;
    int shown = 0;
    for (std::size_t i = caught + 1; i + 1 < s.size() && shown < 8; ++i) {
        up = std::max(up, s[i].vy);
        if (s[i].y >= s[i - 1].y && s[i].y > s[i + 1].y && up > 0.3) {
            std::printf("  %5.2f s: %.2f / %.2f, %.2f m/s up\n", time_of(i), y0 - s[i].y, tie0 - s[i].tie_y, up);
            up = 0;
            ++shown;
        }
    }
    const double released = m * kG * (y0 - lowest);
    std::printf("energy: his rotation holds up to %.0f J (%.2f s), %.2f of the %.0f J the fall released; "
                "his total exceeds its start by at most %.2f J, his and the rope's by at most %.2f J\n",
                s[most_rotation].rotation, time_of(most_rotation), s[most_rotation].rotation / released, released, gain,
                gain_all);
}

// --- What throws him back up ---

enum class TieIn { Harness, Centre };

// Hangs the world's climber, or the probe tied in at his centre, from the
// rope's last link.
void tie_in(World& w, TieIn how, double mass) {
    if (how == TieIn::Harness) {
        w.add_climber(w.rope_links.back(), mass).value();
    } else {
        test::tie_in_at_centre(w, w.rope_links.back(), Real(mass));
    }
}

// The first catch and the throw after it: his centre's drop from where he
// came off to the lowest point of the catch (where he first turns upwards
// after the rope came taut), his speed as it came taut, his rise from that
// lowest point to the highest point within `kThrowWindow` after it, his most
// upward speed in that time, and the most his rotation held of what the fall
// released (m g drop) until then.
struct Throw {
    double drop = 0, catch_speed = 0, rise = 0, up_speed = 0, spin_share = 0;
};

constexpr double kThrowWindow = 5;

Throw first_throw(World& w, double seconds) {
    const dynamics::RigidBody& start = *w.bodies.get(*w.climber);
    const double m = mass_of(start), weight_kn = m * kG / 1000, y0 = start.translation().y();
    std::vector<double> y, vy, speed, most_kn, rotation;
    for (int i = 0; i < int(std::lround(seconds / kDt)); ++i) {
        if (!w.step(kDt).ok()) break;
        const dynamics::RigidBody& c = *w.bodies.get(*w.climber);
        y.push_back(c.translation().y());
        vy.push_back(c.velocity.linear.y());
        speed.push_back(c.velocity.linear.norm());
        double most = 0;
        for (const double f : w.per_gear_forces()) most = std::max(most, f);
        for (const FailureEvent& f : w.last_failures) most = std::max(most, f.force_kn);
        most_kn.push_back(most);
        rotation.push_back(energy_of(c, w.gravity).rotation);
    }
    Throw t;
    std::size_t caught = 0;
    while (caught < most_kn.size() && most_kn[caught] < 2 * weight_kn) ++caught;
    if (caught == most_kn.size()) return t;
    t.catch_speed = speed[caught ? caught - 1 : 0];
    std::size_t lowest = caught;
    while (lowest + 1 < y.size() && vy[lowest + 1] < 0) ++lowest;
    t.drop = y0 - y[lowest];
    const std::size_t end = std::min(y.size(), lowest + std::size_t(std::lround(kThrowWindow / kDt)));
    double most_rotation = 0;
    for (std::size_t i = 0; i < end; ++i) {
        most_rotation = std::max(most_rotation, rotation[i]);
        if (i < lowest) continue;
        t.rise = std::max(t.rise, y[i] - y[lowest]);
        t.up_speed = std::max(t.up_speed, vy[i]);
    }
    t.spin_share = most_rotation / (m * kG * t.drop);
    return t;
}

void print_throws(const char* scene, const std::function<void(World&)>& furnish, double mass, double seconds) {
    for (const TieIn how : {TieIn::Harness, TieIn::Centre}) {
        World w(kG);
        furnish(w);
        tie_in(w, how, mass);
        const Throw t = first_throw(w, seconds);
        std::printf("  %-58s %3.0f kg, at his %-7s drop %5.2f m at %5.2f m/s; rise %5.2f m (%.2f of the drop) "
                    "at up to %5.2f m/s; spin up to %.2f\n",
                    scene, mass, how == TieIn::Harness ? "harness:" : "centre:", t.drop, t.catch_speed, t.rise,
                    t.rise / t.drop, t.up_speed, t.spin_share);
    }
}

void throws() {
    std::printf("== what throws him back up: the world's climber (tied in at his harness) against a probe tied in "
                "at his centre, dt 1/240 s; rise within %.0f s of the catch's lowest point\n",
                kThrowWindow);
    print_throws("examples/fall.py", test::furnish_fall_example_rope, 80, 8);
    print_throws("one bolt, 4 m fall on 8 m of rope, route leaning 1:4",
                 [](World& w) { rope_and_bolt(w, 0.25, 8, 2, 0.25); }, 80, 8);
    print_throws("one bolt, 4 m fall on 8 m of rope, a thousandth off plumb",
                 [](World& w) { rope_and_bolt(w, 0.25, 8, 2, 0.001); }, 80, 8);
    print_throws("one bolt, 6 m fall on 4 m of rope, route leaning 1:4",
                 [](World& w) { rope_and_bolt(w, 0.25, 4, 3, 0.25); }, 80, 8);
    for (const double lean : {0.25, 0.001}) {
        for (const double link : {0.25, 0.5}) {
            char scene[96];
            std::snprintf(scene, sizeof scene, "factor 1.8, 18 m on 10 m of rope, %s, %.2f m links",
                          lean > 0.01 ? "leaning 1:4" : "a thousandth off plumb", link);
            for (const double mass : {60.0, 80.0, 100.0}) {
                print_throws(scene, [&](World& w) { rope_and_bolt(w, link, 10, 9, lean); }, mass, 9);
            }
        }
    }
}

void spin() {
    {
        World w(kG);
        test::furnish_fall_example(w);
        report("examples/fall.py", w);
    }
    {
        World w(kG);
        one_bolt(w, 0.25, 8, 2, 0.25);
        report("one bolt, 4 m fall on 8 m of rope, route leaning 1:4", w);
    }
    {
        World w(kG);
        one_bolt(w, 0.25, 8, 2, 0);
        report("one bolt, 4 m fall on 8 m of rope, plumb route", w);
    }
    {
        World w(kG);
        one_bolt(w, 0.25, 4, 3, 0.25);
        report("one bolt, 6 m fall on 4 m of rope, route leaning 1:4", w);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    if (all || std::strcmp(argv[1], "spin") == 0) spin();
    if (all || std::strcmp(argv[1], "throw") == 0) throws();
    return 0;
}
