#include "platform/memory.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::platform {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// cgroup v1 writes "unlimited" as the largest page-aligned 63-bit number;
// anything this large is no limit on any machine.
constexpr std::uint64_t kUnlimitedFrom = std::uint64_t(1) << 62;

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(sep, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t page_size() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

std::optional<std::uint64_t> address_space_headroom() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // The first number of statm is the address space in use, in pages.
    const auto statm = read_file("/proc/self/statm");
    const auto pages = statm ? parse_u64(*statm) : std::nullopt;
    if (!pages) return std::nullopt;
    return minus_or_zero(limit.rlim_cur, *pages * page_size());
}

// One memory cgroup hierarchy this process belongs to: where it is mounted
// and the files that hold a limit, the usage and the page-cache count.
struct CgroupHierarchy {
    std::string mount_point;
    // The process's cgroup below the mount point ("" for the mount itself).
    std::string relative_path;
    const char* limit_file;
    const char* usage_file;
    const char* inactive_file_key;
};

// The mounts in /proc/self/mountinfo: "id parent dev root mount-point
// options [optional fields] - fstype source super-options".
struct Mount {
    std::string_view root;
    std::string_view mount_point;
    std::string_view fstype;
    std::string_view super_options;
};

std::vector<Mount> parse_mounts(std::string_view mountinfo) {
    std::vector<Mount> mounts;
    for (const std::string_view line : split(mountinfo, '\n')) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const auto head = split(line.substr(0, dash), ' ');
        const auto tail = split(line.substr(dash + 3), ' ');
        if (head.size() < 5 || tail.size() < 3) continue;
        mounts.push_back({head[3], head[4], tail[0], tail[2]});
    }
    return mounts;
}

bool has_option(std::string_view options, std::string_view option) {
    const auto parts = split(options, ',');
    return std::find(parts.begin(), parts.end(), option) != parts.end();
}

// `path` seen from a mount of `root`: the part below the root, or none when
// the cgroup lies outside what is mounted (the mount itself is used then).
std::string below_root(std::string_view path, std::string_view root) {
    if (root == "/") return std::string(path == "/" ? "" : path);
    if (path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/')) {
        return std::string(path.substr(root.size()));
    }
    return "";
}

std::vector<CgroupHierarchy> memory_hierarchies() {
    std::vector<CgroupHierarchy> out;
    const auto cgroups = read_file("/proc/self/cgroup");
    const auto mountinfo = read_file("/proc/self/mountinfo");
    if (!cgroups || !mountinfo) return out;
    const std::vector<Mount> mounts = parse_mounts(*mountinfo);
    // Lines "hierarchy-id:controllers:path"; v2 is "0::path".
    for (const std::string_view line : split(*cgroups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        const bool v2 = controllers.empty();
        if (!v2 && !has_option(controllers, "memory")) continue;
        for (const Mount& m : mounts) {
            if (v2 ? m.fstype != "cgroup2" : (m.fstype != "cgroup" || !has_option(m.super_options, "memory"))) continue;
            if (v2) {
                out.push_back({std::string(m.mount_point), below_root(path, m.root), "memory.max", "memory.current",
                               "inactive_file"});
            } else {
                out.push_back({std::string(m.mount_point), below_root(path, m.root), "memory.limit_in_bytes",
                               "memory.usage_in_bytes", "total_inactive_file"});
            }
            break;
        }
    }
    return out;
}

// The least headroom over the cgroup and its ancestors up to the mount.
std::optional<std::uint64_t> hierarchy_headroom(const CgroupHierarchy& h) {
    std::optional<std::uint64_t> least;
    std::string relative = h.relative_path;
    while (true) {
        const std::string dir = h.mount_point + relative + "/";
        const auto limit_text = read_file(dir + h.limit_file);
        const auto limit = limit_text ? cgroup_limit(*limit_text) : std::nullopt;
        if (limit) {
            const auto usage_text = read_file(dir + h.usage_file);
            const auto usage = usage_text ? parse_u64(*usage_text) : std::nullopt;
            if (usage) {
                const auto stat = read_file(dir + "memory.stat");
                const auto cache = stat ? stat_value(*stat, h.inactive_file_key) : std::nullopt;
                const std::uint64_t held = minus_or_zero(*usage, cache.value_or(0));
                const std::uint64_t room = minus_or_zero(*limit, held);
                least = std::min(least.value_or(kNoLimit), room);
            }
        }
        if (relative.empty()) break;
        relative.erase(relative.rfind('/'));
    }
    return least;
}

std::optional<std::uint64_t> cgroup_headroom() {
    std::optional<std::uint64_t> least;
    for (const CgroupHierarchy& h : memory_hierarchies()) {
        if (const auto room = hierarchy_headroom(h)) least = std::min(least.value_or(kNoLimit), *room);
    }
    return least;
}

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    if (pages <= 0) return kNoLimit;
    const auto p = static_cast<std::uint64_t>(pages);
    return p > kNoLimit / page_size() ? kNoLimit : p * page_size();
}

}  // namespace

std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view key) {
    for (const std::string_view line : split(meminfo, '\n')) {
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
        const auto kib = parse_u64(line.substr(key.size() + 1));
        if (!kib || *kib > kNoLimit / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> stat_value(std::string_view stat, std::string_view key) {
    for (const std::string_view line : split(stat, '\n')) {
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ') {
            return parse_u64(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> cgroup_limit(std::string_view text) {
    const auto value = parse_u64(text);
    if (!value || *value >= kUnlimitedFrom) return std::nullopt;
    return value;
}

std::uint64_t MemoryHeadroom::least() const {
    std::uint64_t bytes = kNoLimit;
    for (const auto& room : {address_space, cgroup, machine}) {
        if (room) bytes = std::min(bytes, *room);
    }
    return bytes == kNoLimit ? physical_memory() : bytes;
}

MemoryHeadroom memory_headroom() {
    MemoryHeadroom h;
    h.address_space = address_space_headroom();
    h.cgroup = cgroup_headroom();
    if (const auto meminfo = read_file("/proc/meminfo")) h.machine = meminfo_bytes(*meminfo, "MemAvailable");
    return h;
}

std::uint64_t available_memory_bytes() { return memory_headroom().least(); }

// A reading takes a dozen files of /proc and the cgroup tree, tens of
// microseconds each where system calls are slow: more than adding a small
// mesh takes. Reusing it is sound where it cannot decide otherwise than a
// fresh one:
// - A limit lowered in this process or by prlimit is the address-space
//   limit, read at every call (one system call): a changed limit reads
//   afresh, so a limit lowered between two calls is seen by the second.
// - A need near what is left always reads afresh: where a reading decides
//   between yes and no, it is a fresh one, and every refusal comes from one.
// - Far below it, a reused reading answers yes where a fresh one would say
//   no only if, within kReadingReusedForSeconds, more than three quarters of
//   what was left was taken: by this process's own builders, whose calls in
//   that time add a few meshes or ropes, far less; or by other threads,
//   other processes or a cgroup limit lowered from outside, which the rule
//   cannot see after it looked anyway (memory_budget.hpp), here for that
//   short while longer.
std::uint64_t available_memory_bytes_for(std::uint64_t need) {
    struct Reading {
        std::chrono::steady_clock::time_point at;
        rlim_t address_space_limit = 0;
        std::uint64_t least = 0;
        bool taken = false;
    };
    static std::mutex guard;
    static Reading last;

    rlimit limit{};
    const rlim_t address_space_limit = getrlimit(RLIMIT_AS, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> lock(guard);
        const bool fresh = now - last.at < std::chrono::duration<double>(kReadingReusedForSeconds);
        if (last.taken && fresh && last.address_space_limit == address_space_limit &&
            need <= last.least / kReadingReusedBelow) {
            return last.least;
        }
    }
    const std::uint64_t least = available_memory_bytes();
    const std::lock_guard<std::mutex> lock(guard);
    last = {now, address_space_limit, least, true};
    return least;
}

}  // namespace corvane::platform
