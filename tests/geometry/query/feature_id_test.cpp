/*
 * Checks the 32-bit packing of feature ids: the top two bits hold a header (0x40000000 vertex,
 * 0x80000000 edge, 0xC0000000 face, 0 unknown) and the low 30 bits hold the code. The single and
 * four-at-a-time constructors are compared with hand-written words. Codes that reach into the
 * header bits must stop on an assertion whose left value is the code masked to its top two bits.
 */
#include "geometry/query/feature_id.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

namespace corvane::geometry {
namespace {

TEST(PackedFeatureId, HeadersAndCodes) {
    struct Case {
        FeatureId id;
        std::uint32_t packed;
    };
    // 0x3FFFFFFF is the largest code that fits the low 30 bits. In the last row the vertex header
    // 0x40000000 ORed with 0x80000001 gives 0xC0000001, which reads as face 1.
    const Case cases[] = {
        {FeatureId::face(5), 0xC0000005u},   {FeatureId::vertex(0), 0x40000000u},
        {FeatureId::edge(0), 0x80000000u},   {FeatureId::edge(0x3FFFFFFF), 0xBFFFFFFFu},
        {FeatureId::unknown(), 0u},
        // from_feature_id does not check: an oversized code just ORs in.
        {FeatureId::vertex(0x80000001u), 0xC0000001u},
    };
    for (const auto& c : cases) EXPECT_EQ(PackedFeatureId::from_feature_id(c.id).value, c.packed);
    EXPECT_EQ(PackedFeatureId::vertex(7).value, 0x40000007u);
    EXPECT_EQ(PackedFeatureId::edge(7).value, 0x80000007u);
    EXPECT_EQ(PackedFeatureId::face(7).value, 0xC0000007u);
    // vertex(0) packs to 0x40000000, so the header alone keeps it apart from UNKNOWN's 0.
    EXPECT_NE(PackedFeatureId::vertex(0), PackedFeatureId::UNKNOWN);
    EXPECT_EQ(PackedFeatureId::from_feature_id(FeatureId::unknown()), PackedFeatureId::UNKNOWN);
}

TEST(PackedFeatureId, FourAtATime) {
    const auto v = PackedFeatureId::vertices({0, 4, 6, 2});
    EXPECT_EQ(v[1].value, 0x40000004u);
    EXPECT_EQ(v[3].value, 0x40000002u);
    const auto e = PackedFeatureId::edges({208, 218, 217, 200});
    // 208 is 0xD0 and 217 is 0xD9, each placed under the edge header 0x80000000.
    EXPECT_EQ(e[0].value, 0x800000D0u);
    EXPECT_EQ(e[2].value, 0x800000D9u);
}

TEST(PackedFeatureId, OversizedCodesStopWithTheirTopBits) {
    // The left value is the code masked to its top two bits: 0x40000000 stays 1073741824, and
    // 0xFFFFFFFF masks to 0xC0000000, which is 3221225472.
    EXPECT_STOPS_WITH(PackedFeatureId::edge(0x40000000),
                      "assertion `left == right` failed\n  left: 1073741824\n right: 0");
    EXPECT_STOPS_WITH(PackedFeatureId::vertex(0xFFFFFFFF),
                      "assertion `left == right` failed\n  left: 3221225472\n right: 0");
    EXPECT_STOPS_WITH(PackedFeatureId::face(0x80000000),
                      "assertion `left == right` failed\n  left: 2147483648\n right: 0");
    // The first offending code in order is the one reported.
    EXPECT_STOPS_WITH(PackedFeatureId::vertices({1, 0x80000000, 0x40000000, 2}),
                      "assertion `left == right` failed\n  left: 2147483648\n right: 0");
    EXPECT_STOPS_WITH(PackedFeatureId::edges({1, 2, 3, 0x40000000}),
                      "assertion `left == right` failed\n  left: 1073741824\n right: 0");
}

}  // namespace
}  // namespace corvane::geometry
