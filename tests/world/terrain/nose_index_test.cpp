// The noses found by collider and by place (nose_index.hpp): a point on or in
// a nose can be inside another only where the index says they are
// neighbours, and the terrain's index follows its noses as meshes come.
#include "geometry/shape/capsule.hpp"
#include "square_top.hpp"
#include "world/terrain/nose_index.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Point3>;

const Mesh kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const Mesh kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};

std::vector<Mesh> squares(int k) { return test::square_top(k); }

// A level disc of radius 5 m fanned from its centre, its rim of `points`
// points moved along the radius by seeded noise of up to `noise` m.
Mesh noisy_disc(int points, double noise) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> draw(-noise, noise);
    Mesh disc{{0, 0, 0}};
    for (int j = 0; j < points; ++j) {
        const double a = 2 * std::numbers::pi * j / points, r = 5 + draw(rng);
        disc.push_back({r * std::cos(a), 0, r * std::sin(a)});
    }
    disc.push_back(disc[1]);
    return disc;
}

struct Rock {
    std::string name;
    std::vector<Mesh> meshes;
};

std::vector<Rock> rocks() {
    return {{"a quad", {kTop}},
            {"a quad and the face under its lip", {kTop, kFace}},
            {"a top cut into 6 x 6 squares", squares(6)},
            {"a noisy rim of 3000 points", {noisy_disc(3000, 0.002)}}};
}

// The nose's axis and radius.
struct Axis {
    Vector3 a, b;
    Real radius = 0;
};
Axis axis_of(const World& w, const TerrainNose& nose) {
    const dynamics::Collider& c = w.colliders[nose.collider];
    const auto* capsule = c.shape->downcast<geometry::Capsule>();
    return {c.position.transform_point(capsule->segment.a), c.position.transform_point(capsule->segment.b),
            capsule->radius};
}
Real distance(const Vector3& p, const Axis& axis) {
    const Vector3 s = axis.b - axis.a;
    const Real along = std::clamp((p - axis.a).dot(s) / s.squaredNorm(), Real(0), Real(1));
    return (p - (axis.a + s * along)).norm();
}

TEST(NoseIndex, EveryNoseIsFoundByItsColliderAndNoOtherColliderIsANose) {
    for (const Rock& rock : rocks()) {
        SCOPED_TRACE(rock.name);
        World w(9.81);
        std::vector<ColliderHandle> meshes;
        for (const Mesh& m : rock.meshes) meshes.push_back(w.add_static_mesh(m, 0.5).value());
        const auto rope = w.add_rope({20, 5, 0}, {20, 4.9, 0}, 0.2, 0.065, 0.1, 50, 5).value();
        NoseIndex index;
        index.follow(w.terrain.noses(), w.colliders);
        const std::vector<TerrainNose>& noses = w.terrain.noses();
        ASSERT_FALSE(noses.empty());
        for (std::uint32_t i = 0; i < noses.size(); ++i) EXPECT_EQ(index.nose_of(noses, noses[i].collider), i);
        for (const ColliderHandle mesh : meshes) EXPECT_EQ(index.nose_of(noses, mesh), NoseIndex::kNoNose);
        EXPECT_EQ(index.nose_of(noses, w.bodies[rope[1]].colliders.handles.front()), NoseIndex::kNoNose);
        // The same slot under another generation is no nose.
        ColliderHandle stale = noses.front().collider;
        ++stale.generation;
        EXPECT_EQ(index.nose_of(noses, stale), NoseIndex::kNoNose);
    }
}

// Points on and in each nose (where a contact's point on it lies), seeded:
// each is in the nose's box, and every other nose it lies inside (within
// the share of its radius the contact hook tests) is a neighbour.
TEST(NoseIndex, APointOnANoseIsInsideNoOtherNoseButItsNeighbours) {
    for (const Rock& rock : rocks()) {
        SCOPED_TRACE(rock.name);
        World w(9.81);
        for (const Mesh& m : rock.meshes) w.add_static_mesh(m, 0.5).value();
        NoseIndex index;
        index.follow(w.terrain.noses(), w.colliders);
        const std::vector<TerrainNose>& noses = w.terrain.noses();
        std::vector<Axis> axes;
        for (const TerrainNose& nose : noses) axes.push_back(axis_of(w, nose));
        std::mt19937 rng(7);
        std::uniform_real_distribution<Real> unit(0, 1);
        std::normal_distribution<Real> gauss(0, 1);
        std::size_t inside_others = 0, most_neighbours = 0;
        for (std::uint32_t i = 0; i < noses.size(); ++i) {
            const std::span<const std::uint32_t> near = index.neighbours(i);
            most_neighbours = std::max(most_neighbours, near.size());
            EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
            for (const std::uint32_t j : near) {
                // Meeting boxes meet both ways.
                const std::span<const std::uint32_t> back = index.neighbours(j);
                EXPECT_NE(j, i);
                EXPECT_TRUE(std::find(back.begin(), back.end(), i) != back.end()) << i << " and " << j;
            }
            const dynamics::Collider& c = w.colliders[noses[i].collider];
            const auto& capsule = *c.shape->downcast<geometry::Capsule>();
            for (int k = 0; k < 400; ++k) {
                // On the surface (most), or within it; the ends' caps too.
                Vector3 dir(gauss(rng), gauss(rng), gauss(rng));
                dir.normalize();
                const Real t = -0.1f + 1.2f * unit(rng);
                const Vector3 on_axis = axes[i].a + (axes[i].b - axes[i].a) * std::clamp(t, Real(0), Real(1));
                const Real depth = k % 4 == 0 ? unit(rng) : Real(1);
                const Vector3 p = on_axis + dir * (axes[i].radius * depth);
                ASSERT_TRUE(NoseIndex::in_box(c.position, capsule, p));
                for (std::uint32_t j = 0; j < noses.size(); ++j) {
                    if (j == i || !(distance(p, axes[j]) < 0.999f * axes[j].radius)) continue;
                    ++inside_others;
                    EXPECT_TRUE(std::find(near.begin(), near.end(), j) != near.end())
                        << "a point on nose " << i << " inside nose " << j;
                }
            }
        }
        // Noses meet where the next goes on: the points find some.
        EXPECT_GT(inside_others, 0u);
        // A few neighbours each, not the rim's thousands.
        EXPECT_LE(most_neighbours, 8u);
        // Far off a nose a point is in no box.
        const dynamics::Collider& c = w.colliders[noses.front().collider];
        EXPECT_FALSE(NoseIndex::in_box(c.position, *c.shape->downcast<geometry::Capsule>(),
                                       axes.front().a + Vector3(0, 1, 0)));
    }
}

// The terrain's own index, as the contact hook reads it: current after the
// first step once meshes have added and taken away noses, between steps of
// a world whose bodies stepped before.
TEST(NoseIndex, TheTerrainsIndexFollowsItsNosesAsMeshesCome) {
    World w(9.81);
    w.add_rope({20, 5, 0}, {20, 4.9, 0}, 0.2, 0.065, 0.1, 50, 5).value();
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    w.add_static_mesh(kTop, 0.5).value();
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    // The lip's nose, along x = 0.
    ColliderHandle lip;
    for (const TerrainNose& nose : w.terrain.noses()) {
        const Axis axis = axis_of(w, nose);
        if (std::abs(axis.a.x()) < 1e-5f && std::abs(axis.b.x()) < 1e-5f) lip = nose.collider;
    }
    ASSERT_EQ(w.colliders[lip].shape->downcast<geometry::Capsule>()->radius, kNoseRadius);
    // The face takes the lip's nose away; a second ledge of 3 x 3 squares
    // adds four, one along each side of the whole, in whatever order its
    // squares came.
    w.add_static_mesh(kFace, 0.5).value();
    for (const Mesh& m : squares(3)) {
        Mesh high;
        for (const Point3& p : m) high.push_back({p[0] + 10, p[1] + 5, p[2]});
        w.add_static_mesh(high, 0.5).value();
    }
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    const std::vector<TerrainNose>& noses = w.terrain.noses();
    const NoseIndex& index = w.terrain.nose_index();
    ASSERT_EQ(noses.size(), 3u + 4u);
    for (std::uint32_t i = 0; i < noses.size(); ++i) EXPECT_EQ(index.nose_of(noses, noses[i].collider), i);
    EXPECT_EQ(index.nose_of(noses, lip), NoseIndex::kNoNose);
    // The sides' noses meet end to end.
    EXPECT_FALSE(index.neighbours(static_cast<std::uint32_t>(noses.size() - 1)).empty());

    // An index moved from is empty until it follows again.
    NoseIndex copy = index;
    NoseIndex moved = std::move(copy);
    EXPECT_EQ(moved.nose_of(noses, noses.back().collider), noses.size() - 1);
    EXPECT_EQ(copy.nose_of(noses, noses.back().collider), NoseIndex::kNoNose);
    EXPECT_TRUE(copy.neighbours(0).empty());
    copy.follow(noses, w.colliders);
    EXPECT_EQ(copy.nose_of(noses, noses.back().collider), noses.size() - 1);
}

// The terrain's index follows a change by looking again at the places it
// changed; it is then the index built afresh, list for list: as small
// ledges come one by one beside a fine rim of hundreds of noses and meshes
// join rims, the last nose taking a gone one's place.
TEST(NoseIndex, FollowedChangeByChangeItIsTheIndexBuiltAfresh) {
    World w(9.81);
    w.add_static_mesh(noisy_disc(3000, 0.002), 0.5).value();
    std::vector<Mesh> more;
    for (int k = 0; k < 6; ++k) {
        const double x = 6 + 0.5 * k;
        more.push_back({{x, 0, 0}, {x + 0.3, 0, 0}, {x + 0.3, 0, 0.3}, {x, 0, 0.3}});
    }
    // A face under a ledge's lip, and the ledge: the face's noses go.
    more.push_back({{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}});
    more.push_back({{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}});
    // Squares of a top whose rims join.
    for (const Mesh& m : squares(3)) {
        Mesh high;
        for (const Point3& p : m) high.push_back({p[0] + 20, p[1] + 5, p[2]});
        more.push_back(high);
    }
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    for (const Mesh& m : more) {
        w.add_static_mesh(m, 0.5).value();
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        const std::vector<TerrainNose>& noses = w.terrain.noses();
        const NoseIndex& followed = w.terrain.nose_index();
        NoseIndex fresh;
        fresh.follow(noses, w.colliders);
        for (std::uint32_t i = 0; i < noses.size(); ++i) {
            EXPECT_EQ(followed.nose_of(noses, noses[i].collider), i);
            const std::span<const std::uint32_t> a = followed.neighbours(i), b = fresh.neighbours(i);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "the neighbours of nose " << i;
        }
    }
}

}  // namespace
}  // namespace corvane::world
