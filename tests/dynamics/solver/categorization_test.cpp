/*
 * Checks categorize_joints and categorize_contacts, which split a list of joint or contact indices
 * into the four lists of a CategorizedLists. Indices are appended in the order they are given, and
 * the lists are never cleared first. Joints are sorted by reading their bodies, so a missing body
 * or an index past the joint edges stops the step. Contacts are sorted on each manifold's relative
 * dominance alone, so an empty body set is enough.
 */
#include "dynamics/solver/categorization.hpp"

#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/solver_scene.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using Indices = std::vector<std::size_t>;

// out() builds a CategorizedLists over these four vectors, so categorisation writes land directly
// in them, as the expectations below rely on.
struct Lists {
    Indices one_body, two_body, generic_one_body, generic_two_body;
    CategorizedLists out() { return {one_body, two_body, generic_one_body, generic_two_body}; }
};

TEST(Categorization, JointsByBodyTypeInListOrder) {
    test::SolverScene scene;
    scene.joint("AB:07");   // 0
    scene.joint("A#:07");   // 1
    scene.joint("#B:07m");  // 2
    scene.joint("CD:3f");   // 3
    scene.joint("##:07");   // 4
    const MultibodyJointSet multibodies;
    Lists lists;
    // The preset 9 shows that results are appended after existing entries.
    lists.two_body = {9};  // appended to, never cleared
    // The indices arrive out of order as 3, 2, 1, 0, 4, and each output list keeps that order:
    // two_body receives 3 then 0, and one_body receives 2, 1, 4.
    categorize_joints(scene.bodies, multibodies, scene.joint_edges, Indices{3, 2, 1, 0, 4}, lists.out());
    EXPECT_EQ(lists.two_body, (Indices{9, 3, 0}));
    EXPECT_EQ(lists.one_body, (Indices{2, 1, 4}));
    EXPECT_TRUE(lists.generic_one_body.empty());
    EXPECT_TRUE(lists.generic_two_body.empty());

    RigidBodySet no_bodies;
    // With an empty body set, looking up joint 0's body fails.
    EXPECT_STOPS_WITH(categorize_joints(no_bodies, multibodies, scene.joint_edges, Indices{0}, lists.out()),
                      "No element at index");
    // The scene holds five joint edges, so index 5 is one past the end.
    EXPECT_STOPS_WITH(categorize_joints(scene.bodies, multibodies, scene.joint_edges, Indices{5}, lists.out()),
                      "index out of bounds: the len is 5 but the index is 5");
}

TEST(Categorization, ContactsByRelativeDominanceWithoutReadingBodies) {
    test::SolverScene scene;
    scene.manifold("AB:2");
    scene.manifold("A#:1");
    scene.manifold("-C:0");
    // Dominance is written straight into the manifold data. Manifolds 1 and 2, at 1 and -1, land
    // in one_body in the order given (2 then 1), while manifold 0 lands in two_body.
    scene.manifolds[1]->data.relative_dominance = 1;
    scene.manifolds[2]->data.relative_dominance = -1;
    const MultibodyJointSet multibodies;
    // An empty body set proves the contact split never reads bodies.
    const RigidBodySet no_bodies;
    Lists lists;
    categorize_contacts(no_bodies, multibodies, scene.manifolds, Indices{2, 0, 1}, lists.out());
    EXPECT_EQ(lists.two_body, (Indices{0}));
    EXPECT_EQ(lists.one_body, (Indices{2, 1}));
    EXPECT_TRUE(lists.generic_one_body.empty());
    EXPECT_TRUE(lists.generic_two_body.empty());
}

}  // namespace
}  // namespace corvane::dynamics
