#include "bodies.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace corvane::world::explore {
namespace {

// A climber beyond the end of a rope laid level stands on its line: his
// centre this far beyond the last link's centre and this far to the side
// away from where he faces (climber.hpp: the hang point 0.5 m on, his
// tie-in 0.4 m from his centre and 0.15 m in front of his axis).
constexpr double kStandingBeyond = 0.5 + 0.37081;
constexpr double kStandingBeside = 0.15;
// The laid climber's rope: 30 links of 0.1 m, as the ledge tests lay it.
constexpr int kLaidLinks = 30;

std::string text(const char* pattern, double a, double b = 0, double c = 0, double d = 0, double e = 0) {
    char out[240];
    std::snprintf(out, sizeof out, pattern, a, b, c, d, e);
    return out;
}

// `v` turned by `deg` about the unit axis `k` (Rodrigues).
Point3 turned_about(const Point3& v, const Point3& k, double deg) {
    const double a = radians(deg), c = std::cos(a), s = std::sin(a);
    return c * v + s * cross(k, v) + (1 - c) * dot(k, v) * k;
}

}  // namespace

std::string body_name(BodyKind kind) {
    switch (kind) {
        case BodyKind::Drop: return "drop";
        case BodyKind::Rest: return "rest";
        case BodyKind::TopRope: return "toprope";
        case BodyKind::Lead: return "lead";
        case BodyKind::Laid: return "laid";
    }
    return "?";
}

std::string Bodies::about() const {
    std::string s = body_name(kind) + ": " + text("%g m links, friction %g, dt 1/%.0f s, %.2f s", link, friction, 1 / dt,
                                                  seconds);
    if (kind == BodyKind::Laid) {
        return s + text(", %.0f kg laid with his centre %.3f m past the rim, across it at %.1f deg, %.2f m along it",
                        climber_kg, offset, across_deg, along);
    }
    s += text(", rope from %.2f m back to %.2f m past the edge, %.1f mm clear", on, past, 1e3 * clear);
    if (drop > 0) s += text(", dropped from %.3f m", drop);
    if (rise > 0) s += text(", its end %.2f m up", rise);
    if (bolt_link >= 0) s += text(", bolt at link %.0f", bolt_link);
    if (climber) s += text(", climber %.0f kg", climber_kg);
    if (kind == BodyKind::TopRope) s += text(", the bolt read from %.1f s", hang_from_s);
    return s;
}

Bodies draw_bodies(BodyKind kind, const Rock& rock, Draw& draw, bool small) {
    Bodies b;
    b.kind = kind;
    b.link = small && kind != BodyKind::Laid ? draw.one_of(std::array{0.25, 0.5, 0.5}) : draw.one_of(std::array{0.1, 0.25, 0.5});
    b.climber_kg = draw.between(60, 120);
    b.friction = draw.one_of(std::array{0.0, 0.6});
    b.dt = 1 / draw.one_of(std::array{480.0, 240.0, 120.0, 60.0});
    b.lay = rock.lay;
    // Outlines and grids are crossed at a drawn place of their rims.
    if ((rock.kind == "outline" || rock.kind == "grid") && !rock.rims.empty()) {
        const RimPlace& r = rock.rims[std::size_t(draw.integer(0, int(rock.rims.size()) - 1))];
        const double shift = r.span > 0 ? draw.between(-r.span, r.span) : 0;
        b.lay = LayLine{r.at + shift * r.along, r.inward, r.up, kRestingLift, std::min(rock.lay.reach, r.reach)};
    }
    const double room = std::max(0.3, b.lay.reach - 0.3);
    switch (kind) {
        // Laid 2 cm to 1 m over the rock, across its edge or short of it, a
        // climber on its end where it reaches past the edge; under a roof
        // 2 to 6 cm below it, in a groove down its line from above it.
        case BodyKind::Drop:
            b.seconds = small ? 1.0 : 1.5;
            b.on = std::min(room, draw.between(0.5, 3));
            b.past = std::max(draw.between(-1, 2), 0.5 - b.on);
            b.clear = rock.kind == "roof" ? draw.between(0.02, 0.06) : draw.between(0, 0.01);
            b.drop = rock.kind == "roof" || rock.kind == "groove" ? 0 : draw.between(0.02, 1);
            if (rock.kind == "groove") {
                b.on = rock.lay.reach;
                b.past = draw.between(1.5, 7);
            }
            b.climber = draw.chance(0.6) && b.past > 0.3;
            break;
        // Laid 1 to 3 mm clear on the top, short of its edge, alone: it
        // must lie still.
        case BodyKind::Rest:
            b.seconds = small ? 0.5 : 1.0;
            b.link = draw.one_of(std::array{0.1, 0.25});
            b.on = std::min(room, draw.between(1.5, 3));
            b.past = -draw.between(0.2, std::max(0.25, b.on - 0.6));
            b.clear = draw.between(0.001, 0.003);
            b.climber = false;
            break;
        case BodyKind::TopRope: {
            // Dropped a little over the edge, he hangs nearly still by
            // 2.5 s; the bolt is read over the 3 s after.
            b.hang_from_s = 2.5;
            b.seconds = b.hang_from_s + 3;
            b.on = std::min(room, draw.between(1.5, 2.5));
            b.past = draw.between(0.2, 0.6);
            b.clear = draw.between(0, 0.02);
            const double bolt_m = draw.between(0.6, 1.6);
            b.bolt_link = std::max(1, int(std::lround(bolt_m / b.link)) - 1);
            break;
        }
        // Its end up in the air past the edge: the climber falls over the
        // edge and the rope, held by the bolt near its start, catches him.
        case BodyKind::Lead: {
            b.seconds = small ? 1.5 : 2;
            b.on = std::min(room, draw.between(1.5, 2.5));
            b.past = draw.between(0.5, 2);
            b.rise = b.past * std::tan(radians(draw.between(10, 60)));
            b.clear = draw.between(0, 0.02);
            const double bolt_m = draw.between(0.6, 1.6);
            b.bolt_link = std::max(1, int(std::lround(bolt_m / b.link)) - 1);
            break;
        }
        case BodyKind::Laid: {
            // He is thrown, if at all, within the first second.
            b.seconds = small ? 1 : 2;
            b.link = 0.1;
            b.offset = draw.between(-0.2, 0.15);
            b.across_deg = draw.between(-50, 50);
            const RimPlace& r = rock.rims.empty() ? RimPlace{} : rock.rims[std::size_t(draw.integer(0, int(rock.rims.size()) - 1))];
            b.along = r.span > 0 ? draw.between(-r.span, r.span) : 0;
            b.lay = LayLine{r.at + b.along * r.along, r.inward, r.up, kRestingLift, rock.lay.reach};
            break;
        }
    }
    // In an inside corner the rope rests on the top short of the wall.
    if (rock.corner && (kind == BodyKind::Drop || kind == BodyKind::Rest)) {
        // Its last link reaches half a link past its centre.
        b.on = std::min(room, std::max(b.on, 2.0));
        b.past = -draw.between(b.link / 2 + 0.2, std::max(b.link / 2 + 0.25, b.on - b.link - 0.3));
        b.drop = 0;
        b.clear = std::min(b.clear, 0.003);
        b.climber = false;
    }
    b.clear += rock.noise;
    return b;
}

RopeLine rope_line(const Bodies& b) {
    const LayLine& l = b.lay;
    const double lift = l.lift + b.clear;
    RopeLine r;
    r.start = l.edge + b.on * l.back + (lift + b.drop) * l.up;
    const Point3 far = l.edge - b.past * l.back + (lift + b.drop + b.rise) * l.up;
    // A rope rising from the surface has its first link's back half lower
    // than its centre: lift the start so that it stays clear.
    const double rising = dot(unit(far - r.start), l.up);
    if (rising > 0) r.start = r.start + (0.5 * b.link * rising) * l.up;
    const double length = distance(far, r.start);
    // A rope that ends short of the edge stops short of `far`; any other
    // reaches as near it as whole links go.
    const double links = length / b.link;
    r.links = std::max(2, int(b.past < 0 ? std::floor(links) : std::lround(links)) + 1);
    r.end = r.start + ((r.links - 1) * b.link / length) * (far - r.start);
    return r;
}

std::vector<Call> body_calls(const Bodies& b, const Placement& place) {
    std::vector<Call> calls;
    Call rope;
    rope.kind = Call::Kind::Rope;
    rope.link = b.link;
    if (b.kind == BodyKind::Laid) {
        // His centre where drawn, in the world's axes: the rope runs to it
        // across the rim, turned from square about the top's normal.
        const LayLine& l = b.lay;
        const Point3 way = turned_about(-1.0 * l.back, l.up, b.across_deg);
        const Point3 centre = place.apply(l.edge + b.offset * (-1.0 * l.back) + (l.lift + b.clear) * l.up);
        const Point3 u = unit(place.turn(way));
        const double level = std::hypot(u[0], u[2]);
        const Point3 front{u[2] / level, 0, -u[0] / level};
        rope.end = centre - kStandingBeyond * u + kStandingBeside * front;
        rope.start = rope.end - ((kLaidLinks - 1) * b.link) * u;
        rope.length = (kLaidLinks - 0.5) * b.link;
        calls.push_back(rope);
        Call climber;
        climber.kind = Call::Kind::Climber;
        climber.mass_kg = b.climber_kg;
        calls.push_back(climber);
        return calls;
    }
    const RopeLine line = rope_line(b);
    rope.start = place.apply(line.start);
    rope.end = place.apply(line.end);
    rope.length = (line.links - 0.5) * b.link;
    calls.push_back(rope);
    if (b.bolt_link >= 0 && b.bolt_link + 1 < line.links) {
        Call bolt;
        bolt.kind = Call::Kind::Bolt;
        const Point3 u = unit(line.end - line.start);
        bolt.at = place.apply(line.start + ((b.bolt_link + 0.5) * b.link) * u);
        calls.push_back(bolt);
        Call clip;
        clip.kind = Call::Kind::Clip;
        clip.link_index = b.bolt_link;
        calls.push_back(clip);
    }
    if (b.climber) {
        Call climber;
        climber.kind = Call::Kind::Climber;
        climber.mass_kg = b.climber_kg;
        calls.push_back(climber);
    }
    return calls;
}

std::string Call::names() const {
    switch (kind) {
        case Kind::Mesh: return "vertices";
        case Kind::Rope: return "rope link";
        case Kind::Bolt: return "position";
        case Kind::Clip: return "rope link";
        case Kind::Climber: return "climber";
    }
    return "";
}

std::string Call::describe() const {
    char out[240];
    switch (kind) {
        case Kind::Mesh: std::snprintf(out, sizeof out, "add_static_mesh of %zu vertices", points.size()); break;
        case Kind::Rope:
            std::snprintf(out, sizeof out, "add_rope from (%.4f, %.4f, %.4f) to (%.4f, %.4f, %.4f), %.3f m of %g m links",
                          start[0], start[1], start[2], end[0], end[1], end[2], length, link);
            break;
        case Kind::Bolt: std::snprintf(out, sizeof out, "add_bolt at (%.4f, %.4f, %.4f)", at[0], at[1], at[2]); break;
        case Kind::Clip: std::snprintf(out, sizeof out, "clip_rope_to_gear of link %d", link_index); break;
        case Kind::Climber: std::snprintf(out, sizeof out, "add_climber of %.1f kg", mass_kg); break;
    }
    return out;
}

}  // namespace corvane::world::explore
