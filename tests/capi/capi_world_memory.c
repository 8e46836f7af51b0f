/* A plain C host of the world under a lowered address-space limit, one case
 * per process (the case is the argument):
 *   rope     a rope as long as the limit lets the world accept steps;
 *   step     a first step that cannot have its memory is taken back: the
 *            world reads as before and, with the limit lifted, steps to the
 *            bits of a twin that never met the limit;
 *   bunched  3,000 links on one point are refused, and the world goes on.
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

/* Too little room for the first step, the step's own copy of the world
 * included, and then room for that copy but not for the step: both are
 * taken back. */
static void test_a_step_without_memory_is_taken_back(void) {
    const long n = 20000;
    corvane_world *twin = furnished(n);
    corvane_world_step(twin, DT);
    double *expected = rope(twin, n);
    corvane_world_destroy(twin);

    corvane_world *h = furnished(n);
    double *before = rope(h, n);
    const double before_force = corvane_world_get_anchor_force(h);
    const double rooms[] = {4 * MIB, 60 * MIB};
    for (size_t k = 0; k < sizeof rooms / sizeof rooms[0]; ++k) {
        limit_to(rooms[k]);
        corvane_world_step(h, DT);
        lift_limit();
        double *now = rope(h, n);
        expect_int("corvane_world_step", "out of memory", "rope as before",
                   memcmp(now, before, sizeof(double) * 3 * (size_t)n) == 0, 1);
        expect("corvane_world_get_anchor_force", "out of memory", "as before", corvane_world_get_anchor_force(h),
               before_force, 0);
        free(now);
    }
    corvane_world_step(h, DT);
    double *after = rope(h, n);
    expect_int("corvane_world_step", "after the limit", "the twin's bits",
               memcmp(after, expected, sizeof(double) * 3 * (size_t)n) == 0, 1);
    free(expected);
    free(before);
    free(after);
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
    } else {
        printf("FAIL unknown case '%s'\n", which);
        return 1;
    }
    return report();
}
