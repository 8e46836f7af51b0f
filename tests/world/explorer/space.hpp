#pragma once
// The explorer's arithmetic: points in double precision, the seeded draws
// every scene is made of, and the pose a whole scene is put in (turned,
// tilted, mirrored, moved out from the origin).
#include "world/records.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::world::explore {

using Mesh = std::vector<Point3>;

inline constexpr double kPi = std::numbers::pi;
inline double radians(double degrees) { return degrees * kPi / 180; }

inline Point3 operator+(const Point3& a, const Point3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Point3 operator-(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Point3 operator*(double s, const Point3& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Point3 cross(const Point3& a, const Point3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const Point3& a) { return std::sqrt(dot(a, a)); }
inline Point3 unit(const Point3& a) { return (1 / norm(a)) * a; }
inline double distance(const Point3& a, const Point3& b) { return norm(a - b); }

// The generator's words. Draws are made by hand from splitmix64 so that
// every standard library and platform draws the same scenes from a seed.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : state_(seed) {}
    std::uint64_t word() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    double unit() { return double(word() >> 11) * 0x1.0p-53; }
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // In [lo, hi], both included.
    int integer(int lo, int hi) { return lo + int(word() % std::uint64_t(hi - lo + 1)); }
    bool chance(double p) { return unit() < p; }
    template <class T, std::size_t N>
    T one_of(const std::array<T, N>& values) {
        return values[std::size_t(word() % N)];
    }
    // A number whose logarithm is even between those of lo and hi.
    double log_between(double lo, double hi) { return std::exp(between(std::log(lo), std::log(hi))); }
    // A new generator for a part of the scene: what one part draws does not
    // move the draws of the next.
    Draw fork() { return Draw(word()); }

private:
    std::uint64_t state_;
};

// A stable 64-bit hash of a name (FNV-1a), to give each class its own draws
// for the same seed.
inline std::uint64_t name_hash(const std::string& name) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : name) h = (h ^ std::uint8_t(c)) * 1099511628211ull;
    return h;
}

// A proper or mirrored turn and a move: where the scene's own axes (in
// which every generator builds its rock and bodies) land in the world's.
struct Placement {
    // Rows of the turn (mirrored when its determinant is -1).
    std::array<Point3, 3> rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Point3 offset{0, 0, 0};
    bool mirrored = false;
    // About the vertical, and the tilt of the scene's vertical from the
    // world's, degrees; how far from the origin, m.
    double turn_deg = 0, tilt_deg = 0, out_m = 0;

    Point3 apply(const Point3& p) const { return Point3{dot(rows[0], p), dot(rows[1], p), dot(rows[2], p)} + offset; }
    // A direction, without the move.
    Point3 turn(const Point3& d) const { return {dot(rows[0], d), dot(rows[1], d), dot(rows[2], d)}; }
    // From the world's axes back to the scene's. The turn is orthogonal,
    // mirrored or not, so its inverse is its transpose.
    Point3 local(const Point3& p) const {
        const Point3 q = p - offset;
        return Point3{rows[0][0] * q[0] + rows[1][0] * q[1] + rows[2][0] * q[2],
                      rows[0][1] * q[0] + rows[1][1] * q[1] + rows[2][1] * q[2],
                      rows[0][2] * q[0] + rows[1][2] * q[1] + rows[2][2] * q[2]};
    }
    Mesh apply(const Mesh& m) const {
        Mesh out;
        out.reserve(m.size());
        for (const Point3& p : m) out.push_back(apply(p));
        return out;
    }
    std::string describe() const;
};

// The world accepts coordinates within 10 km of the origin on each axis;
// a scene reaches some 20 m from its own origin.
inline constexpr double kFarthestOut = 9950;

// A placement drawn from `draw`: turned about the vertical at any angle,
// its vertical tilted up to `most_tilt_deg` towards a random bearing,
// mirrored half the time, and moved out a distance whose logarithm is even
// from 1 m to 9.95 km in a random direction (a quarter of scenes stay at
// the origin).
Placement draw_placement(Draw& draw, double most_tilt_deg);

}  // namespace corvane::world::explore
