/*
 * Builds the mesh lists a scene adds for one rock: its pieces as listed, a chosen subset, or a
 * drawn rearrangement of them. `rearranged` takes every choice from the one `Draw`, in a fixed
 * order: whether to fold, then one cut draw per unfolded piece, then one winding draw per mesh,
 * then the shuffle. A seed therefore fixes the arrangement only while that order of draws stays
 * the same. `strips_of`, `fans_of` and `wound_back` reshape single meshes without changing the
 * surface they cover.
 */
#include "arrangement.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace corvane::world::explore {
namespace {

// A flat quad [a, b, c, d] in `strips` strips across its sides a-b and
// d-c, each wound as the quad.
std::vector<Mesh> strips_of(const Mesh& q, int strips) {
    std::vector<Mesh> out;
    // Each strip takes its corners at fractions t0 and t1 along a-b and d-c; with 2 strips the
    // first is [a, mid(a,b), mid(d,c), d].
    const auto on = [](const Point3& from, const Point3& to, double t) { return from + t * (to - from); };
    for (int k = 0; k < strips; ++k) {
        const double t0 = double(k) / strips, t1 = double(k + 1) / strips;
        out.push_back({on(q[0], q[1], t0), on(q[0], q[1], t1), on(q[3], q[2], t1), on(q[3], q[2], t0)});
    }
    return out;
}

// A closed fan [centre, r0, ..., r(n-1), r0] as `parts` fans of runs of its
// rim: the same triangles.
std::vector<Mesh> fans_of(const Mesh& fan, int parts) {
    // A fan with n rim points has size n + 2, since r0 is repeated, so it holds n triangles; an
    // 8-point rim gives 10 entries and 8 slivers.
    const std::size_t slivers = fan.size() - 2;
    std::vector<Mesh> out;
    for (int k = 0; k < parts; ++k) {
        // With 10 slivers in 3 parts the ranges are [0,3], [3,6] and [6,10]; each part repeats the
        // previous part's last rim point, so no triangle is lost.
        const std::size_t from = slivers * std::size_t(k) / std::size_t(parts);
        const std::size_t to = slivers * std::size_t(k + 1) / std::size_t(parts);
        // Skips the empty ranges that arise when `parts` exceeds the number of slivers.
        if (to <= from) continue;
        Mesh part{fan[0]};
        for (std::size_t j = from; j <= to; ++j) part.push_back(fan[j + 1]);
        out.push_back(std::move(part));
    }
    return out;
}

}  // namespace

Mesh wound_back(Mesh m) {
    // Reversing everything after the first vertex flips the winding, while a fan from that vertex
    // still covers the same triangles.
    std::reverse(m.begin() + 1, m.end());
    return m;
}

Arrangement as_listed(const Rock& rock) {
    Arrangement a;
    for (const Piece& p : rock.pieces) a.meshes.push_back(p.points);
    a.about = "as listed";
    return a;
}

Arrangement only(const Rock& rock, const std::vector<int>& which) {
    Arrangement a;
    // Each entry of `which` must be a valid piece index; pieces are added in the order `which`
    // gives.
    for (const int k : which) a.meshes.push_back(rock.pieces[std::size_t(k)].points);
    a.about = "its top alone";
    return a;
}

Arrangement rearranged(const Rock& rock, Draw& draw) {
    Arrangement a;
    std::string about;
    std::vector<bool> folded(rock.pieces.size(), false);
    // The fold chance is drawn only for rocks with a `whole_of`, so other rocks use one draw
    // fewer.
    if (!rock.whole_of.empty() && draw.chance(0.3)) {
        for (const int k : rock.whole_of) folded[std::size_t(k)] = true;
        a.meshes.push_back(rock.whole);
        about += "folded into one polygon; ";
    }
    // A grid's cells are cut less often: thousands of meshes more cost
    // the run more than they show.
    const double cut_chance = rock.pieces.size() > 50 ? 0.1 : 0.35;
    int cut = 0;
    for (std::size_t k = 0; k < rock.pieces.size(); ++k) {
        if (folded[k]) continue;
        const Piece& p = rock.pieces[k];
        if (!draw.chance(cut_chance)) {
            a.meshes.push_back(p.points);
            continue;
        }
        ++cut;
        // Only centre fans of more than 8 points are split, into 2 to 4 smaller fans.
        if (p.centre_fan && p.points.size() > 8) {
            for (Mesh& m : fans_of(p.points, draw.integer(2, 4))) a.meshes.push_back(std::move(m));
        } else if (p.points.size() == 4 && p.flat && draw.chance(0.5)) {
            for (Mesh& m : strips_of(p.points, draw.integer(2, 3))) a.meshes.push_back(std::move(m));
        } else if (p.points.size() == 4) {
            const Mesh& q = p.points;
            // Off its fan's diagonal only where flat.
            if (p.flat && draw.chance(0.5)) {
                a.meshes.push_back({q[0], q[1], q[3]});
                a.meshes.push_back({q[1], q[2], q[3]});
            } else {
                a.meshes.push_back({q[0], q[1], q[2]});
                a.meshes.push_back({q[0], q[2], q[3]});
            }
        } else {
            // A piece with no way to cut it is added whole and is not counted as cut.
            --cut;
            a.meshes.push_back(p.points);
        }
    }
    int back = 0;
    // Every mesh, including the folded polygon and each cut part, takes one winding draw.
    for (Mesh& m : a.meshes) {
        if (draw.chance(0.5)) {
            m = wound_back(std::move(m));
            ++back;
        }
    }
    // Fisher-Yates by the scene's own draws.
    std::vector<std::size_t> order(a.meshes.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // For 3 meshes and draws 5 then 7: k=3 swaps slot 2 with slot 5%3=2, and k=2 swaps slot 1 with
    // slot 7%2=1.
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[draw.word() % k]);
    std::vector<Mesh> shuffled;
    for (const std::size_t k : order) shuffled.push_back(std::move(a.meshes[k]));
    a.meshes = std::move(shuffled);
    char text[160];
    std::snprintf(text, sizeof text, "%d of %zu pieces cut, %d of %zu meshes wound back, shuffled", cut,
                  rock.pieces.size(), back, a.meshes.size());
    a.about = about + text;
    // The pre-shuffle indices are listed only for short lists, so that `about` stays readable.
    if (a.meshes.size() <= 8) {
        a.about += " (";
        for (std::size_t k = 0; k < order.size(); ++k) a.about += (k ? "," : "") + std::to_string(order[k]);
        a.about += ")";
    }
    return a;
}

}  // namespace corvane::world::explore
