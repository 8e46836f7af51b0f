#include "scene.hpp"

#include "watch.hpp"
#include "watchdog.hpp"
#include "world/climber.hpp"
#include "world/rock_crossing.hpp"
#include "world/world.hpp"
#include "world_state.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>

namespace corvane::world::explore {
namespace {

// The limits of what must hold (result.hpp).
constexpr double kMostInRock = 0.02;
constexpr double kMostThrough = 0.02;
constexpr double kMostMade = 1.0;
// A rope laid resting on the rock makes next to nothing.
constexpr double kMostMadeResting = 0.2;
constexpr double kMostBolt = 1.05;
constexpr double kMostOrderBolt = 0.05;
constexpr double kMostSpeed = 1.0;
// A tiny scene's runs, s.
constexpr double kTinyRunS = 0.25;

const std::vector<ExplorerClass> kClasses{
    {"lip.drop", "lip", BodyKind::Drop},         {"lip.rest", "lip", BodyKind::Rest},
    {"lip.toprope", "lip", BodyKind::TopRope},   {"lip.lead", "lip", BodyKind::Lead},
    {"lip.laid", "lip", BodyKind::Laid},         {"flake.drop", "flake", BodyKind::Drop},
    {"flake.toprope", "flake", BodyKind::TopRope}, {"flake.lead", "flake", BodyKind::Lead},
    {"flake.laid", "flake", BodyKind::Laid},     {"ridge.drop", "ridge", BodyKind::Drop},
    {"ridge.toprope", "ridge", BodyKind::TopRope}, {"ridge.lead", "ridge", BodyKind::Lead},
    {"groove.drop", "groove", BodyKind::Drop},   {"roof.drop", "roof", BodyKind::Drop},
    {"face.drop", "face", BodyKind::Drop},       {"face.toprope", "face", BodyKind::TopRope},
    {"outline.drop", "outline", BodyKind::Drop}, {"outline.rest", "outline", BodyKind::Rest},
    {"outline.lead", "outline", BodyKind::Lead}, {"outline.laid", "outline", BodyKind::Laid},
    {"grid.drop", "grid", BodyKind::Drop},       {"grid.rest", "grid", BodyKind::Rest},
    {"grid.laid", "grid", BodyKind::Laid},
};

Rock draw_rock(const std::string& kind, BodyKind body, Draw& d, Draw& patch, Size size) {
    const bool small = size != Size::Full;
    const bool laid = body == BodyKind::Laid;
    const double face_m = small ? d.between(3, 6) : d.between(4, 10);
    const double half = laid ? d.between(2.5, 4) : d.between(1.5, 4);
    const double top = laid ? d.between(4.5, 6) : d.between(3, 5);
    Rock r;
    if (kind == "lip") {
        // Inside corners (a wall over the top) only for ropes laid on it.
        const bool corner = (body == BodyKind::Drop || body == BodyKind::Rest) && d.chance(0.3);
        r = fold(corner ? d.between(185, 355) : d.between(45, 175), top, face_m, half);
    } else if (kind == "flake") {
        r = fold(d.between(5, 45), top, top * d.between(0.3, 0.95), half);
    } else if (kind == "ridge") {
        r = ridge(body == BodyKind::Drop ? d.between(5, 180) : d.between(20, 150), face_m, half);
    } else if (kind == "groove") {
        r = groove(d.between(5, 355), d.between(-3, 6), d.between(2, 6), d.between(1, 2.5));
    } else if (kind == "roof") {
        r = roof(d.between(1.5, 4), d.between(60, 150), d.between(3, 8), half);
    } else if (kind == "face") {
        r = lone_face(d.between(-20, 20), face_m, half, d.chance(0.5) ? d.between(0.2, 1) : 0);
    } else if (kind == "outline") {
        const OutlineDraw o = draw_outline(d, size == Size::Full ? 20000 : size == Size::Small ? 2000 : 300);
        r = outline(o, d);
    } else {
        const GridDraw g = draw_grid(d, size == Size::Full ? 10000 : size == Size::Small ? 300 : 60, laid ? 4.5 : 2.5,
                                     body == BodyKind::Drop ? &patch : nullptr);
        r = grid(g, d);
    }
    r.kind = kind;
    return r;
}

// How far a scene's vertical may lean from the world's, degrees. Every
// scene turns about the vertical at any angle and may be mirrored, which
// changes nothing a body meets; tilted, gravity meets the rock otherwise,
// which is another scene, and only as far as the bodies still do what the
// checks read.
double most_tilt(const std::string& rock, BodyKind body) {
    switch (body) {
        // A climber laid on a rope that runs a hair downhill hangs from it
        // rather than lying beyond its end (climber.hpp): laid level.
        case BodyKind::Laid: return 0;
        // A rope resting on a frictionless slope slides.
        case BodyKind::Rest: return 2;
        // Tilted further, a top rope's climber swings along the lip for
        // longer than the bolt is read, and it reads his swing.
        case BodyKind::TopRope: return 5;
        case BodyKind::Lead: return 15;
        // A top tilted into a slab; a fold tilted further is another fold.
        case BodyKind::Drop: return rock == "outline" || rock == "grid" ? 60 : 30;
    }
    return 0;
}

// --- Running ---

// The newest rope and bolt, for the calls after them.
struct Built {
    std::vector<RigidBodyHandle> rope;
    std::optional<RigidBodyHandle> bolt;
};

// Makes call `c` on `w`; its refusal, if refused.
std::optional<Refusal> perform(World& w, const Call& c, Built& built) {
    switch (c.kind) {
        case Call::Kind::Mesh: {
            const auto o = w.add_static_mesh(c.points, c.friction);
            if (!o) return o.refusal();
            return std::nullopt;
        }
        case Call::Kind::Rope: {
            auto o = w.add_rope(c.start, c.end, c.length, kRopeKgPerM, c.link, kRopeStiffness, kRopeDamping);
            if (!o) return o.refusal();
            built.rope = o.value();
            return std::nullopt;
        }
        case Call::Kind::Bolt: {
            const auto o = w.add_bolt(c.at, kBoltKn);
            if (!o) return o.refusal();
            built.bolt = o.value();
            return std::nullopt;
        }
        case Call::Kind::Clip: {
            const auto o = w.clip_rope_to_gear(std::uint64_t(c.link_index), *built.bolt);
            if (!o) return o.refusal();
            return std::nullopt;
        }
        case Call::Kind::Climber: {
            const auto o = w.add_climber(built.rope.back(), c.mass_kg);
            if (!o) return o.refusal();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string call_name(const Call& c, std::size_t k, std::size_t n) {
    return c.describe() + " (call " + std::to_string(k + 1) + " of " + std::to_string(n) + ")";
}

// Makes the calls in order until one is refused: its index, or none.
std::optional<std::size_t> perform_all(World& w, const std::vector<Call>& calls, std::optional<Refusal>& refusal) {
    Built built;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        Watchdog::Call watched(call_name(calls[k], k, calls.size()));
        refusal = perform(w, calls[k], built);
        if (refusal) return k;
    }
    return std::nullopt;
}

std::vector<Call> mesh_calls(const Arrangement& a, const Placement& place, double friction) {
    std::vector<Call> calls;
    for (const Mesh& m : a.meshes) {
        Call c;
        c.kind = Call::Kind::Mesh;
        c.points = place.apply(m);
        c.friction = friction;
        calls.push_back(std::move(c));
    }
    return calls;
}

std::string format(const char* pattern, double a, double b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// One arrangement of the scene, built and stepped.
struct VariantRun {
    bool stepped = false;
    // Run with the outline listed from its centre instead of as arranged.
    bool centred = false;
    std::uint64_t digest = 0;
    double bolt_mean = 0;
    bool bolt_read = false;
};

class SceneRunner {
public:
    SceneRunner(const Scene& s, SceneResult& r, double trace_every_s) : s_(s), r_(r), trace_every_s_(trace_every_s) {}

    void run() {
        std::optional<bool> top_alone;
        if (s_.bodies.kind == BodyKind::Laid && s_.rock.top_alone.size() < s_.rock.pieces.size()) {
            top_alone = lies_clear_on_the_top_alone();
        }
        const VariantRun a = run_variant(s_.first, "", top_alone, true);
        if (!a.stepped) return;
        // The same bodies on the same rock: what the first arrangement took,
        // the second must take too.
        const VariantRun b = run_variant(s_.second, "in the second arrangement, ", true, false);
        // Both run from the same listing: nothing to compare.
        if (!b.stepped || (a.centred && b.centred)) return;
        r_.record(Check{kOrderBits, a.digest == b.digest, a.digest == b.digest ? 0.0 : 1.0, 0,
                        a.digest == b.digest ? "the same bits" : "the poses differ"});
        if (s_.bodies.kind == BodyKind::TopRope && a.bolt_read && b.bolt_read) {
            // In hanging weights: a bolt that reads little (he rests on a
            // slab) may read it in many ways, each the same small share of
            // his weight.
            const double apart = std::abs(a.bolt_mean - b.bolt_mean);
            r_.record(Check{kOrderBolt, apart <= kMostOrderBolt, apart, kMostOrderBolt,
                            format("the bolt read %.3f and %.3f of the hanging weight", a.bolt_mean, b.bolt_mean)});
        }
    }

private:
    std::vector<Call> calls_for(const Arrangement& a) const {
        std::vector<Call> calls = mesh_calls(a, s_.place, s_.bodies.friction);
        for (Call& c : body_calls(s_.bodies, s_.place)) calls.push_back(std::move(c));
        return calls;
    }

    // Whether the world lays the climber on the rock's top alone, his body
    // there clear of the rock's other sheets: on a top over a flake that
    // runs back under it, a body sunk into the top near the lip reaches
    // through the flake to the air under it, and the world rightly refuses
    // him once the flake is there. He reaches through a sheet where a point
    // of his axis on its rock side lies nearer it than his radius, over it
    // more than his radius inside its rim.
    bool lies_clear_on_the_top_alone() const {
        World w(9.81);
        std::optional<Refusal> refusal;
        if (perform_all(w, calls_for(only(s_.rock, s_.rock.top_alone)), refusal) || !w.climber) return false;
        const auto axis = axis_of(w, *w.climber);
        if (!axis) return true;
        const auto local = [&](const Vector3& v) { return s_.place.local(Point3{v.x(), v.y(), v.z()}); };
        const Point3 a = local((*axis)[0]), b = local((*axis)[1]);
        const double r = kClimberRadius;
        for (std::size_t k = 0; k < s_.rock.sheets.size(); ++k) {
            const std::vector<int>& top = s_.rock.top_alone;
            if (std::find(top.begin(), top.end(), int(k)) != top.end()) continue;
            const Sheet& sheet = s_.rock.sheets[k];
            std::vector<std::array<double, 2>> rim;
            for (const Point3& p : sheet.rim) rim.push_back({dot(p - sheet.origin, sheet.e1), dot(p - sheet.origin, sheet.e2)});
            constexpr int kSamples = 40;
            for (int i = 0; i <= kSamples; ++i) {
                const Point3 p = a + (double(i) / kSamples) * (b - a);
                const double height = dot(sheet.normal, p - sheet.origin);
                if (height < 0 || height >= r) continue;
                const Point3 foot = p - height * sheet.normal;
                if (inside_rim(rim, {dot(foot - sheet.origin, sheet.e1), dot(foot - sheet.origin, sheet.e2)}) > r) {
                    return false;
                }
            }
        }
        return true;
    }

    // A refusal at call k: it must name what it refuses and leave the world
    // as a world that never had the call. Whether it was sound to refuse
    // is the caller's.
    void check_refusal(const World& w, const std::vector<Call>& calls, std::size_t k, const Refusal& refusal,
                       const std::string& label) {
        World fresh(9.81);
        Built built;
        for (std::size_t j = 0; j < k; ++j) {
            Watchdog::Call watched("rebuilding, to compare: " + call_name(calls[j], j, calls.size()));
            perform(fresh, calls[j], built);
        }
        const bool named = refusal.message.find(calls[k].names()) != std::string::npos;
        const bool unchanged = test::world_state(w) == test::world_state(fresh);
        std::string note = label + calls[k].describe() + ": \"" + refusal.message + "\"";
        if (!named) note = "does not name " + calls[k].names() + ": " + note;
        if (!unchanged) note = "the world changed: " + note;
        r_.record(Check{kRefusal, named && unchanged, named && unchanged ? 0.0 : 1.0, 0, note});
    }

    // Builds and runs arrangement `a`. A climber refused where `accepted`
    // (a ledge's top alone, or the first arrangement) took him is refused
    // unsoundly.
    VariantRun run_variant(const Arrangement& a, const std::string& label, std::optional<bool> accepted,
                           bool first) {
        VariantRun out;
        const std::vector<Call> calls = calls_for(a);
        const std::size_t meshes = a.meshes.size();
        World w(9.81);
        std::optional<Refusal> refusal;
        const std::optional<std::size_t> refused_at = perform_all(w, calls, refusal);
        if (refused_at) {
            const std::size_t k = *refused_at;
            check_refusal(w, calls, k, *refusal, label);
            const std::string what = label + call_name(calls[k], k, calls.size()) + " refused: \"" + refusal->message + "\"";
            bool sound = false;
            std::string why;
            if (k < meshes) {
                // A mesh the world lays alone in the scene's own axes, or
                // an outline it lays listed from its centre.
                const auto lays = [&](const Mesh& m) {
                    World alone(9.81);
                    Watchdog::Call watched("the refused mesh alone, unplaced");
                    return alone.add_static_mesh(m, s_.bodies.friction).ok();
                };
                if (lays(a.meshes[k])) {
                    sound = true;
                    why = "; alone, in the scene's own axes, it is accepted";
                } else if (!s_.rock.centre_listing.empty() && lays(s_.rock.centre_listing)) {
                    sound = true;
                    why = "; listed from its centre, alone in the scene's own axes, it is accepted";
                }
            } else if (calls[k].kind != Call::Kind::Climber) {
                // The rope is laid clear of the rock, the bolt on its line.
                sound = true;
            } else if (accepted && *accepted) {
                sound = true;
                why = first ? "; on the top alone he is accepted" : "; in the first arrangement he is accepted";
            }
            if (sound) {
                r_.record(Check{kSound, false, 1, 0, what + why});
                // Run on with the outline listed from its centre, so that
                // what it does under the bodies is seen all the same.
                if (k < meshes && !s_.rock.centre_listing.empty() && a.meshes != std::vector<Mesh>{s_.rock.centre_listing}) {
                    Arrangement centred{{s_.rock.centre_listing}, "listed from its centre"};
                    VariantRun out = run_variant(centred, label + "listed from its centre, ", accepted, first);
                    out.centred = true;
                    return out;
                }
            } else if (!r_.refused) {
                r_.refused = true;
                r_.refusal = what;
            }
            return out;
        }
        r_.record(Check{kSound, true, 0, 0, ""});
        Watch watch(s_.rock, s_.place, s_.bodies);
        watch.start(w);
        const Bodies& b = s_.bodies;
        const long steps = std::lround(b.seconds / b.dt);
        for (long k = 1; k <= steps; ++k) {
            const auto before = std::chrono::steady_clock::now();
            Outcome<> stepped = Outcome<>();
            {
                Watchdog::Call watched(label + "step " + std::to_string(k) + " of " + std::to_string(steps));
                stepped = w.step(b.dt);
            }
            if (k == 1 && first) {
                r_.first_step_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            }
            if (!stepped) {
                r_.record(Check{kSteps, false, double(k), 0,
                                label + "step " + std::to_string(k) + " refused: \"" + stepped.refusal().message + "\""});
                return out;
            }
            watch.after_step(w, double(k) * b.dt);
            if (trace_every_s_ > 0) {
                const long every = std::max(1L, std::lround(trace_every_s_ / b.dt));
                if (k % every == 0) trace(w, watch, double(k) * b.dt, label);
            }
        }
        watch.finish(w);
        r_.record(Check{kSteps, true, 0, 0, ""});
        if (s_.rock.depth) {
            r_.record(Check{kInRock, watch.deepest <= kMostInRock, watch.deepest, kMostInRock, label + watch.deepest_note});
        }
        if (!s_.rock.sheets.empty()) {
            r_.record(Check{kThrough, watch.through <= kMostThrough, watch.through, kMostThrough,
                            watch.through_note.empty() ? "" : label + watch.through_note});
        }
        double most_made = (b.kind == BodyKind::Rest ? kMostMadeResting : kMostMade) + watch.made_allowance;
        // A climber laid on a top starts sunk into it, which the world
        // allows and lifts him out of: the height of his sinking is no
        // energy made.
        if (b.kind == BodyKind::Laid) {
            most_made += b.climber_kg * 9.81 * std::max(0.0, double(kClimberRadius) - (b.lay.lift + b.clear));
        }
        r_.record(Check{kEnergy, watch.made <= most_made, watch.made, most_made, label + watch.made_note});
        if (b.kind == BodyKind::Rest || b.kind == BodyKind::Laid) {
            std::string note = label + watch.speed_note;
            if (b.kind == BodyKind::Laid && watch.has_climber) {
                // Where he started, against the rim as drawn.
                const double past = dot(watch.climber_start - b.lay.edge, -1.0 * b.lay.back);
                note += format(", his centre started %.3f m past the rim", past);
            }
            r_.record(Check{kSpeed, watch.top_speed <= kMostSpeed, watch.top_speed, kMostSpeed, note});
        }
        // A run cut short of the bolt's reading reads nothing.
        if (b.kind == BodyKind::TopRope && watch.bolt_read()) {
            r_.record(Check{kBolt, watch.bolt_mean <= kMostBolt, watch.bolt_mean, kMostBolt,
                            label + format("mean of %.3f kN over %.3f kN hanging", watch.bolt_mean * watch.hanging_kn,
                                           watch.hanging_kn) +
                                format(", the climber at up to %.2f m/s meanwhile", watch.hang_speed)});
        }
        out.stepped = true;
        out.digest = watch.digest;
        out.bolt_mean = watch.bolt_mean;
        out.bolt_read = watch.bolt_read();
        return out;
    }

    void trace(const World& w, const Watch& watch, double t, const std::string& label) const {
        const Point3 at = w.climber ? s_.place.local(w.climber_position()) : Point3{0, 0, 0};
        const Point3 v = w.climber_velocity();
        std::printf("  %s%7.3f s: climber at (%.3f, %.3f, %.3f) %.3f m/s, bolt %.3f kN, made %.3f J, deepest %.4f m, "
                    "through %.4f m\n",
                    label.c_str(), t, at[0], at[1], at[2], norm(v), w.gear.empty() ? 0.0 : w.per_gear_forces()[0],
                    watch.made, watch.deepest, watch.through);
    }

    const Scene& s_;
    SceneResult& r_;
    double trace_every_s_;
};

}  // namespace

const std::vector<ExplorerClass>& explorer_classes() { return kClasses; }

const ExplorerClass* find_class(const std::string& name) {
    for (const ExplorerClass& c : kClasses) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

std::vector<std::string> classes_named(const std::string& list, std::vector<std::string>* unknown) {
    std::vector<std::string> out;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) {
        bool any = false;
        for (const ExplorerClass& c : kClasses) {
            if (name == "all" || name == c.name || name == c.rock || name == body_name(c.body)) {
                if (std::find(out.begin(), out.end(), c.name) == out.end()) out.push_back(c.name);
                any = true;
            }
        }
        if (!any && unknown) unknown->push_back(name);
    }
    // In the table's order.
    std::vector<std::string> ordered;
    for (const ExplorerClass& c : kClasses) {
        if (std::find(out.begin(), out.end(), c.name) != out.end()) ordered.push_back(c.name);
    }
    return ordered;
}

std::string Scene::about() const {
    return rock.about + "; " + bodies.about() + "; " + place.describe() + "; first " + first.about + ", then " +
           second.about;
}

Scene draw_scene(const std::string& cls, std::uint64_t seed, Size size) {
    const ExplorerClass* c = find_class(cls);
    Scene s;
    s.cls = cls;
    s.seed = seed;
    s.size = size;
    if (!c) return s;
    Draw root(seed ^ name_hash(cls));
    Draw rock_draw = root.fork(), body_draw = root.fork(), place_draw = root.fork(), first_draw = root.fork(),
         second_draw = root.fork(), patch_draw = root.fork();
    s.rock = draw_rock(c->rock, c->body, rock_draw, patch_draw, size);
    s.bodies = draw_bodies(c->body, s.rock, body_draw, size != Size::Full);
    if (size == Size::Tiny) s.bodies.seconds = std::min(s.bodies.seconds, kTinyRunS);
    s.place = draw_placement(place_draw, most_tilt(c->rock, c->body));
    // Half the scenes run their rock as listed first; every scene's second
    // arrangement is drawn.
    s.first = first_draw.chance(0.5) ? as_listed(s.rock) : rearranged(s.rock, first_draw);
    s.second = rearranged(s.rock, second_draw);
    return s;
}

SceneResult run_scene(const Scene& s, double trace_every_s) {
    SceneResult r;
    r.cls = s.cls;
    r.seed = s.seed;
    r.size = s.size;
    r.about = s.about();
    Watchdog::set_scene(s.cls + " seed " + std::to_string(s.seed));
    const auto began = std::chrono::steady_clock::now();
    try {
        SceneRunner(s, r, trace_every_s).run();
        r.record(Check{kEnds, true, 0, 0, ""});
    } catch (const std::exception& e) {
        r.record(Check{kEnds, false, 1, 0, "failed inside " + Watchdog::last_call() + ": " + e.what()});
    }
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return r;
}

}  // namespace corvane::world::explore
