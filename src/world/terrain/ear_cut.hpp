#pragma once
// Triangles covering a simple polygon in its plane, by cutting off ears: a
// corner whose triangle with its two neighbours turns the polygon's way and
// holds no other corner is cut off, and so on round what is left. Works in
// double on the polygon's own 2-D coordinates, so that the cut is the same
// wherever the polygon lies.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::world {

struct PlanePoint {
    double u = 0;
    double v = 0;
};

// The triangles (indices into `polygon`, each wound as the polygon is) of
// the simple polygon `polygon`, wound counter-clockwise, with no corner
// repeated; each triangle's tip lies farther than `straight` from the line
// through its other corners. Nullopt where no ear is found before it is
// cut up, which a polygon that crosses itself comes to.
std::optional<std::vector<std::array<std::uint32_t, 3>>> ear_cut(const std::vector<PlanePoint>& polygon,
                                                                 double straight);

// The fan of `polygon` (counter-clockwise) round the first of its corners
// from which every triangle of the fan turns the polygon's way by more than
// `straight` (the polygon is then star-shaped from it, and the fan covers it
// once); nullopt where no corner has such a fan. Slivers where the polygon
// is round: for outlines of corners on few lines, whose ears can leave
// three corners on a line for last.
std::optional<std::vector<std::array<std::uint32_t, 3>>> fan_cut(const std::vector<PlanePoint>& polygon,
                                                                 double straight);

}  // namespace corvane::world
