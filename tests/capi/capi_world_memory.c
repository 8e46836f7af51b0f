/* A plain C host of the world under a lowered address-space limit, one case
 * per process (the case is the argument):
 *   rope     a rope as long as the limit lets the world accept steps;
 *   step     a first step that cannot have its memory is taken back and
 *            returns -1: the world reads as before and, with the limit
 *            lifted, steps (returning 0) to the bits of a twin that never
 *            met the limit;
 *   bunched  3,000 links on one point are refused, and the world goes on;
 *   build    builders that run out of memory part of the way return -1 with
 *            the world as it was, which then steps to the bits of a twin
 *            that never made the calls.
 * None may end the process. */
#define _XOPEN_SOURCE 700

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "corvane.h"
#include "host_check.h"

#define DT (1.0 / 240.0)
#define MIB (1024.0 * 1024.0)

static const double TOP[3] = {0, 5000, 0};
static const double LEDGE[4 * 3] = {-5, -10, -5, 5, -10, -5, 5, -10, 5, -5, -10, 5};

static double address_space_in_use(void) {
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f == NULL || fscanf(f, "%lu", &pages) != 1) {
        printf("FAIL cannot read /proc/self/statm\n");
        exit(1);
    }
    fclose(f);
    return (double)pages * (double)sysconf(_SC_PAGESIZE);
}

/* Lets the process take `room` bytes more address space than it holds. */
static void limit_to(double room) {
    struct rlimit r;
    getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = (rlim_t)(address_space_in_use() + room);
    if (setrlimit(RLIMIT_AS, &r) != 0) {
        printf("FAIL setrlimit\n");
        exit(1);
    }
}

static void lift_limit(void) {
    struct rlimit r;
    getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_AS, &r);
}

/* The data segment in use (VmData), bytes. */
static double data_in_use(void) {
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    double kib = -1;
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        if (strncmp(line, "VmData:", 7) == 0) kib = atof(line + 7);
    }
    if (f == NULL || kib < 0) {
        printf("FAIL cannot read VmData from /proc/self/status\n");
        exit(1);
    }
    fclose(f);
    return kib * 1024;
}

/* Lets the data segment grow by `room` bytes (room < 0 lifts the limit): a
 * limit the world's memory rule does not read, as memory that another
 * thread takes meanwhile would be. */
static void limit_data_to(double room) {
    struct rlimit r;
    getrlimit(RLIMIT_DATA, &r);
    r.rlim_cur = room < 0 ? r.rlim_max : (rlim_t)(data_in_use() + room);
    if (setrlimit(RLIMIT_DATA, &r) != 0) {
        printf("FAIL setrlimit\n");
        exit(1);
    }
}

/* A rope of n links of 0.25 m hanging straight down from TOP. */
static int32_t hang_rope(corvane_world *h, long n) {
    const double end[3] = {0.1, TOP[1] - 0.25 * (double)(n - 1), 0};
    return corvane_world_add_rope(h, TOP, end, 0.25 * (double)n, 0.065, 0.25, 50, 5);
}

static double *rope(corvane_world *h, long n) {
    double *out = malloc(sizeof(double) * 3 * (size_t)n);
    if (out == NULL) {
        printf("FAIL malloc\n");
        exit(1);
    }
    expect_int("corvane_world_get_rope_positions", "rope", "doubles",
               corvane_world_get_rope_positions(h, out, (int32_t)(3 * n)), 3 * n);
    return out;
}

/* Expects `after` (n points, which it frees) to hold the bits of the rope of
 * `twin`, which it destroys. */
static void expect_twin_bits(const char *label, double *after, corvane_world *twin, long n) {
    double *expected = rope(twin, n);
    corvane_world_destroy(twin);
    expect_int("corvane_world_step", label, "the twin's bits",
               memcmp(after, expected, sizeof(double) * 3 * (size_t)n) == 0, 1);
    free(expected);
    free(after);
}

static int all_finite(const double *v, long n) {
    for (long k = 0; k < n; ++k)
        if (!isfinite(v[k])) return 0;
    return 1;
}

/* The world refuses ropes beyond what its steps can have; the longest it
 * accepts, found by halving, must step. */
static void test_an_accepted_rope_steps(void) {
    limit_to(600 * MIB);
    corvane_world *h = corvane_world_create(9.81);
    long n = 1L << 22;
    while (n > 1 && hang_rope(h, n) < 0) n /= 2;
    expect_int("corvane_world_add_rope", "halved until accepted", "more than 10000 links", n > 10000, 1);
    expect_int("corvane_world_add_climber", "under the accepted rope", "slot", corvane_world_add_climber(h, 0, 80), 1);
    for (int k = 0; k < 3; ++k) corvane_world_step(h, DT);
    /* The climber starts 0.4 m from where the joint holds him: it moves him. */
    expect_int("corvane_world_step", "accepted rope", "stepped: a force on the climber",
               corvane_world_get_anchor_force(h) > 0, 1);
    double *after = rope(h, n);
    expect_int("corvane_world_step", "accepted rope", "finite", all_finite(after, 3 * n), 1);
    free(after);
    corvane_world_destroy(h);
}

static corvane_world *furnished(long n) {
    corvane_world *h = corvane_world_create(9.81);
    expect_int("corvane_world_add_rope", "furnished", "slot", hang_rope(h, n), 0);
    expect_int("corvane_world_add_climber", "furnished", "slot", corvane_world_add_climber(h, 0, 80), 1);
    expect_int("corvane_world_add_ledge", "furnished", "result", corvane_world_add_ledge(h, LEDGE, 4, 0.6), 0);
    return h;
}

/* Too little room for the first step, and then for a step that must also
 * copy the world and rebuild the engine's caches (the first one's were
 * dropped): both are taken back. The twin is stepped afterwards, so that
 * its memory, freed, does not make room for the limited steps. */
static void test_a_step_without_memory_is_taken_back(void) {
    const long n = 20000;
    corvane_world *h = furnished(n);
    double *before = rope(h, n);
    const double before_force = corvane_world_get_anchor_force(h);
    const double rooms[] = {4 * MIB, 4 * MIB};
    for (size_t k = 0; k < sizeof rooms / sizeof rooms[0]; ++k) {
        limit_to(rooms[k]);
        const int32_t stepped = corvane_world_step(h, DT);
        lift_limit();
        expect_int("corvane_world_step", "out of memory", "result", stepped, -1);
        double *now = rope(h, n);
        expect_int("corvane_world_step", "out of memory", "rope as before",
                   memcmp(now, before, sizeof(double) * 3 * (size_t)n) == 0, 1);
        expect("corvane_world_get_anchor_force", "out of memory", "as before", corvane_world_get_anchor_force(h),
               before_force, 0);
        free(now);
    }
    expect_int("corvane_world_step", "after the limit", "result", corvane_world_step(h, DT), 0);
    double *after = rope(h, n);

    corvane_world *twin = furnished(n);
    corvane_world_step(twin, DT);
    expect_twin_bits("after the limit", after, twin, n);
    free(before);
    corvane_world_destroy(h);
}

/* A ledge of 300,000 vertices whose mesh cannot be had within the room
 * left under the address-space limit, and a rope of 50,000 links that the
 * memory rule accepts and whose build runs out under the data limit: both
 * refused with -1, the world as it was, then stepping with its twin. */
static void test_builders_without_memory_change_nothing(void) {
    const long n = 2000;
    corvane_world *h = furnished(n);
    corvane_world_step(h, DT);
    double *before = rope(h, n);

    const long ledge_n = 300000;
    double *ledge = malloc(sizeof(double) * 3 * (size_t)ledge_n);
    if (ledge == NULL) {
        printf("FAIL malloc\n");
        exit(1);
    }
    for (long k = 0; k < ledge_n; ++k) {
        ledge[3 * k] = 0.001 * (double)k;
        ledge[3 * k + 1] = -20;
        ledge[3 * k + 2] = (double)(k % 2);
    }
    limit_to(20 * MIB);
    expect_int("corvane_world_add_ledge", "300000 vertices, 20 MB left", "result",
               corvane_world_add_ledge(h, ledge, (int32_t)ledge_n, 0.5), -1);
    lift_limit();
    free(ledge);

    const double top[3] = {10, 5000, 0};
    const double end[3] = {10.1, 5000 - 0.25 * 49999, 0};
    limit_data_to(30 * MIB);
    expect_int("corvane_world_add_rope", "50000 links, 30 MB of data left", "slot",
               corvane_world_add_rope(h, top, end, 0.25 * 50000, 0.065, 0.25, 50, 5), -1);
    limit_data_to(-1);

    /* Room for one point more than the rope had: none may have come. */
    double *now = malloc(sizeof(double) * (3 * (size_t)n + 3));
    if (now == NULL) {
        printf("FAIL malloc\n");
        exit(1);
    }
    expect_int("corvane_world_get_rope_positions", "after the refusals", "doubles",
               corvane_world_get_rope_positions(h, now, (int32_t)(3 * n + 3)), 3 * n);
    expect_int("corvane_world_get_rope_positions", "after the refusals", "as before",
               memcmp(now, before, sizeof(double) * 3 * (size_t)n) == 0, 1);
    /* The registry did not grow: the next body gets slot 2. */
    expect_int("corvane_world_add_bolt", "after the refusals", "slot", corvane_world_add_bolt(h, TOP, 25, 0), 2);
    corvane_world_step(h, DT);
    double *after = rope(h, n);

    corvane_world *twin = furnished(n);
    corvane_world_step(twin, DT);
    expect_int("corvane_world_add_bolt", "twin", "slot", corvane_world_add_bolt(twin, TOP, 25, 0), 2);
    corvane_world_step(twin, DT);
    expect_twin_bits("after the refusals", after, twin, n);
    free(before);
    free(now);
    corvane_world_destroy(h);
}

/* 3,000 links on one point would make the first step find some 4.5 million
 * pairs: refused, under a limit of 2.5 GB, and the world takes a rope laid
 * out instead. */
static void test_bunched_links_are_refused(void) {
    struct rlimit r;
    getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = (rlim_t)(2.5 * 1024 * MIB);
    setrlimit(RLIMIT_AS, &r);
    corvane_world *h = corvane_world_create(9.81);
    expect_int("corvane_world_add_rope", "3000 links on one point", "slot",
               corvane_world_add_rope(h, TOP, TOP, 750, 0.065, 0.25, 50, 5), -1);
    expect_int("corvane_world_add_rope", "3000 links laid out", "slot", hang_rope(h, 3000), 0);
    corvane_world_step(h, DT);
    double *after = rope(h, 3000);
    expect_int("corvane_world_step", "3000 links laid out", "finite", all_finite(after, 3 * 3000), 1);
    free(after);
    corvane_world_destroy(h);
}

int main(int argc, char **argv) {
    const char *which = argc > 1 ? argv[1] : "";
    if (strcmp(which, "rope") == 0) {
        test_an_accepted_rope_steps();
    } else if (strcmp(which, "step") == 0) {
        test_a_step_without_memory_is_taken_back();
    } else if (strcmp(which, "bunched") == 0) {
        test_bunched_links_are_refused();
    } else if (strcmp(which, "build") == 0) {
        test_builders_without_memory_change_nothing();
    } else {
        printf("FAIL unknown case '%s'\n", which);
        return 1;
    }
    return report();
}
