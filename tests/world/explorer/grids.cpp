// A top given as many meshes: a grid of cells, each a mesh of its own (or
// two triangles), its lattice points moved in and out of the plane as a
// survey's would be, and each mesh's copy of its corners perhaps moved a
// hair more, as cells exported one by one are.
#include "rock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace corvane::world::explore {

// Two ways to draw a grid. With a patch given, one time in three the grid comes from the patch: 2
// to 6 cells each way of 1 to 10 cm, and a chance of left-out cells. Otherwise it is drawn from
// `draw`, sized to cover `least_side_m`, and `missing` is not drawn.
GridDraw draw_grid(Draw& draw, int most_cells, double least_side_m, Draw* patch) {
    GridDraw g;
    if (patch && patch->chance(1.0 / 3)) {
        Draw& p = *patch;
        g.cell_m = p.log_between(0.01, 0.1);
        g.across = p.integer(2, 6);
        g.along = p.integer(2, 6);
        g.jitter_in = p.between(0, g.cell_m / 5);
        g.jitter_out = p.chance(0.5) ? 0.0 : p.log_between(1e-5, 2e-3);
        g.apart_m = p.chance(0.5) ? 0.0 : p.between(0, 5e-5);
        g.split = p.chance(0.6);
        g.missing = p.chance(0.5) ? 0.0 : p.between(0, 0.4);
        return g;
    }
    g.cell_m = draw.log_between(0.01, 0.5);
    // The across side is 1 to 1.3 times the least side, and the along side is 1 to 1.5 times the
    // across side.
    const double across_m = least_side_m * draw.between(1, 1.3), along_m = across_m * draw.between(1, 1.5);
    // Cells too small for the rope's room within the count grow to fit.
    g.cell_m = std::max(g.cell_m, std::sqrt(across_m * along_m / most_cells));
    // For example, 2 m by 2.5 m with most_cells 500 gives a side of at least sqrt(5 / 500) = 0.1
    // m, so ceil(2 / 0.1) = 20 by ceil(2.5 / 0.1) = 25, which is 500 cells.
    g.across = std::max(1, int(std::ceil(across_m / g.cell_m)));
    g.along = std::max(1, int(std::ceil(along_m / g.cell_m)));
    // In-plane jitter is at most 5 mm and at most a fifth of a cell, so two neighbouring points
    // can come at most two fifths of a cell closer and never cross.
    const double most_in = std::min(0.005, g.cell_m / 5);
    g.jitter_in = draw.chance(1.0 / 3) ? 0.0 : draw.between(0, most_in);
    g.jitter_out = draw.chance(1.0 / 3) ? 0.0 : draw.log_between(1e-5, 5e-3);
    // The corners of each mesh are moved apart only one time in four.
    g.apart_m = draw.chance(0.75) ? 0.0 : draw.between(0, 5e-5);
    g.split = draw.chance(0.5);
    return g;
}

Rock grid(const GridDraw& g, Draw& draw) {
    // The grid is centred on x = z = 0 at height 10, W wide in x and L long in z.
    const double s = g.cell_m, W = g.across * s, L = g.along * s;
    const int nx = g.across + 1, nz = g.along + 1;
    std::vector<Point3> lattice;
    // There is one more lattice point than cells each way, stored x-major at i * nz + j. Each
    // point is drawn once, so the cells that meet there share its jitter.
    lattice.reserve(std::size_t(nx) * std::size_t(nz));
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < nz; ++j) {
            const double dx = g.jitter_in > 0 ? draw.between(-g.jitter_in, g.jitter_in) : 0;
            const double dz = g.jitter_in > 0 ? draw.between(-g.jitter_in, g.jitter_in) : 0;
            const double dy = g.jitter_out > 0 ? draw.between(-g.jitter_out, g.jitter_out) : 0;
            lattice.push_back({i * s - W / 2 + dx, 10 + dy, j * s - L / 2 + dz});
        }
    }
    // Each call copies a lattice point and adds fresh `apart_m` noise, so each cell gets its own
    // copy of a shared corner. Each call also draws from `draw`, so the order of the calls sets
    // the result for a given seed.
    const auto p = [&](int i, int j) {
        Point3 q = lattice[std::size_t(i) * std::size_t(nz) + std::size_t(j)];
        if (g.apart_m > 0) {
            for (double& c : q) c += draw.between(-g.apart_m, g.apart_m);
        }
        return q;
    };
    Rock rock;
    rock.kind = "grid";
    rock.noise = g.jitter_out + g.apart_m;
    // A quad is marked flat only when nothing moves its points out of the plane. A triangle is
    // always flat, since three points are always coplanar.
    const bool flat = g.jitter_out == 0 && g.apart_m == 0;
    std::vector<Sheet> cells;
    for (int i = 0; i < g.across; ++i) {
        for (int j = 0; j < g.along; ++j) {
            // A left-out cell adds neither pieces nor a sheet.
            if (g.missing > 0 && draw.chance(g.missing)) continue;
            const auto corner = [&](int di, int dj) {
                return Point3{(i + di) * s - W / 2, 10, (j + dj) * s - L / 2};
            };
            // Each cell's sheet uses the unjittered corners, with a tolerance that sums all three
            // kinds of noise.
            cells.push_back(sheet_of("a cell of the grid", {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)},
                                     {0, 10, 0}, {0, 1, 0}, g.jitter_out + g.apart_m + g.jitter_in));
            const Point3 a = p(i, j), b = p(i + 1, j), c = p(i + 1, j + 1), d = p(i, j + 1);
            if (!g.split) {
                rock.pieces.push_back({{a, b, c, d}, flat});
            } else if (draw.chance(0.5)) {
                rock.pieces.push_back({{a, b, c}, true});
                rock.pieces.push_back({{a, c, d}, true});
            } else {
                rock.pieces.push_back({{a, b, d}, true});
                rock.pieces.push_back({{b, c, d}, true});
            }
        }
    }
    // Every piece is listed on its own.
    for (int k = 0; k < int(rock.pieces.size()); ++k) rock.top_alone.push_back(k);
    char about[240];
    std::snprintf(about, sizeof about,
                  "grid of %d x %d cells of %.1f cm (%.2f x %.2f m)%s%s, lattice moved %.2f mm in the plane and %.3f "
                  "mm out of it, each mesh's corners %.3f mm more",
                  g.across, g.along, 100 * s, W, L, g.split ? " cut into triangle pairs" : "",
                  g.missing > 0 ? ", some cells left out" : "", 1e3 * g.jitter_in, 1e3 * g.jitter_out, 1e3 * g.apart_m);
    rock.about = about;
    // With cells left out, a rope may pass where they are not: each cell is
    // a sheet of its own.
    if (g.missing > 0) {
        rock.sheets = std::move(cells);
    } else {
        // With no cell left out, one sheet covers the whole grid.
        rock.sheets = {sheet_of("the grid",
                                {{-W / 2, 10, -L / 2}, {W / 2, 10, -L / 2}, {W / 2, 10, L / 2}, {-W / 2, 10, L / 2}},
                                {0, 10, 0}, {0, 1, 0}, rock.noise + g.jitter_in)};
    }
    // The rim place is the middle of the +x edge, facing -x. Its last value is half of L less 1.2
    // m, floored at 0; for example, L = 3 m gives 0.3.
    rock.rims = {RimPlace{{W / 2, 10, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, std::max(0.0, L / 2 - 1.2)}};
    // The lay line starts at the same edge point and runs the grid's full width W in -x.
    rock.lay = LayLine{{W / 2, 10, 0}, {-1, 0, 0}, {0, 1, 0}, kRestingLift, W};
    return rock;
}

}  // namespace corvane::world::explore
