/*
 * Watches one run in the scene's axes. The constructor flattens each sheet's rim into its plane
 * once; start sets the energy baseline and each dynamic body's starting centre; after_step, called
 * once per step, updates the depth, rim-crossing, speed, energy, bolt and digest figures; finish
 * turns the bolt readings into a mean over the hanging weight. The rock, placement and bodies are
 * held by reference and must outlive the Watch. Energy pairs bodies with their starting centres by
 * the order the world iterates them.
 */
#include "watch.hpp"

#include "dynamics/pipeline/pose_digest.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "world/rock_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane::world::explore {
namespace {

Point3 p3(const Vector3& v) { return {double(v.x()), double(v.y()), double(v.z())}; }

std::string at_time(const std::string& what, double t) {
    char text[64];
    std::snprintf(text, sizeof text, " at %.3f s", t);
    return what + text;
}

// The mass is recovered from the stored inverse mass.
double mass_of(const dynamics::RigidBody& b) {
    return double(geometry::inv_or_zero(b.mprops.local_mass_properties.inverse_mass));
}

// The step between single-precision numbers near x.
double rounding_step(double x) {
    const float f = float(std::abs(x));
    return double(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
}

}  // namespace

// Even-odd casting along +x decides inside, and the nearest edge gives the distance. Example: the
// unit square and (0.5, 0.2) give one crossing to the right, so 0.2. An empty rim runs no edges
// and gives -infinity.
double inside_rim(const std::vector<std::array<double, 2>>& rim, const std::array<double, 2>& p) {
    bool inside = false;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0, j = rim.size() - 1; i < rim.size(); j = i++) {
        const auto& a = rim[j];
        const auto& b = rim[i];
        // The edge must straddle p's height; comparing both ends with > counts a vertex on that
        // line once and keeps b[1] - a[1] nonzero.
        if ((a[1] > p[1]) != (b[1] > p[1])) {
            const double x = a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
            if (p[0] < x) inside = !inside;
        }
        const double ex = b[0] - a[0], ey = b[1] - a[1], len2 = ex * ex + ey * ey;
        // The projection is clamped to the segment; a zero-length edge measures from a.
        const double t = len2 > 0 ? std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / len2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, std::hypot(p[0] - a[0] - t * ex, p[1] - a[1] - t * ey));
    }
    return inside ? nearest : -nearest;
}

Watch::Watch(const Rock& rock, const Placement& place, const Bodies& bodies)
    : rock_(rock), place_(place), bodies_(bodies) {
    for (const Sheet& s : rock.sheets) {
        FlatSheet f{&s, {}};
        // The projection look_through uses for crossing points, so rims and crossings share one
        // frame.
        for (const Point3& p : s.rim) f.rim.push_back({dot(p - s.origin, s.e1), dot(p - s.origin, s.e2)});
        sheets_.push_back(std::move(f));
    }
}

// The index k pairs each dynamic body with start_com_; bodies beyond those start saw count no
// rise. With g pointing down, -m g·rise grows as a body rises.
double Watch::energy(const World& w) const {
    double e = 0;
    std::size_t k = 0;
    const Point3 g = p3(w.gravity);
    for (const auto [handle, body] : w.bodies.iter()) {
        (void)handle;
        if (!body.is_dynamic()) continue;
        const double m = mass_of(body);
        const Vector3& v = body.velocity.linear;
        const Vector3& omega = body.velocity.angular;
        const double turning = 0.5 * double(corvane::dot(omega, body.mprops.world_angular_inertia() * omega));
        const Point3 rise = k < start_com_.size() ? p3(body.mprops.world_com) - start_com_[k] : Point3{0, 0, 0};
        e += 0.5 * m * double(corvane::dot(v, v)) + turning - m * dot(g, rise);
        ++k;
    }
    return e;
}

void Watch::start(const World& w) {
    start_com_.clear();
    made_allowance = 0;
    const double g = norm(p3(w.gravity));
    for (const auto [handle, body] : w.bodies.iter()) {
        (void)handle;
        if (!body.is_dynamic()) continue;
        const Point3 c = p3(body.mprops.world_com);
        start_com_.push_back(c);
        // Example: 120 kg at y = 10000 with g = 9.81 allows about 1.15 J.
        made_allowance += mass_of(body) * g * rounding_step(c[1]);
    }
    // Taken once start_com_ is filled, so every rise is zero here.
    start_energy_ = energy(w);
    tipped_off_ = false;
    highest_ = -std::numeric_limits<double>::infinity();
    if (w.climber) {
        has_climber = true;
        climber_start = place_.local(p3(w.translation_of(*w.climber)));
    }
}

// A segment counts only if its ends lie more than the sheet's thickness apart on either side. The
// crossing is interpolated from the signed heights: ha = 0.3, hb = -0.1 put it 0.75 of the way to
// b. Only crossings deeper inside than any before, and inside at all, are kept.
void Watch::look_through(const Point3& a, const Point3& b, const std::string& what, double t) {
    for (const FlatSheet& f : sheets_) {
        const Sheet& s = *f.sheet;
        const double ha = dot(s.normal, a - s.origin), hb = dot(s.normal, b - s.origin);
        const double margin = s.thickness;
        if (!((ha > margin && hb < -margin) || (ha < -margin && hb > margin))) continue;
        const Point3 x = a + (ha / (ha - hb)) * (b - a);
        const double in = inside_rim(f.rim, {dot(x - s.origin, s.e1), dot(x - s.origin, s.e2)});
        if (in > through) {
            through = in;
            through_note = at_time(what + " through " + s.name, t);
        }
    }
}

void Watch::after_step(const World& w, double t) {
    // The rope as a chain of segments: each link's axis, and the gap to
    // the next link's nearer end.
    std::optional<std::array<Point3, 2>> last;
    double fastest_link = 0;
    std::string fastest_note;
    for (std::size_t i = 0; i < w.rope_links.size(); ++i) {
        const RigidBodyHandle h = w.rope_links[i];
        const std::string name = "rope link " + std::to_string(i);
        if (rock_.depth) {
            const double d = rock_.depth(place_.local(p3(w.translation_of(h))));
            if (d > deepest) {
                deepest = d;
                deepest_note = at_time(name, t);
            }
        }
        if (const dynamics::RigidBody* body = w.bodies.get(h)) {
            const double speed = double(corvane::norm(body->velocity.linear));
            if (speed > fastest_link) {
                fastest_link = speed;
                fastest_note = name;
            }
        }
        // A link without an axis is skipped without replacing last, so the next gap joins the
        // links on either side.
        const auto axis = axis_of(w, h);
        if (!axis) continue;
        const std::array<Point3, 2> ends{place_.local(p3((*axis)[0])), place_.local(p3((*axis)[1]))};
        look_through(ends[0], ends[1], name, t);
        if (last) {
            // The closest pair of ends joins consecutive links, so rope passing a sheet between
            // links is caught too.
            double best = std::numeric_limits<double>::infinity();
            std::array<Point3, 2> gap{};
            for (const Point3& p : *last) {
                for (const Point3& q : ends) {
                    if (distance(p, q) < best) {
                        best = distance(p, q);
                        gap = {p, q};
                    }
                }
            }
            look_through(gap[0], gap[1], "the gap before " + name, t);
        }
        last = ends;
    }
    if (w.climber) {
        const RigidBodyHandle c = *w.climber;
        if (rock_.depth) {
            const double d = rock_.depth(place_.local(p3(w.translation_of(c))));
            if (d > deepest) {
                deepest = d;
                deepest_note = at_time("the climber's centre", t);
            }
        }
        if (const auto axis = axis_of(w, c)) {
            look_through(place_.local(p3((*axis)[0])), place_.local(p3((*axis)[1])), "the climber's axis", t);
        }
        if (bodies_.kind == BodyKind::Laid && !tipped_off_) {
            // He comes out of the top as from one face; where his centre
            // lies past the rim he may then tip off it, and from when he
            // drops below where he rose to he falls as he should.
            const double height = dot(place_.local(p3(w.translation_of(c))), bodies_.lay.up);
            // Once he drops kTipDrop below his highest, tipped_off_ stays set; it is set before
            // the speed check, so the tipping step's speed is not counted.
            highest_ = std::max(highest_, height);
            tipped_off_ = height < highest_ - kTipDrop;
        }
        if (bodies_.kind == BodyKind::Laid && !tipped_off_) {
            const Point3 v = w.climber_velocity();
            if (norm(v) > top_speed) {
                top_speed = norm(v);
                speed_note = at_time("the climber", t);
            }
        }
    }
    // In a resting scene the speed watched is the fastest link's.
    if (bodies_.kind == BodyKind::Rest && fastest_link > top_speed) {
        top_speed = fastest_link;
        speed_note = at_time(fastest_note, t);
    }
    const double gain = energy(w) - start_energy_;
    if (gain > made) {
        made = gain;
        made_note = at_time("made", t);
    }
    if (!w.gear.empty()) {
        // Only the first gear's force is read as the bolt's.
        const double kn = w.per_gear_forces()[0];
        bolt_peak_kn = std::max(bolt_peak_kn, kn);
        // The 1e-9 lets a step time that rounds just short of hang_from_s still count.
        if (bodies_.kind == BodyKind::TopRope && t > bodies_.hang_from_s - 1e-9) {
            bolt_sum_ += kn;
            ++bolt_count_;
            if (w.climber) hang_speed = std::max(hang_speed, norm(w.climber_velocity()));
        }
    }
    dynamics::test::PoseDigest d;
    d.add(w.bodies);
    // FNV-style folding: each step's digest is mixed in turn, so the same poses in another order
    // give another digest.
    digest_state_ = (digest_state_ ^ d.value()) * 1099511628211ull;
    digest = digest_state_;
}

void Watch::finish(const World& w) {
    // What hangs past the edge: the climber and the links beyond it.
    const LayLine& l = bodies_.lay;
    // Each link past the edge, against lay.back, adds kRopeKgPerM times bodies_.link.
    double kg = w.climber ? bodies_.climber_kg : 0;
    for (const RigidBodyHandle h : w.rope_links) {
        if (dot(place_.local(p3(w.translation_of(h))) - l.edge, -1.0 * l.back) > 0) kg += kRopeKgPerM * bodies_.link;
    }
    hanging_kn = kg * norm(p3(w.gravity)) / 1000;
    // bolt_mean stays 0 when nothing was read or nothing hangs. Example: an 80 kg climber alone
    // with g = 9.81 hangs 0.785 kN, so a mean reading of 1.57 kN gives 2.
    if (bolt_count_ > 0 && hanging_kn > 0) bolt_mean = bolt_sum_ / double(bolt_count_) / hanging_kn;
}

}  // namespace corvane::world::explore
