/*
 * Builds the pose a scene is put in: a mirror, a turn about the vertical and a tilt are multiplied
 * into one matrix, and three in four placements also get a move out from the origin. The draws
 * come in a fixed order, so a Draw in the same state always gives the same placement.
 */
#include "space.hpp"

#include <algorithm>
#include <cstdio>

namespace corvane::world::explore {
namespace {

using Rows = std::array<Point3, 3>;

// Plain 3×3 product, row of a times column of b.
Rows times(const Rows& a, const Rows& b) {
    Rows out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[std::size_t(i)][std::size_t(j)] = a[std::size_t(i)][0] * b[0][std::size_t(j)] +
                                                  a[std::size_t(i)][1] * b[1][std::size_t(j)] +
                                                  a[std::size_t(i)][2] * b[2][std::size_t(j)];
        }
    }
    return out;
}

// A turn by `deg` about the unit axis k.
Rows turn_about(const Point3& k, double deg) {
    // Rodrigues' matrix; k must be of unit length or the result is not a pure turn. Example: k =
    // (0, 1, 0) and 90 degrees give c = 0 and s = 1, so the first row is (0, 0, 1).
    const double a = radians(deg), c = std::cos(a), s = std::sin(a), t = 1 - c;
    return {{{t * k[0] * k[0] + c, t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1]},
             {t * k[0] * k[1] + s * k[2], t * k[1] * k[1] + c, t * k[1] * k[2] - s * k[0]},
             {t * k[0] * k[2] - s * k[1], t * k[1] * k[2] + s * k[0], t * k[2] * k[2] + c}}};
}

}  // namespace

Placement draw_placement(Draw& draw, double most_tilt_deg) {
    Placement p;
    p.mirrored = draw.chance(0.5);
    p.turn_deg = draw.between(0, 360);
    p.tilt_deg = draw.between(0, most_tilt_deg);
    const double bearing = radians(draw.between(0, 360));
    const Rows mirror{{{1, 0, 0}, {0, 1, 0}, {0, 0, p.mirrored ? -1.0 : 1.0}}};
    const Rows yaw = turn_about({0, 1, 0}, p.turn_deg);
    // The tilt axis is horizontal (y = 0) at the drawn bearing.
    const Rows tilt = turn_about({std::cos(bearing), 0, std::sin(bearing)}, p.tilt_deg);
    // A point is mirrored first, then yawed, then tilted.
    p.rows = times(tilt, times(yaw, mirror));
    // In the remaining quarter the offset and out_m stay zero.
    if (!draw.chance(0.25)) {
        p.out_m = draw.log_between(1, kFarthestOut);
        // A direction even over the sphere.
        const double z = draw.between(-1, 1), a = draw.between(0, 2 * kPi), r = std::sqrt(1 - z * z);
        for (int k = 0; k < 3; ++k) {
            const double dir = k == 0 ? r * std::cos(a) : k == 1 ? r * std::sin(a) : z;
            p.offset[std::size_t(k)] = std::clamp(p.out_m * dir, -kFarthestOut, kFarthestOut);
        }
    }
    return p;
}

std::string Placement::describe() const {
    // snprintf cuts anything past 200 characters.
    char text[200];
    std::snprintf(text, sizeof text, "turned %.1f deg, tilted %.1f deg%s, moved to (%.1f, %.1f, %.1f)", turn_deg,
                  tilt_deg, mirrored ? ", mirrored" : "", offset[0], offset[1], offset[2]);
    return text;
}

}  // namespace corvane::world::explore
