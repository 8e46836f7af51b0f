/* Creates and destroys 1,000 furnished worlds. Under AddressSanitizer the leak
 * checker at exit reports any block a world left behind (when the run asks for
 * it: ASAN_OPTIONS=detect_leaks=1). Elsewhere, on glibc, the heap in use must
 * come back to what it was after the first world, which pays for whatever the
 * process keeps once. glibc counts the blocks parked in its per-thread cache
 * as in use, so the count is only exact with that cache off
 * (GLIBC_TUNABLES=glibc.malloc.tcache_count=0, as CTest runs it); without it
 * only the worlds' own checks run. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvane.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#define COUNT_HEAP 1
#endif

enum { WORLDS = 1000 };

static const double TOP[3] = {0, 10, 0};
static const double END[3] = {0, 8, 0};
static const double BOLT[3] = {0.01, 9, 0};
static const double CAM[3] = {-0.01, 9.5, 0};
static const double DOWN[3] = {0, -1, 0};
/* The belayer stands on LEDGE: his axis reaches 0.4 m from his centre. */
static const double ON_LEDGE[3] = {0, 0.6, 0};
static const double LEDGE[4 * 3] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};

/* Rope, climber, bolt, cam, belayer, ledge and two clips; 0 when a call failed. */
static int furnished_world(void) {
    corvane_world *h = corvane_world_create(9.81);
    const int32_t rope = corvane_world_add_rope(h, TOP, END, 2.0, 0.07, 0.25, 1.0, 0.1);
    const int ok = rope == 0 && corvane_world_add_climber(h, rope, 80) == 1 &&
                   corvane_world_add_bolt(h, BOLT, 25, 0) == 2 && corvane_world_add_cam(h, CAM, 12, 0.8, DOWN) == 3 &&
                   corvane_world_add_belayer(h, ON_LEDGE, 70, 1, 1) == 4 && corvane_world_add_ledge(h, LEDGE, 4, 0.6) == 0;
    corvane_world_clip_rope(h, 4, 2);
    corvane_world_clip_rope(h, 2, 3);
    corvane_world_step(h, 1.0 / 240.0);
    corvane_world_destroy(h);
    return ok;
}

int main(void) {
    if (!furnished_world()) {
        printf("FAIL: the first world was not furnished\n");
        return 1;
    }
#ifdef COUNT_HEAP
    const char *tunables = getenv("GLIBC_TUNABLES");
    const int exact = tunables != NULL && strstr(tunables, "glibc.malloc.tcache_count=0") != NULL;
    const size_t before = mallinfo2().uordblks;
#endif
    for (int k = 1; k < WORLDS; ++k) {
        if (!furnished_world()) {
            printf("FAIL: world %d was not furnished\n", k);
            return 1;
        }
    }
#ifdef COUNT_HEAP
    const size_t after = mallinfo2().uordblks;
    if (exact && after != before) {
        printf("FAIL: %zu bytes in use before the last %d worlds, %zu after\n", before, WORLDS - 1, after);
        return 1;
    }
    if (exact) printf("heap in use: %zu bytes after the first world and after the last\n", after);
#endif
    printf("%d furnished worlds created and destroyed\n", WORLDS);
    return 0;
}
