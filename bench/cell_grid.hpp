#pragma once
// A level top given as many small meshes, as a triangulated or measured
// surface reaches the world: n x n square cells of `cell` m at y = 0,
// centred on the origin, every vertex moved up or down by noise uniform in
// [-noise, noise] (drawn from `seed`, one draw per vertex, so that the cells
// meeting at a vertex share it), each cell one mesh (its quad) or two (the
// triangles of its quad's fan), added in rows or in a shuffled order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "world/world.hpp"

namespace corvane::bench {

enum class Cells { Quads, TrianglePairs };

struct CellGrid {
    int n = 200;
    double cell = 0.02;
    double noise = 0;
    Cells cells = Cells::Quads;
    bool shuffled = false;
    std::uint64_t seed = 1;

    // A draw uniform in [0, 1) from `state` (splitmix64): the same on every
    // platform.
    static double unit_draw(std::uint64_t& state) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return double(z >> 11) * 0x1.0p-53;
    }

    // The grid's vertices, (n + 1)^2, vertex (i, k) at i * (n + 1) + k.
    std::vector<world::Point3> vertices() const {
        std::uint64_t state = seed;
        std::vector<world::Point3> v;
        v.reserve(std::size_t(n + 1) * std::size_t(n + 1));
        const double h = n * cell / 2;
        for (int i = 0; i <= n; ++i) {
            for (int k = 0; k <= n; ++k) {
                const double y = noise * (2 * unit_draw(state) - 1);
                v.push_back({-h + i * cell, y, -h + k * cell});
            }
        }
        return v;
    }

    // Every mesh, as vertex indices, in the order added.
    std::vector<std::vector<std::uint32_t>> meshes() const {
        std::vector<std::vector<std::uint32_t>> out;
        const auto at = [&](int i, int k) { return std::uint32_t(i * (n + 1) + k); };
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k) {
                const std::array<std::uint32_t, 4> q{at(i, k), at(i, k + 1), at(i + 1, k + 1), at(i + 1, k)};
                if (cells == Cells::Quads) {
                    out.push_back({q[0], q[1], q[2], q[3]});
                } else {
                    out.push_back({q[0], q[1], q[2]});
                    out.push_back({q[0], q[2], q[3]});
                }
            }
        }
        if (shuffled) {
            std::uint64_t state = seed ^ 0x5bd1e995ull;
            for (std::size_t i = out.size(); i > 1; --i) {
                const auto j = std::size_t(unit_draw(state) * double(i));
                std::swap(out[i - 1], out[j]);
            }
        }
        return out;
    }

    // Adds every cell to `w`.
    void add_to(world::World& w, double friction = 0.5) const {
        const std::vector<world::Point3> v = vertices();
        for (const std::vector<std::uint32_t>& mesh : meshes()) {
            std::vector<world::Point3> points;
            for (const std::uint32_t i : mesh) points.push_back(v[i]);
            w.add_static_mesh(std::move(points), friction).value();
        }
    }

    // The same triangles as one engine mesh: the triangles of every quad's
    // fan on the shared vertices.
    std::pair<std::vector<corvane::Vector3>, std::vector<std::array<std::uint32_t, 3>>> one_mesh() const {
        std::vector<corvane::Vector3> points;
        for (const world::Point3& p : vertices()) points.emplace_back(float(p[0]), float(p[1]), float(p[2]));
        std::vector<std::array<std::uint32_t, 3>> triangles;
        const auto at = [&](int i, int k) { return std::uint32_t(i * (n + 1) + k); };
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k) {
                triangles.push_back({at(i, k), at(i, k + 1), at(i + 1, k + 1)});
                triangles.push_back({at(i, k), at(i + 1, k + 1), at(i + 1, k)});
            }
        }
        return {std::move(points), std::move(triangles)};
    }
};

}  // namespace corvane::bench
