// A sample of the explorer's seeded scenes (scene.hpp), class by class:
// every check of result.hpp must hold in every scene, but for the classes
// and checks the table of known open classes (known_open.hpp) lists. Each
// scene runs in a process of its own under the watchdog, so that a hang or
// a crash fails one scene, named by its seed. The scenes are the explorer's
// small ones (coarser ropes, shorter runs); bench/explorer.cpp runs any
// seeds, small or not, of every class.
#include "known_open.hpp"
#include "report.hpp"
#include "rock.hpp"
#include "runner.hpp"
#include "scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace corvane::world::explore {
namespace {

// Seeds per class, and their size. In the release build each class runs
// seeds from 1 on, as many as keep its share of the test's time even: a
// small scene costs some 0.2 to 1 s with a rope dropped or laid resting or
// a lead fall, 2 with a climber laid across a rim, 3 with a top rope (both
// arrangements, on one core). The sanitizers' build runs some twenty times
// slower: it runs each class's first seed, tiny (result.hpp), for the paths
// it takes (every build, join and contact of the first steps), not for what
// a long run shows.
#ifdef CORVANE_EXPLORER_SANITIZED
constexpr Size kSize = Size::Tiny;
int seeds_of(BodyKind) { return 1; }
#else
constexpr Size kSize = Size::Small;
int seeds_of(BodyKind body) {
    switch (body) {
        case BodyKind::Drop: return 14;
        case BodyKind::Rest: return 12;
        case BodyKind::Lead: return 6;
        case BodyKind::Laid: return 4;
        case BodyKind::TopRope: return 3;
    }
    return 1;
}
#endif

class ExplorerSample : public ::testing::TestWithParam<ExplorerClass> {};

TEST_P(ExplorerSample, WhatMustHoldHoldsInEverySeededScene) {
    const std::string cls = GetParam().name;
    if (const KnownOpen* k = known_open_skip(cls)) GTEST_SKIP() << "known open: " << k->why;
    std::vector<Job> jobs;
    for (int seed = 1; seed <= seeds_of(GetParam().body); ++seed) jobs.push_back(Job{cls, std::uint64_t(seed), kSize});
    RunLimits limits;
    Tally tally;
    run_isolated(jobs, 1, limits, [&](const SceneResult& r) {
        tally.add(r);
        for (const Check& c : r.checks) {
            if (c.passed) continue;
            if (const KnownOpen* k = known_open_excuse(cls, c.name)) {
                std::printf("known open (%s): %s", k->why, failure_text(r).c_str());
                continue;
            }
            ADD_FAILURE() << c.name << " " << c.figure << " (limit " << c.limit << "): " << c.note << "\n"
                          << failure_text(r);
        }
    });
    tally.print(stdout, 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, ExplorerSample, ::testing::ValuesIn(explorer_classes()),
                         [](const ::testing::TestParamInfo<ExplorerClass>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

#ifndef CORVANE_EXPLORER_SANITIZED
// Scenes the explorer found a fault in, each with the check that failed
// there; they hold since the fault was mended. Not in the sanitizers' build:
// what they show takes their whole run.
struct Found {
    const char* cls;
    std::uint64_t seed;
    const char* check;
    const char* fault;
};
const Found kFound[] = {
    {"ridge.drop", 9013, kThrough,
     "2 km out, a link sliding down a face kept contacts that read 6 mm of air while it sank 4 mm in, and sank "
     "through"},
    {"lip.laid", 9014, kOrderBits, "the solver took a climber's contacts with the top and the face in the order added"},
    {"groove.drop", 9016, kOrderBits, "a climber midway between a groove's faces faced the face added first"},
    {"face.drop", 9001, kOrderBits, "a face in strips was rounded strip by strip, with a gap at every cut"},
    {"grid.rest", 9012, kOrderBits, "cells a hair off flat were held as one cut wound as the cell added first"},
    {"flake.laid", 9391, kRefusal,
     "a climber laid on a top over a flake, his body reaching through the flake, was accepted as sunk into the top "
     "alone, and the contacts made 11 kJ"},
};

TEST(ExplorerFound, WhatFailedThereHolds) {
    std::vector<Job> jobs;
    for (const Found& f : kFound) jobs.push_back(Job{f.cls, f.seed, Size::Small});
    std::vector<SceneResult> results;
    run_isolated(jobs, 1, RunLimits{}, [&](const SceneResult& r) { results.push_back(r); });
    ASSERT_EQ(results.size(), jobs.size());
    for (const Found& f : kFound) {
        const auto r = std::find_if(results.begin(), results.end(),
                                    [&](const SceneResult& r) { return r.cls == f.cls && r.seed == f.seed; });
        ASSERT_NE(r, results.end()) << f.cls << " seed " << f.seed;
        const Check* c = r->find(f.check);
        ASSERT_NE(c, nullptr) << f.cls << " seed " << f.seed << ": " << failure_text(*r);
        EXPECT_TRUE(c->passed) << f.fault << ": " << c->note << "\n" << failure_text(*r);
    }
}
#endif

// The explorer's own geometry: every depth and crossing is read in the
// scene's axes, so a placement's way back must undo it, mirrored or not.
TEST(ExplorerPlacement, TakesEveryPointBackToTheScenesAxes) {
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        Draw draw(seed);
        const Placement place = draw_placement(draw, 90);
        const Point3 p{draw.between(-10, 10), draw.between(-10, 10), draw.between(-10, 10)};
        const Point3 back = place.local(place.apply(p));
        EXPECT_NEAR(distance(back, p), 0, 1e-9) << place.describe();
    }
}

}  // namespace
}  // namespace corvane::world::explore
