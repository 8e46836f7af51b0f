/*
 * Packs a shape feature's kind and code into one 32-bit value, with the kind as a header in the
 * top two bits and the code in the low thirty. The checked constructors pass each code through
 * check_code, which stops the call when either top bit is set, and only then OR in the header;
 * from_feature_id packs without that check.
 */
#include "geometry/query/feature_id.hpp"

#include "platform/failure.hpp"

#include <string>

namespace corvane::geometry {

namespace {

// The code's two top bits must be clear; the failure reads like the platform's
// equality assertion on (code & header mask) == 0.
void check_code(std::uint32_t code) {
    const std::uint32_t top = code & PackedFeatureId::kHeaderMask;
    // Example: code 0x40000005 gives top 0x40000000, which is nonzero, so fail_unequal is called.
    if (top != 0) fail_unequal(top, 0);
}

PackedFeatureId pack(std::uint32_t header, std::uint32_t code) {
    check_code(code);
    return {code | header};
}

std::array<PackedFeatureId, 4> pack4(std::uint32_t header, const std::array<std::uint32_t, 4>& codes) {
    for (std::uint32_t c : codes) check_code(c);
    return {PackedFeatureId{codes[0] | header}, PackedFeatureId{codes[1] | header},
            PackedFeatureId{codes[2] | header}, PackedFeatureId{codes[3] | header}};
}

}  // namespace

PackedFeatureId PackedFeatureId::from_feature_id(FeatureId id) {
    switch (id.kind) {
        case FeatureId::Kind::Vertex: return {id.code | kVertexHeader};
        case FeatureId::Kind::Edge: return {id.code | kEdgeHeader};
        case FeatureId::Kind::Face: return {id.code | kFaceHeader};
        case FeatureId::Kind::Unknown: break;
    }
    // Unknown falls out of the switch and packs to 0.
    return UNKNOWN;
}

PackedFeatureId PackedFeatureId::vertex(std::uint32_t code) { return pack(kVertexHeader, code); }
PackedFeatureId PackedFeatureId::edge(std::uint32_t code) { return pack(kEdgeHeader, code); }
PackedFeatureId PackedFeatureId::face(std::uint32_t code) { return pack(kFaceHeader, code); }

std::array<PackedFeatureId, 4> PackedFeatureId::vertices(const std::array<std::uint32_t, 4>& codes) {
    return pack4(kVertexHeader, codes);
}

std::array<PackedFeatureId, 4> PackedFeatureId::edges(const std::array<std::uint32_t, 4>& codes) {
    return pack4(kEdgeHeader, codes);
}

}  // namespace corvane::geometry
