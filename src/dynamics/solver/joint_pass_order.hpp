#pragma once
// The order in which a run of Gauss-Seidel passes over an island's joints is
// carried out. A pass visits the joints (each joint of a plain kind, or each
// group of four) one after another in kind order, and every joint reads the
// velocities its predecessors wrote, so a pass over a chain is one long chain
// of dependent arithmetic that leaves most of the processor idle. But a joint
// depends only on the joints before it that move one of its bodies: a joint
// of the next pass may start as soon as the last joint of this pass that
// shares a body with it has been solved. The order below solves up to
// `kJointSlotWidth` joints side by side, from the same pass or from
// consecutive ones, wherever no body is shared: every joint then reads
// exactly the velocities it reads in the passes one after another, so every
// bit of the result is the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::dynamics {

// How many joints are solved side by side at most: enough independent
// arithmetic to fill the processor while each waits on its own.
inline constexpr std::size_t kJointSlotWidth = 2;

// A joint (or a group of four) of a plain kind, as the order sees it.
struct JointUnit {
    // The kind (`ConstraintKind` as a byte), whether it joins a body to
    // itself (its rows are then solved one by one) and where its rows are in
    // the kind's rows.
    std::uint8_t kind = 0;
    bool joins_itself = false;
    std::uint32_t first_row = 0;
    // Its rows: how long it takes.
    std::uint32_t rows = 0;
    // The solver bodies it moves (up to eight, for a group of four two-body
    // joints), repeats allowed.
    std::uint8_t body_count = 0;
    std::array<std::uint32_t, 8> bodies{};

    friend bool operator==(const JointUnit&, const JointUnit&) = default;
};

// Joints solved side by side: the first `count` of `units`, positions in the
// unit list the order was built from.
struct JointSlot {
    std::uint8_t count = 0;
    std::array<std::uint32_t, kJointSlotWidth> units{};
};

class JointPassOrder {
public:
    // The slots of `passes` passes over `units` (in the passes' visiting
    // order): each unit of each pass in exactly one slot, the units of a slot
    // sharing no body, and for every body the units that move it in the order
    // the passes one after another visit them. Among the units ready to go,
    // those with the longest chain of dependent rows still after them go
    // first, so the chains of several passes advance together.
    void build(std::span<const JointUnit> units, std::size_t passes);

    const std::vector<JointSlot>& slots() const { return slots_; }

private:
    std::vector<JointSlot> slots_;
    // Scratch of the build, kept for its storage.
    std::vector<std::uint32_t> last_mover_;
    std::vector<std::uint64_t> edges_;
    std::vector<std::uint32_t> successor_start_;
    std::vector<std::uint32_t> successors_;
    std::vector<std::uint32_t> waiting_on_;
    std::vector<std::uint64_t> chain_;
    std::vector<std::uint64_t> ready_;
};

}  // namespace corvane::dynamics
