// Folds of rock: two sheets meeting at an edge, at any angle. Each is listed
// as a user lists it (a quad per sheet, both fanned round the same corner
// of the shared edge, so that the fold as one polygon is the same
// triangles) and knows its solid in the scene's axes.
#include "rock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace corvane::world::explore {
namespace {

// A point of the scene's x-y section at depth z.
Point3 at(double x, double y, double z) { return {x, y, z}; }

// Fills up to four doubles into `pattern`; any text past 199 characters is cut off by snprintf.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

}  // namespace

Sheet sheet_of(std::string name, Mesh rim, const Point3& origin, const Point3& normal, double thickness) {
    Sheet s;
    s.name = std::move(name);
    s.rim = std::move(rim);
    s.origin = origin;
    s.normal = unit(normal);
    // Any unit axis square to the normal, and the third.
    const Point3 helper = std::abs(s.normal[1]) < 0.9 ? Point3{0, 1, 0} : Point3{1, 0, 0};
    s.e1 = unit(cross(helper, s.normal));
    // The normal is crossed with the unit e1 square to it, so e2 is a unit vector and e1, e2 and
    // the normal form a right-handed frame.
    s.e2 = cross(s.normal, s.e1);
    s.thickness = thickness;
    return s;
}

Rock fold(double fold_deg, double top_m, double face_m, double half_m) {
    // The section lies in x-y and the width runs along z from -H to H. At 90 degrees the face
    // drops straight down (u = (0,-1,0)); at 180 it continues the top level; past 180 it rises
    // into an inside corner.
    const double th = radians(fold_deg), D = top_m, F = face_m, H = half_m;
    // From the lip down the face, and the face's normal into the rock.
    const Point3 u{-std::cos(th), -std::sin(th), 0};
    const Point3 into{-std::sin(th), std::cos(th), 0};
    const Point3 lip{0, 10, 0};
    const Point3 foot = lip + F * u;
    Rock r;
    r.kind = "fold";
    r.about = format("fold %.1f deg, top %.2f m, face %.2f m, %.2f m wide", fold_deg, D, F, 2 * H);
    const Point3 lip_a = at(0, 10, -H), lip_b = at(0, 10, H);
    const Point3 foot_a = at(foot[0], foot[1], -H), foot_b = at(foot[0], foot[1], H);
    const Point3 back_a = at(-D, 10, -H), back_b = at(-D, 10, H);
    // Both quads fan from lip_a, so `whole`, fanned from lip_a as well, gives exactly the four
    // triangles of the two pieces.
    r.pieces = {{{lip_a, lip_b, back_b, back_a}}, {{lip_a, foot_a, foot_b, lip_b}}};
    r.whole_of = {0, 1};
    r.whole = {lip_a, foot_a, foot_b, lip_b, back_b, back_a};
    r.top_alone = {0};
    r.sheets = {sheet_of("the top", r.pieces[0].points, lip, {0, 1, 0}),
                sheet_of("the face under the lip", r.pieces[1].points, lip, into)};
    const bool convex = fold_deg <= 180;
    // The depth is positive inside the rock. A convex fold is the intersection of its half-spaces;
    // a concave one is the union of the slab under the top and the slab behind the face, both cut
    // by the sides.
    r.depth = [=](const Point3& p) {
        const Point3 q = p - lip;
        const double under_top = -q[1], behind_face = dot(into, q);
        const double in_top = D + p[0], in_face = F - dot(u, q), side = H - std::abs(p[2]);
        if (convex) return std::min({under_top, behind_face, in_top, in_face, side});
        return std::min(std::max(std::min(under_top, in_top), std::min(behind_face, in_face)), side);
    };
    r.lay = LayLine{lip, {-1, 0, 0}, {0, 1, 0}, kRestingLift, D};
    r.corner = !convex;
    // The span keeps crossings 1.2 m clear of each side; when H is 1.2 or less they fall at the
    // lip's centre.
    r.rims = {RimPlace{lip, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, std::max(0.0, H - 1.2)}};
    return r;
}

Rock ridge(double apex_deg, double face_m, double half_m) {
    const double half = radians(apex_deg) / 2, s = std::sin(half), c = std::cos(half), F = face_m, H = half_m;
    const Point3 apex{0, 10, 0};
    // The faces go down at half the apex angle on either side of -y; into_a is square to a, since
    // dot(into_a, a) = -sc + sc = 0.
    const Point3 a{-s, -c, 0}, b{s, -c, 0};
    // Each face's normal into the rock between them.
    const Point3 into_a{c, -s, 0}, into_b{-c, -s, 0};
    const Point3 fa = apex + F * a, fb = apex + F * b;
    Rock r;
    r.kind = "ridge";
    r.about = format("ridge %.1f deg, faces %.2f m, %.2f m wide", apex_deg, F, 2 * H);
    const Point3 apex_a = at(0, 10, -H), apex_b = at(0, 10, H);
    const Point3 fa_a = at(fa[0], fa[1], -H), fa_b = at(fa[0], fa[1], H);
    const Point3 fb_a = at(fb[0], fb[1], -H), fb_b = at(fb[0], fb[1], H);
    r.pieces = {{{apex_a, fa_a, fa_b, apex_b}}, {{apex_a, apex_b, fb_b, fb_a}}};
    r.whole_of = {0, 1};
    r.whole = {apex_a, fa_a, fa_b, apex_b, fb_b, fb_a};
    r.sheets = {sheet_of("the near face", r.pieces[0].points, apex, into_a),
                sheet_of("the far face", r.pieces[1].points, apex, into_b)};
    // Both feet sit at this height; an apex of 90 degrees with 2 m faces gives 10 - 1.414 = 8.586.
    const double ground = 10 - F * c;
    r.depth = [=](const Point3& p) {
        const Point3 q = p - apex;
        return std::min({dot(into_a, q), dot(into_b, q), p[1] - ground, H - std::abs(p[2])});
    };
    // The rope is laid down the near face from the apex, with up along that face's outward normal.
    r.lay = LayLine{apex, a, -1.0 * into_a, kRestingLift, F};
    return r;
}

Rock groove(double opening_deg, double foot_x, double faces_m, double width_m) {
    const double len = std::hypot(foot_x, 10.0), F = faces_m, W = width_m;
    const Point3 line{foot_x / len, -10 / len, 0};
    const Point3 out{10 / len, foot_x / len, 0};
    // The angle between the two side directions is 180 - 2*alpha, which equals the opening. An
    // opening of 90 gives alpha = 45 degrees; 180 gives alpha = 0, so the sides are ±z and the two
    // faces are coplanar.
    const double alpha = radians((180 - opening_deg) / 2);
    const auto side = [&](double sign) { return std::sin(alpha) * out + Point3{0, 0, sign * std::cos(alpha)}; };
    const Point3 top{0, 10, 0}, foot = top + F * line;
    const Point3 l = side(-1), rr = side(1);
    // Each face's normal towards the air.
    const auto air_normal = [&](const Point3& s) {
        const Point3 n = unit(cross(line, s));
        // The normal is flipped where needed so that it points to the out side, which is the air.
        return dot(n, out) >= 0 ? n : -1.0 * n;
    };
    const Point3 nl = air_normal(l), nr = air_normal(rr);
    Rock r;
    r.kind = "groove";
    r.about = format("groove opening %.1f deg, line to foot x %.2f, faces %.2f m down, %.2f m wide", opening_deg,
                     foot_x, F, W);
    const Point3 tl = top + W * l, fl = foot + W * l, tr = top + W * rr, fr = foot + W * rr;
    r.pieces = {{{top, tl, fl, foot}}, {{top, foot, fr, tr}}};
    r.whole_of = {0, 1};
    r.whole = {top, tl, fl, foot, fr, tr};
    r.sheets = {sheet_of("the left face", r.pieces[0].points, top, nl),
                sheet_of("the right face", r.pieces[1].points, top, nr)};
    const bool corner = opening_deg < 180;
    r.depth = [=](const Point3& p) {
        const Point3 q = p - top;
        // on_line is positive only between the top and the foot along the groove's line.
        const double down = dot(q, line), on_line = std::min(down, F - down);
        const double behind_l = std::min({-dot(nl, q), on_line, W - dot(q, l)});
        const double behind_r = std::min({-dot(nr, q), on_line, W - dot(q, rr)});
        // A corner's solid is the union of the slabs behind each face; a rib's solid is their
        // intersection.
        return corner ? std::max(behind_l, behind_r) : std::min(behind_l, behind_r);
    };
    // In a corner a resting link touches both faces; on a rib it rests on
    // the crest.
    const double lift = corner ? kRestingLift / std::cos(alpha) : kRestingLift;
    // Back runs up the line, away from the foot, and up is `out`. An opening of 90 lifts a resting
    // link by about 1.414 times kRestingLift.
    r.lay = LayLine{top, -1.0 * line, out, lift, 0.25};
    return r;
}

Rock roof(double out_m, double wall_deg, double wall_m, double half_m) {
    const double psi = radians(wall_deg), R = out_m, Hw = wall_m, H = half_m;
    const Point3 corner{0, 10, 0};
    const Point3 w{std::cos(psi), -std::sin(psi), 0};
    // At 90 degrees the wall drops straight down from the corner, and into_wall is (-1,0,0), so
    // the rock lies at x < 0.
    const Point3 into_wall{w[1], -w[0], 0};
    const Point3 foot = corner + Hw * w;
    Rock r;
    r.kind = "roof";
    r.about = format("roof %.2f m out, wall at %.1f deg, %.2f m high, %.2f m wide", R, wall_deg, Hw, 2 * H);
    const Point3 c_a = at(0, 10, -H), c_b = at(0, 10, H), lip_a = at(R, 10, -H), lip_b = at(R, 10, H);
    const Point3 f_a = at(foot[0], foot[1], -H), f_b = at(foot[0], foot[1], H);
    r.pieces = {{{c_a, lip_a, lip_b, c_b}}, {{c_a, c_b, f_b, f_a}}};
    r.whole_of = {0, 1};
    r.whole = {c_a, lip_a, lip_b, c_b, f_b, f_a};
    r.sheets = {sheet_of("the roof", r.pieces[0].points, corner, {0, 1, 0}),
                sheet_of("the back wall", r.pieces[1].points, corner, into_wall)};
    r.depth = [=](const Point3& p) {
        const Point3 q = p - corner;
        const double above = std::min(q[1], R - p[0]);
        const double behind = std::min(dot(into_wall, q), Hw - dot(w, q));
        // The rock is the union of the block above the roof's plane out to its lip and the slab
        // behind the wall above its foot, cut by the sides.
        return std::min(std::max(above, behind), H - std::abs(p[2]));
    };
    // Up is -y, so the rope is laid under the roof, and its lift and clearance are measured
    // downward from the underside.
    r.lay = LayLine{at(R, 10, 0), {-1, 0, 0}, {0, -1, 0}, kRestingLift, R};
    return r;
}

Rock lone_face(double lean_deg, double face_m, double half_m, double top_short_m) {
    const double lean = radians(lean_deg), F = face_m, H = half_m;
    const Point3 edge{0, 10, 0};
    const Point3 down{std::sin(lean), -std::cos(lean), 0};
    const Point3 foot = edge + F * down;
    Rock r;
    r.kind = "face";
    r.about = format("lone face leaning %.1f deg, %.2f m high, %.2f m wide", lean_deg, F, 2 * H);
    r.pieces = {{{at(0, 10, -H), at(0, 10, H), at(foot[0], foot[1], H), at(foot[0], foot[1], -H)}}};
    // The normal (cos, sin) is square to `down`; at a lean of 0 it is +x.
    r.sheets = {sheet_of("the face", r.pieces[0].points, edge, {std::cos(lean), std::sin(lean), 0})};
    if (top_short_m > 0) {
        const double g = top_short_m;
        r.about += format(", a top ending %.2f m short of its edge", g);
        // This 3 m top starts g m back from the edge, leaving a g m gap between it and the face.
        r.pieces.push_back({{at(-g, 10, -H), at(-g - 3, 10, -H), at(-g - 3, 10, H), at(-g, 10, H)}});
        r.sheets.push_back(sheet_of("the short top", r.pieces[1].points, at(-g, 10, 0), {0, 1, 0}));
    }
    r.lay = LayLine{edge, {-1, 0, 0}, {0, 1, 0}, kRestingLift, 3};
    return r;
}

}  // namespace corvane::world::explore
