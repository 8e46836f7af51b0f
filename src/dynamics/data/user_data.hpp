#pragma once

namespace corvane::dynamics {

// 128 bits that the engine stores for its user and never reads.
__extension__ typedef unsigned __int128 UserData;

}  // namespace corvane::dynamics
