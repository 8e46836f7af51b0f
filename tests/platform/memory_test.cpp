#include "platform/memory.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace corvane::platform {
namespace {

TEST(MemoryFiles, ReadTheNumbersTheKernelWrites) {
    const std::string meminfo = "MemTotal:       32594108 kB\nMemFree:         1194144 kB\n"
                                "MemAvailable:   20862860 kB\nBuffers:          401208 kB\n";
    EXPECT_EQ(meminfo_bytes(meminfo, "MemAvailable"), std::optional<std::uint64_t>(20862860ull * 1024));
    EXPECT_EQ(meminfo_bytes(meminfo, "MemTotal"), std::optional<std::uint64_t>(32594108ull * 1024));
    // A key that is only the start of another is not it.
    EXPECT_EQ(meminfo_bytes(meminfo, "Mem"), std::nullopt);
    EXPECT_EQ(meminfo_bytes("", "MemAvailable"), std::nullopt);

    const std::string stat = "cache 100\nrss 200\ninactive_file 64266240\ntotal_inactive_file 70000000\n";
    EXPECT_EQ(stat_value(stat, "inactive_file"), std::optional<std::uint64_t>(64266240));
    EXPECT_EQ(stat_value(stat, "total_inactive_file"), std::optional<std::uint64_t>(70000000));
    EXPECT_EQ(stat_value(stat, "active_file"), std::nullopt);

    // v2 writes "max" and v1 a huge page-aligned number for no limit.
    EXPECT_EQ(cgroup_limit("2147483648\n"), std::optional<std::uint64_t>(2147483648ull));
    EXPECT_EQ(cgroup_limit("max\n"), std::nullopt);
    EXPECT_EQ(cgroup_limit("9223372036854771712\n"), std::nullopt);
    EXPECT_EQ(cgroup_limit(""), std::nullopt);
}

constexpr std::uint64_t kRoom = 256ull << 20;

// The address-space limit as it is, and one kRoom above what is in use now;
// none when the hard limit leaves no such room.
struct Limits {
    rlimit saved{};
    rlimit lowered{};
};
std::optional<Limits> limits_with_room() {
    Limits limits;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (getrlimit(RLIMIT_AS, &limits.saved) != 0 || !(statm >> pages)) {
        ADD_FAILURE() << "the limit or the address space in use cannot be read";
        return std::nullopt;
    }
    const std::uint64_t in_use = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    if (limits.saved.rlim_max != RLIM_INFINITY && limits.saved.rlim_max < in_use + kRoom) return std::nullopt;
    limits.lowered = limits.saved;
    limits.lowered.rlim_cur = in_use + kRoom;
    return limits;
}

TEST(MemoryHeadroom, TheAddressSpaceLimitLessWhatIsInUseCounts) {
    const std::optional<Limits> limits = limits_with_room();
    if (!limits) GTEST_SKIP() << "hard limit too low";
    const rlimit& saved = limits->saved;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limits->lowered), 0);
    const MemoryHeadroom h = memory_headroom();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

    ASSERT_TRUE(h.address_space.has_value());
    EXPECT_LE(*h.address_space, kRoom);
    EXPECT_GT(*h.address_space, kRoom / 2);
    EXPECT_LE(h.least(), *h.address_space);
    // Without a limit there is none to count, and some memory is always left.
    EXPECT_FALSE(memory_headroom().address_space.has_value() && saved.rlim_cur == RLIM_INFINITY);
    EXPECT_GT(available_memory_bytes(), 0u);
}

// A reading reused from call to call still sees a limit lowered between two
// calls.
TEST(MemoryHeadroom, AReusedReadingSeesALimitLoweredBetweenCalls) {
    const std::optional<Limits> limits = limits_with_room();
    if (!limits) GTEST_SKIP() << "hard limit too low";
    // A reading to reuse, taken without the limit.
    (void)available_memory_bytes_for(1);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limits->lowered), 0);
    const std::uint64_t seen = available_memory_bytes_for(1);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limits->saved), 0);
    EXPECT_LE(seen, kRoom);
    EXPECT_GT(seen, kRoom / 2);
}

}  // namespace
}  // namespace corvane::platform
