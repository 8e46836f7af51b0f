// Outlines as a measuring or digitising device gives them: a level top's
// rim as hundreds to tens of thousands of points, moved by the device's
// noise along their rays from the middle and out of the plane, listed from a
// point inside (a fan's centre) or from any rim vertex.
#include "rock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace corvane::world::explore {
namespace {

using Flat = std::array<double, 2>;

// Points evenly along a closed polygon's sides, every corner among them.
std::vector<Flat> along_sides(const std::vector<Flat>& corners, int points) {
    double perimeter = 0;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Flat& a = corners[k];
        const Flat& b = corners[(k + 1) % corners.size()];
        perimeter += std::hypot(b[0] - a[0], b[1] - a[1]);
    }
    std::vector<Flat> rim;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Flat& a = corners[k];
        const Flat& b = corners[(k + 1) % corners.size()];
        const int n = std::max(1, int(std::lround(points * std::hypot(b[0] - a[0], b[1] - a[1]) / perimeter)));
        for (int j = 0; j < n; ++j) {
            const double t = double(j) / n;
            rim.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
        }
    }
    return rim;
}

// A rounded rectangle of half sides a and b and corner radius c, points
// evenly along it (roughly: each straight side and each quarter gets its
// share of the perimeter).
std::vector<Flat> rounded_rectangle(double a, double b, double c, int points) {
    const double straight_a = 2 * (a - c), straight_b = 2 * (b - c), quarter = kPi * c / 2;
    const double perimeter = 2 * straight_a + 2 * straight_b + 4 * quarter;
    const auto share = [&](double length) { return std::max(1, int(std::lround(points * length / perimeter))); };
    std::vector<Flat> rim;
    // Counter-clockwise, each corner after the straight side into it, from
    // the bottom side.
    const std::array<Flat, 4> centres{{{a - c, -(b - c)}, {a - c, b - c}, {-(a - c), b - c}, {-(a - c), -(b - c)}}};
    for (int k = 0; k < 4; ++k) {
        const Flat& o = centres[std::size_t(k)];
        const double start = -kPi / 2 + k * kPi / 2;
        // The straight side into this corner's quarter, then the quarter.
        const double side = k % 2 == 0 ? straight_a : straight_b;
        const Flat from{o[0] + c * std::cos(start), o[1] + c * std::sin(start)};
        const Flat dir{-std::sin(start), std::cos(start)};
        const int ns = share(side);
        for (int j = 0; j < ns; ++j) {
            const double t = side * (double(j) / ns - 1);
            rim.push_back({from[0] + t * dir[0], from[1] + t * dir[1]});
        }
        const int nq = share(quarter);
        for (int j = 0; j < nq; ++j) {
            const double turn = start + (kPi / 2) * double(j) / nq;
            rim.push_back({o[0] + c * std::cos(turn), o[1] + c * std::sin(turn)});
        }
    }
    return rim;
}

}  // namespace

std::string shape_name(Shape s) {
    switch (s) {
        case Shape::Disc: return "disc";
        case Shape::Star: return "star";
        case Shape::Wavy: return "wavy rim";
        case Shape::RoundedRectangle: return "rounded rectangle";
        case Shape::L: return "L shape";
    }
    return "?";
}

OutlineDraw draw_outline(Draw& draw, int most_points) {
    OutlineDraw o;
    o.shape = Shape(draw.integer(0, 4));
    o.points = int(std::lround(draw.log_between(100, most_points)));
    // A third exact, the rest 0.1 to 10 mm, in the plane and out of it
    // each.
    const auto noise = [&] { return draw.chance(1.0 / 3) ? 0.0 : draw.log_between(1e-4, 1e-2); };
    o.noise_in = noise();
    o.noise_out = noise();
    o.from_centre = draw.chance(0.5);
    o.start = draw.integer(0, o.points - 1);
    return o;
}

Rock outline(const OutlineDraw& o, Draw& draw) {
    std::vector<Flat> rim;
    char about[240];
    const int n = std::max(8, o.points);
    switch (o.shape) {
        case Shape::Disc: {
            const double radius = draw.between(3.2, 4.5);
            for (int j = 0; j < n; ++j) {
                const double a = 2 * kPi * j / n;
                rim.push_back({radius * std::cos(a), radius * std::sin(a)});
            }
            std::snprintf(about, sizeof about, "disc of radius %.2f m", radius);
            break;
        }
        case Shape::Star: {
            const int tips = draw.integer(5, 12);
            const double inner = draw.between(3.2, 4), outer = inner / draw.between(0.55, 0.85);
            std::vector<Flat> corners;
            for (int k = 0; k < 2 * tips; ++k) {
                const double a = kPi * k / tips, r = k % 2 == 0 ? outer : inner;
                corners.push_back({r * std::cos(a), r * std::sin(a)});
            }
            rim = along_sides(corners, n);
            std::snprintf(about, sizeof about, "star of %d tips, %.2f to %.2f m", tips, inner, outer);
            break;
        }
        case Shape::Wavy: {
            const double radius = draw.between(3.4, 4.5), amp = draw.between(0.02, 0.12);
            const int waves = draw.integer(3, 40);
            const double phase = draw.between(0, 2 * kPi);
            for (int j = 0; j < n; ++j) {
                const double a = 2 * kPi * j / n, r = radius * (1 + amp * std::sin(waves * a + phase));
                rim.push_back({r * std::cos(a), r * std::sin(a)});
            }
            std::snprintf(about, sizeof about, "wavy rim of radius %.2f m, %d waves of %.0f %%", radius, waves,
                          100 * amp);
            break;
        }
        case Shape::RoundedRectangle: {
            const double a = draw.between(3, 4), b = draw.between(a, 6), c = draw.between(0.05, 0.6 * a);
            rim = rounded_rectangle(a, b, c, n);
            std::snprintf(about, sizeof about, "rounded rectangle %.2f x %.2f m, corners of %.2f m", 2 * a, 2 * b, c);
            break;
        }
        case Shape::L: {
            const double a = draw.between(3, 4.5), b = draw.between(a, 6);
            const double ca = draw.between(0.3, 0.9) * a, cb = draw.between(0.3, 0.9) * b;
            // Counter-clockwise round a rectangle with its upper right
            // corner cut away; (0, 0) sees every side.
            rim = along_sides({{{-a, -b}, {a, -b}, {a, b - cb}, {a - ca, b - cb}, {a - ca, b}, {-a, b}}}, n);
            std::snprintf(about, sizeof about, "L shape %.2f x %.2f m less %.2f x %.2f m", 2 * a, 2 * b, ca, cb);
            break;
        }
    }
    // The device's noise: along each point's ray from the middle (which
    // keeps every point in its turn round the middle), and up or down.
    Mesh points;
    Mesh noisy_rim;
    for (const Flat& p : rim) {
        const double r = std::hypot(p[0], p[1]);
        const double moved = o.noise_in > 0 ? draw.between(-o.noise_in, o.noise_in) : 0;
        const double s = (r + moved) / r;
        const double up = o.noise_out > 0 ? draw.between(-o.noise_out, o.noise_out) : 0;
        noisy_rim.push_back({s * p[0], 10 + up, s * p[1]});
    }
    Rock rock;
    rock.kind = "outline";
    rock.noise = o.noise_out;
    rock.about = std::string(about) + ", " + std::to_string(noisy_rim.size()) + " rim points";
    char noise[160];
    std::snprintf(noise, sizeof noise, ", noise %.2f mm in the plane and %.2f mm out of it, listed from %s",
                  o.noise_in * 1e3, o.noise_out * 1e3, o.from_centre ? "its centre" : "a rim vertex");
    rock.about += noise;
    if (!o.from_centre) rock.about += " (" + std::to_string(o.start % int(noisy_rim.size())) + ")";
    if (o.from_centre) {
        points.push_back({0, 10, 0});
        points.insert(points.end(), noisy_rim.begin(), noisy_rim.end());
        // The fan's last sliver closes the rim.
        points.push_back(noisy_rim.front());
    } else {
        const std::size_t first = std::size_t(o.start) % noisy_rim.size();
        for (std::size_t k = 0; k < noisy_rim.size(); ++k) points.push_back(noisy_rim[(first + k) % noisy_rim.size()]);
    }
    rock.centre_listing = {{0, 10, 0}};
    rock.centre_listing.insert(rock.centre_listing.end(), noisy_rim.begin(), noisy_rim.end());
    rock.centre_listing.push_back(noisy_rim.front());
    rock.pieces = {{points, o.noise_out == 0, o.from_centre}};
    rock.top_alone = {0};
    rock.sheets = {sheet_of("the top", noisy_rim, {0, 10, 0}, {0, 1, 0}, o.noise_out)};
    // Rim places: a sample of rim points, each facing the middle along the
    // normal of the rim a few centimetres either way.
    const std::size_t m = noisy_rim.size();
    const std::size_t places = std::min<std::size_t>(m, 64);
    const double perimeter_step = 25.0 / double(m);
    const std::size_t around = std::max<std::size_t>(1, std::size_t(std::ceil(0.05 / perimeter_step)));
    for (std::size_t k = 0; k < places; ++k) {
        const std::size_t j = k * m / places;
        const Point3& before = noisy_rim[(j + m - around) % m];
        const Point3& after = noisy_rim[(j + around) % m];
        const Point3 tangent = unit(Point3{after[0] - before[0], 0, after[2] - before[2]});
        // Counter-clockwise in x-z seen from above (+y): inward is the
        // tangent turned a quarter towards the left of its way.
        Point3 inward{tangent[2], 0, -tangent[0]};
        const Point3& p = noisy_rim[j];
        if (inward[0] * p[0] + inward[2] * p[2] > 0) inward = -1.0 * inward;
        // The nearest crossing of the rim further in along the line, the
        // rim's own sides at the place left out.
        double reach = 6;
        for (std::size_t i = 0; i < m; ++i) {
            if ((i + m - j) % m <= around || (j + m - i) % m <= around) continue;
            const Point3& a = noisy_rim[i];
            const Point3& b = noisy_rim[(i + 1) % m];
            // p + t inward = a + u (b - a), in x-z.
            const double ex = b[0] - a[0], ez = b[2] - a[2];
            const double det = inward[0] * -ez - inward[2] * -ex;
            if (std::abs(det) < 1e-12) continue;
            const double rx = a[0] - p[0], rz = a[2] - p[2];
            const double t = (rx * -ez - rz * -ex) / det;
            const double u = (inward[0] * rz - inward[2] * rx) / det;
            if (t > 0 && u >= 0 && u <= 1) reach = std::min(reach, t);
        }
        rock.rims.push_back(RimPlace{{p[0], 10, p[2]}, inward, {0, 1, 0}, tangent, 0, reach});
    }
    rock.lay = LayLine{rock.rims.front().at, rock.rims.front().inward, {0, 1, 0}, kRestingLift, 6};
    return rock;
}

}  // namespace corvane::world::explore
