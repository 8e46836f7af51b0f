#pragma once
// Names of shape features (vertex, edge, face) as carried by projections, ray
// hits, support features and contact points. The codes belong to each shape
// kind; manifolds match contacts across steps by their packed ids.
#include <array>
#include <cstdint>

namespace corvane::geometry {

struct FeatureId {
    enum class Kind : std::uint8_t { Vertex = 0, Edge = 1, Face = 2, Unknown = 3 };

    Kind kind = Kind::Unknown;
    std::uint32_t code = 0;

    static constexpr FeatureId vertex(std::uint32_t code) { return {Kind::Vertex, code}; }
    static constexpr FeatureId edge(std::uint32_t code) { return {Kind::Edge, code}; }
    static constexpr FeatureId face(std::uint32_t code) { return {Kind::Face, code}; }
    static constexpr FeatureId unknown() { return {}; }

    friend constexpr bool operator==(FeatureId, FeatureId) = default;
};

// A FeatureId in one u32: bits 31-30 the kind (01 vertex, 10 edge, 11 face),
// bits 29-0 the code; 0 is Unknown, so vertex 0 (0x40000000) differs from it.
struct PackedFeatureId {
    static constexpr std::uint32_t kCodeMask = 0x3FFFFFFF;
    static constexpr std::uint32_t kHeaderMask = 0xC0000000;
    static constexpr std::uint32_t kVertexHeader = 0x40000000;
    static constexpr std::uint32_t kEdgeHeader = 0x80000000;
    static constexpr std::uint32_t kFaceHeader = 0xC0000000;

    std::uint32_t value = 0;

    static const PackedFeatureId UNKNOWN;

    // Packs without checking the code (Unknown packs to 0).
    static PackedFeatureId from_feature_id(FeatureId id);

    // The code must be below 0x40000000; a larger one stops the call.
    static PackedFeatureId vertex(std::uint32_t code);
    static PackedFeatureId edge(std::uint32_t code);
    static PackedFeatureId face(std::uint32_t code);

    // All four codes are checked, in order, before any is packed.
    static std::array<PackedFeatureId, 4> vertices(const std::array<std::uint32_t, 4>& codes);
    static std::array<PackedFeatureId, 4> edges(const std::array<std::uint32_t, 4>& codes);

    friend constexpr bool operator==(PackedFeatureId, PackedFeatureId) = default;
};

inline constexpr PackedFeatureId PackedFeatureId::UNKNOWN{0};

}  // namespace corvane::geometry
