/* A plain C host of the world's exports: every export on a NULL handle, on a
 * block that holds no world and on a destroyed world; NULL pointers; the
 * furnished-world sequence with its slots; the rope read-out against a canary;
 * and refusals, which must leave the slots and the rope as they were. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "corvane.h"
#include "host_check.h"

/* What an output holds when the call was not meant to write it. */
#define CANARY (-4242.5)
#define DT (1.0 / 240.0)

static const double ORIGIN[3] = {0, 0, 0};
static const double TOP[3] = {0, 10, 0};
/* A rope from TOP to SIDE of length 4 m and 1 m links has four links, one
 * link length apart. */
static const double SIDE[3] = {3, 10, 0};
static const double DOWN[3] = {0, -1, 0};
static const double NOT_FINITE[3] = {0, NAN, 0};
static const double ENDLESS[3] = {INFINITY, 0, 0};
static const double LEDGE[4 * 3] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
/* A ledge beside LEDGE: a mesh laid on rock already there is refused. */
static const double LEDGE_BESIDE[4 * 3] = {3, 0, -1, 5, 0, -1, 5, 0, 1, 3, 0, 1};
static const double BAD_LEDGE[3 * 3] = {-1, 0, -1, 1, NAN, -1, 1, 0, 1};

static int32_t add_rope(corvane_world *h) { return corvane_world_add_rope(h, TOP, SIDE, 4.0, 0.07, 1.0, 1.0, 0.1); }

static void fill(double *out, int n) {
    for (int k = 0; k < n; ++k) out[k] = CANARY;
}

/* Every export on a handle that holds no live world: each gives its sentinel
 * and writes nothing but the zeros of the climber position. */
static void expect_refused_everywhere(const char *label, corvane_world *h) {
    expect_int("corvane_world_step", label, "result", corvane_world_step(h, DT), -1);
    expect_int("corvane_world_clip_rope", label, "result", corvane_world_clip_rope(h, 0, 0), -1);
    expect_int("corvane_world_add_rope", label, "slot", add_rope(h), -1);
    expect_int("corvane_world_add_bolt", label, "slot", corvane_world_add_bolt(h, TOP, 25, 0), -1);
    expect_int("corvane_world_add_cam", label, "slot", corvane_world_add_cam(h, TOP, 12, 0.5, DOWN), -1);
    expect_int("corvane_world_add_climber", label, "slot", corvane_world_add_climber(h, 0, 80), -1);
    expect_int("corvane_world_add_belayer", label, "slot", corvane_world_add_belayer(h, ORIGIN, 70, 0, 1), -1);
    expect_int("corvane_world_add_ledge", label, "result", corvane_world_add_ledge(h, LEDGE, 4, 0.6), -1);
    expect("corvane_world_get_anchor_force", label, "force", corvane_world_get_anchor_force(h), 0.0, 0.0);
    expect("corvane_world_get_force_at_gear", label, "force", corvane_world_get_force_at_gear(h, 0), 0.0, 0.0);

    double position[4];
    fill(position, 4);
    corvane_world_get_climber_position(h, position);
    for (int k = 0; k < 3; ++k) expect("corvane_world_get_climber_position", label, "coordinate", position[k], 0.0, 0.0);
    expect("corvane_world_get_climber_position", label, "canary", position[3], CANARY, 0.0);
    corvane_world_get_climber_position(h, NULL);

    double points[4];
    fill(points, 4);
    expect_int("corvane_world_get_rope_positions", label, "count", corvane_world_get_rope_positions(h, points, 4), 0);
    for (int k = 0; k < 4; ++k) expect("corvane_world_get_rope_positions", label, "canary", points[k], CANARY, 0.0);

    /* Nothing to free: a second destroy, or one of a foreign block, is ignored. */
    corvane_world_destroy(h);
}

static void test_handles_without_a_world(void) {
    expect_refused_everywhere("NULL handle", NULL);

    /* Blocks that never came from corvane_world_create. */
    uint64_t zeros[8];
    memset(zeros, 0, sizeof zeros);
    expect_refused_everywhere("block of zeros", (corvane_world *)zeros);
    uint64_t junk[8];
    memset(junk, 0xAB, sizeof junk);
    expect_refused_everywhere("block of junk", (corvane_world *)junk);

#if defined(__SANITIZE_ADDRESS__)
    /* AddressSanitizer reports the stale read itself, as it should. */
#else
    corvane_world *h = corvane_world_create(9.81);
    expect_int("corvane_world_add_rope", "before destroy", "slot", add_rope(h), 0);
    corvane_world_destroy(h);
    expect_refused_everywhere("destroyed world", h);
#endif
}

/* The first links of a rope from TOP to SIDE, as the world places them in
 * single precision: x = t * 3 with t = j / 3. */
static double rope_coordinate(int k) {
    const float t = (float)(k / 3) / 3.0f;
    switch (k % 3) {
    case 0: return (double)(0.0f + t * 3.0f);
    case 1: return (double)(10.0f + t * 0.0f);
    default: return (double)(0.0f + t * 0.0f);
    }
}

static void test_furnished_world(void) {
    const char *const fn = "furnished world";
    corvane_world *h = corvane_world_create(9.81);
    expect_int(fn, "rope", "slot of its last link", add_rope(h), 0);
    expect_int(fn, "climber under slot 0", "slot", corvane_world_add_climber(h, 0, 80), 1);
    /* 2 cm above the axis of the rope's last link. */
    const double bolt_at[3] = {3, 10.02, 0};
    expect_int(fn, "bolt", "slot", corvane_world_add_bolt(h, bolt_at, 25, 1), 2);
    expect_int(fn, "clip of the last link to the bolt", "result", corvane_world_clip_rope(h, 3, 2), 0);

    /* Where his joint holds him: his tie-in, the front of his harness, 0.5 m
     * beyond the centre of the rope's last link at SIDE on the line of the
     * rope, which runs along x; his centre 0.4 m from it, continuing the line
     * and 0.15 m beside it, behind his front (he faces -z). */
    double position[3];
    corvane_world_get_climber_position(h, position);
    expect("corvane_world_get_climber_position", fn, "x", position[0], 3.5 + sqrt(0.4 * 0.4 - 0.15 * 0.15), 1e-6);
    expect("corvane_world_get_climber_position", fn, "y", position[1], 10.0, 1e-6);
    expect("corvane_world_get_climber_position", fn, "z", position[2], 0.15, 1e-6);
    expect("corvane_world_get_anchor_force", fn, "before any step", corvane_world_get_anchor_force(h), 0.0, 0.0);

    static const struct {
        const char *label;
        int32_t capacity, want;
    } reads[] = {
        {"capacity 4: one point and an x", 4, 4},
        {"capacity 100: all four points", 100, 12},
        {"capacity 12: exactly all", 12, 12},
        {"capacity 11: last point cut short", 11, 11},
        {"capacity 1", 1, 1},
        {"capacity 0 writes nothing", 0, 0},
        {"negative capacity writes nothing", -1, 0},
        {"INT32_MIN capacity writes nothing", INT32_MIN, 0},
    };
    for (size_t r = 0; r < sizeof reads / sizeof reads[0]; ++r) {
        double out[101];
        fill(out, 101);
        const int32_t n = corvane_world_get_rope_positions(h, out, reads[r].capacity);
        expect_int("corvane_world_get_rope_positions", reads[r].label, "count", n, reads[r].want);
        for (int k = 0; k < reads[r].want; ++k)
            expect("corvane_world_get_rope_positions", reads[r].label, "coordinate", out[k], rope_coordinate(k), 0.0);
        for (int k = reads[r].want; k < 101; ++k)
            expect("corvane_world_get_rope_positions", reads[r].label, "canary", out[k], CANARY, 0.0);
    }
    expect_int("corvane_world_get_rope_positions", "NULL out", "count", corvane_world_get_rope_positions(h, NULL, 4),
               0);

    static const struct {
        const char *label;
        int32_t slot;
    } no_piece[] = {
        {"slot -1", -1},
        {"INT32_MIN", INT32_MIN},
        {"a rope link is no piece", 0},
        {"the climber is no piece", 1},
        {"slot past the registry", 3},
        {"INT32_MAX", INT32_MAX},
    };
    for (size_t k = 0; k < sizeof no_piece / sizeof no_piece[0]; ++k)
        expect("corvane_world_get_force_at_gear", no_piece[k].label, "force",
               corvane_world_get_force_at_gear(h, no_piece[k].slot), 0.0, 0.0);
    /* At rest, the clipped link carries nothing yet. */
    expect("corvane_world_get_force_at_gear", "clipped bolt at rest", "force", corvane_world_get_force_at_gear(h, 2),
           0.0, 0.0);

    /* Refused clips change nothing the host can see, and crash nothing. */
    static const struct {
        const char *label;
        int32_t link, slot;
    } refused_clips[] = {
        {"link -1", -1, 2},           {"link 4 of 4", 4, 2}, {"slot -1", 0, -1},
        {"slot 3", 0, 3},             {"INT32_MIN", INT32_MIN, INT32_MIN},
        {"link 2, 1 m from the bolt", 2, 2},
    };
    for (size_t k = 0; k < sizeof refused_clips / sizeof refused_clips[0]; ++k)
        expect_int("corvane_world_clip_rope", refused_clips[k].label, "result",
                   corvane_world_clip_rope(h, refused_clips[k].link, refused_clips[k].slot), -1);
    /* Refused steps likewise, each telling the host so; then one taken. */
    static const struct {
        const char *label;
        double dt;
    } refused_dt[] = {{"dt 0", 0.0}, {"negative dt", -DT}, {"NaN dt", NAN}, {"infinite dt", INFINITY}};
    for (size_t k = 0; k < sizeof refused_dt / sizeof refused_dt[0]; ++k)
        expect_int("corvane_world_step", refused_dt[k].label, "result", corvane_world_step(h, refused_dt[k].dt), -1);
    expect("corvane_world_get_anchor_force", "after refused steps", "force", corvane_world_get_anchor_force(h), 0.0,
           0.0);
    expect_int("corvane_world_step", "dt 1/240", "result", corvane_world_step(h, DT), 0);
    expect_int("corvane_world_get_anchor_force", "after a step", "force > 0", corvane_world_get_anchor_force(h) > 0, 1);
    corvane_world_get_climber_position(h, NULL);
    corvane_world_destroy(h);
}

/* Every refused call returns -1 and adds nothing: afterwards the next body gets
 * the next slot and the rope still has its four links. */
static void test_refusals_change_nothing(void) {
    corvane_world *h = corvane_world_create(9.81);
    expect_int("refusals", "rope", "slot", add_rope(h), 0);
    const struct {
        const char *label;
        int32_t got;
    } cases[] = {
        {"rope: NULL start", corvane_world_add_rope(h, NULL, SIDE, 1, 0.07, 0.25, 1, 0.1)},
        {"rope: NULL end", corvane_world_add_rope(h, TOP, NULL, 1, 0.07, 0.25, 1, 0.1)},
        {"rope: NaN start", corvane_world_add_rope(h, NOT_FINITE, SIDE, 1, 0.07, 0.25, 1, 0.1)},
        {"rope: infinite end", corvane_world_add_rope(h, TOP, ENDLESS, 1, 0.07, 0.25, 1, 0.1)},
        {"rope: NaN length", corvane_world_add_rope(h, TOP, SIDE, NAN, 0.07, 0.25, 1, 0.1)},
        {"rope: negative mass", corvane_world_add_rope(h, TOP, SIDE, 1, -0.07, 0.25, 1, 0.1)},
        {"rope: links of length 0, endless count", corvane_world_add_rope(h, TOP, SIDE, 1, 0.07, 0.0, 1, 0.1)},
        {"rope: 1e300 links", corvane_world_add_rope(h, TOP, SIDE, 1e300, 0.07, 1e-10, 1, 0.1)},
        {"rope: infinite stiffness", corvane_world_add_rope(h, TOP, SIDE, 1, 0.07, 0.25, INFINITY, 0.1)},
        {"bolt: NULL position", corvane_world_add_bolt(h, NULL, 25, 0)},
        {"bolt: NaN position", corvane_world_add_bolt(h, NOT_FINITE, 25, 0)},
        {"bolt: NaN strength", corvane_world_add_bolt(h, TOP, NAN, 0)},
        {"bolt: strength beyond single precision", corvane_world_add_bolt(h, TOP, 1e300, 0)},
        {"cam: NULL position", corvane_world_add_cam(h, NULL, 12, 0.5, DOWN)},
        {"cam: NULL direction", corvane_world_add_cam(h, TOP, 12, 0.5, NULL)},
        {"cam: NaN quality", corvane_world_add_cam(h, TOP, 12, NAN, DOWN)},
        {"cam: infinite direction", corvane_world_add_cam(h, TOP, 12, 0.5, ENDLESS)},
        {"climber: slot -1", corvane_world_add_climber(h, -1, 80)},
        {"climber: slot past the registry", corvane_world_add_climber(h, 1, 80)},
        {"climber: INT32_MIN", corvane_world_add_climber(h, INT32_MIN, 80)},
        {"climber: negative mass", corvane_world_add_climber(h, 0, -80)},
        {"climber: NaN mass", corvane_world_add_climber(h, 0, NAN)},
        {"belayer: NULL position", corvane_world_add_belayer(h, NULL, 70, 0, 1)},
        {"belayer: negative mass", corvane_world_add_belayer(h, ORIGIN, -70, 0, 1)},
        {"belayer: infinite mass", corvane_world_add_belayer(h, ORIGIN, INFINITY, 1, 0)},
        {"ledge: NULL vertices", corvane_world_add_ledge(h, NULL, 4, 0.6)},
        {"ledge: two vertices", corvane_world_add_ledge(h, LEDGE, 2, 0.6)},
        {"ledge: no vertex", corvane_world_add_ledge(h, LEDGE, 0, 0.6)},
        {"ledge: negative count", corvane_world_add_ledge(h, LEDGE, -3, 0.6)},
        {"ledge: INT32_MIN count", corvane_world_add_ledge(h, LEDGE, INT32_MIN, 0.6)},
        {"ledge: NaN vertex", corvane_world_add_ledge(h, BAD_LEDGE, 3, 0.6)},
        {"ledge: NaN friction", corvane_world_add_ledge(h, LEDGE, 4, NAN)},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect_int("refusals", cases[k].label, "result", cases[k].got, -1);

    double out[13];
    fill(out, 13);
    expect_int("refusals", "rope afterwards", "coordinates", corvane_world_get_rope_positions(h, out, 13), 12);
    expect_int("refusals", "next body", "slot", corvane_world_add_bolt(h, TOP, 25, 0), 1);

    /* Ledges get no slot: the registry does not grow. */
    expect_int("corvane_world_add_ledge", "three vertices", "result", corvane_world_add_ledge(h, LEDGE, 3, 0.6), 0);
    expect_int("corvane_world_add_ledge", "four vertices", "result", corvane_world_add_ledge(h, LEDGE_BESIDE, 4, 0.6), 0);
    expect_int("corvane_world_add_ledge", "laid on the first", "result", corvane_world_add_ledge(h, LEDGE, 4, 0.6), -1);
    expect_int("corvane_world_add_ledge", "next body", "slot", corvane_world_add_cam(h, TOP, 12, 0.5, DOWN), 2);

    /* Every device code gives a belayer, the unknown ones an atc. Each stands
     * on LEDGE (his axis 0.4 m either side of his centre, his radius 0.2 m):
     * one at the origin would stand through it and is refused. */
    static const double ON_LEDGE[3] = {0, 0.6, 0};
    expect_int("corvane_world_add_belayer", "through the ledge", "slot", corvane_world_add_belayer(h, ORIGIN, 70, 0, 1),
               -1);
    static const uint32_t codes[] = {0, 1, 4, 10, 11, 0xFFFFFFFFu};
    for (size_t k = 0; k < sizeof codes / sizeof codes[0]; ++k)
        expect_int("corvane_world_add_belayer", "device code", "slot",
                   corvane_world_add_belayer(h, ON_LEDGE, 70, codes[k], (int32_t)(k % 2)), 3 + (long)k);
    corvane_world_destroy(h);
}

int main(void) {
    test_handles_without_a_world();
    test_furnished_world();
    test_refusals_change_nothing();
    return report();
}
