/* A plain C host of what the world accepts: every argument of every export
 * at the edges of its range, the last value accepted and the first refused.
 * A refused call returns its sentinel and changes nothing: the read-outs, a
 * replay of the same steps and the next slot are those of a twin that never
 * saw the call. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "corvane.h"
#include "host_check.h"

#define DT (1.0 / 240.0)
#define REPLAY_STEPS 5
#define LINKS 4

static const double TOP[3] = {0, 10, 0};
static const double END[3] = {0, 9, 0};
/* Beside LEDGE: a rope of one 10 m link from TOP would reach down through
 * LEDGE, 4 m below it, and be refused whatever its numbers. */
static const double BESIDE_TOP[3] = {10, 10, 0};
static const double BESIDE_END[3] = {10, 9, 0};
static const double DOWN[3] = {0, -1, 0};
static const double LEDGE[4 * 3] = {-2, 6, -2, 2, 6, -2, 2, 6, 2, -2, 6, 2};
/* Ledges whose ranges are tried lie beside the furnished one: a mesh laid on
 * rock already there is refused whatever its numbers. */
static const double LEDGE_BESIDE[4 * 3] = {3, 6, -2, 7, 6, -2, 7, 6, 2, 3, 6, 2};

enum Argument {
    STEP_DT,
    ROPE_START,
    ROPE_END,
    ROPE_LENGTH,
    ROPE_MASS_PER_METER,
    ROPE_LINK_LENGTH,
    ROPE_STIFFNESS,
    ROPE_DAMPING,
    BOLT_POSITION,
    BOLT_STRENGTH,
    CAM_POSITION,
    CAM_STRENGTH,
    CAM_QUALITY,
    CAM_DIRECTION,
    CLIMBER_MASS,
    BELAYER_POSITION,
    BELAYER_MASS,
    LEDGE_VERTEX,
    LEDGE_FRICTION,
};

static const struct {
    enum Argument argument;
    const char *label;
    double lo, hi;
    int or_zero;
} RANGES[] = {
    {STEP_DT, "step dt", 1.0 / 480, 1, 0},
    {ROPE_START, "rope start x", -1e4, 1e4, 0},
    {ROPE_END, "rope end z", -1e4, 1e4, 0},
    {ROPE_LENGTH, "rope length_m", -1e5, 1e5, 0},
    {ROPE_MASS_PER_METER, "rope mass_per_meter", 1e-6, 1e6, 1},
    {ROPE_LINK_LENGTH, "rope link_length_m", 0.01, 10, 0},
    {ROPE_STIFFNESS, "rope stiffness", 0, 1e4, 0},
    {ROPE_DAMPING, "rope damping", 0, 1e4, 0},
    {BOLT_POSITION, "bolt position y", -1e4, 1e4, 0},
    {BOLT_STRENGTH, "bolt mbs_kn", -1e9, 1e9, 0},
    {CAM_POSITION, "cam position z", -1e4, 1e4, 0},
    {CAM_STRENGTH, "cam mbs_kn", -1e9, 1e9, 0},
    {CAM_QUALITY, "cam placement_quality", -1e6, 1e6, 0},
    {CAM_DIRECTION, "cam pull-out direction x", -1e4, 1e4, 0},
    {CLIMBER_MASS, "climber mass_kg", 1e-6, 1e6, 1},
    {BELAYER_POSITION, "belayer position x", -1e4, 1e4, 0},
    {BELAYER_MASS, "belayer mass_kg", 1e-6, 1e6, 1},
    {LEDGE_VERTEX, "ledge vertex y", -1e4, 1e4, 0},
    {LEDGE_FRICTION, "ledge friction", 0, 100, 0},
};

/* The call with `v` in place of the argument, every other argument ordinary:
 * its result. */
static int32_t call(enum Argument a, corvane_world *h, double v) {
    double p[3] = {0, 10, 0};
    double ledge[4 * 3];
    switch (a) {
    case STEP_DT:
        return corvane_world_step(h, v);
    case ROPE_START:
        p[0] = v;
        return corvane_world_add_rope(h, p, END, 1, 0.065, 0.25, 50, 5);
    case ROPE_END:
        p[1] = 9;
        p[2] = v;
        return corvane_world_add_rope(h, TOP, p, 1, 0.065, 0.25, 50, 5);
    case ROPE_LENGTH: {
        /* 10,000 links of 10 m laid over 34.6 km: the longest rope that fits. */
        const double from[3] = {-1e4, -1e4, -1e4}, to[3] = {1e4, 1e4, 1e4};
        return corvane_world_add_rope(h, from, to, v, 0.065, 10, 50, 5);
    }
    case ROPE_MASS_PER_METER:
        return corvane_world_add_rope(h, TOP, END, 1, v, 0.25, 50, 5);
    case ROPE_LINK_LENGTH:
        return corvane_world_add_rope(h, BESIDE_TOP, BESIDE_END, 1, 0.065, v, 50, 5);
    case ROPE_STIFFNESS:
        return corvane_world_add_rope(h, TOP, END, 1, 0.065, 0.25, v, 5);
    case ROPE_DAMPING:
        return corvane_world_add_rope(h, TOP, END, 1, 0.065, 0.25, 50, v);
    case BOLT_POSITION:
        p[1] = v;
        return corvane_world_add_bolt(h, p, 25, 0);
    case BOLT_STRENGTH:
        return corvane_world_add_bolt(h, TOP, v, 0);
    case CAM_POSITION:
        p[2] = v;
        return corvane_world_add_cam(h, p, 12, 0.5, DOWN);
    case CAM_STRENGTH:
        return corvane_world_add_cam(h, TOP, v, 0.5, DOWN);
    case CAM_QUALITY:
        return corvane_world_add_cam(h, TOP, 12, v, DOWN);
    case CAM_DIRECTION:
        p[0] = v;
        p[1] = -1;
        return corvane_world_add_cam(h, TOP, 12, 0.5, p);
    case CLIMBER_MASS:
        return corvane_world_add_climber(h, 0, v);
    case BELAYER_POSITION:
        p[0] = v;
        p[1] = 0;
        return corvane_world_add_belayer(h, p, 70, 1, 1);
    case BELAYER_MASS:
        return corvane_world_add_belayer(h, TOP, v, 1, 0);
    case LEDGE_VERTEX:
        memcpy(ledge, LEDGE_BESIDE, sizeof ledge);
        ledge[10] = v;
        return corvane_world_add_ledge(h, ledge, 4, 0.6);
    case LEDGE_FRICTION:
        return corvane_world_add_ledge(h, LEDGE_BESIDE, 4, v);
    }
    return -2;
}

/* A rope of four links (slot 0), a climber under it (slot 1), a bolt (slot 2)
 * clipped to link 2, a ledge below, one step taken. */
static corvane_world *furnished(void) {
    corvane_world *h = corvane_world_create(9.81);
    const double bolt[3] = {0.02, 9.5, 0};
    corvane_world_add_rope(h, TOP, END, 1, 0.065, 0.25, 50, 5);
    corvane_world_add_climber(h, 0, 80);
    corvane_world_add_bolt(h, bolt, 25, 0);
    corvane_world_clip_rope(h, 2, 2);
    corvane_world_add_ledge(h, LEDGE, 4, 0.6);
    corvane_world_step(h, DT);
    return h;
}

/* Every read-out, in one array. */
#define READ_OUTS (3 * LINKS + 3 + 1 + 3)
static void read_outs(corvane_world *h, double *out) {
    corvane_world_get_rope_positions(h, out, 3 * LINKS);
    corvane_world_get_climber_position(h, out + 3 * LINKS);
    out[3 * LINKS + 3] = corvane_world_get_anchor_force(h);
    for (int k = 0; k < 3; ++k) out[3 * LINKS + 4 + k] = corvane_world_get_force_at_gear(h, k);
}

static int same_read_outs(corvane_world *a, corvane_world *b) {
    double x[READ_OUTS], y[READ_OUTS];
    read_outs(a, x);
    read_outs(b, y);
    return memcmp(x, y, sizeof x) == 0;
}

static void expect_accepted(enum Argument a, const char *label, double v) {
    corvane_world *h = furnished();
    if (a == STEP_DT) {
        corvane_world *twin = furnished();
        expect_int(label, "accepted", "result", call(a, h, v), 0);
        expect_int(label, "accepted", "the world stepped", same_read_outs(h, twin), 0);
        corvane_world_destroy(twin);
    } else {
        expect_int(label, "accepted", "slot or result at least 0", call(a, h, v) >= 0, 1);
    }
    corvane_world_step(h, DT);
    double out[READ_OUTS];
    read_outs(h, out);
    int finite = 1;
    for (int k = 0; k < READ_OUTS; ++k) finite = finite && isfinite(out[k]);
    expect_int(label, "accepted", "read-outs finite after a step", finite, 1);
    corvane_world_destroy(h);
}

static void expect_refused(enum Argument a, const char *label, double v) {
    corvane_world *h = furnished(), *twin = furnished();
    const int32_t result = call(a, h, v);
    expect_int(label, "refused", "result", result, -1);
    expect_int(label, "refused", "read-outs unchanged", same_read_outs(h, twin), 1);
    for (int k = 0; k < REPLAY_STEPS; ++k) {
        corvane_world_step(h, DT);
        corvane_world_step(twin, DT);
    }
    expect_int(label, "refused", "replay identical", same_read_outs(h, twin), 1);
    expect_int(label, "refused", "next slot", corvane_world_add_bolt(h, TOP, 25, 0), 3);
    corvane_world_destroy(h);
    corvane_world_destroy(twin);
}

static void test_every_argument_at_its_edges(void) {
    for (size_t k = 0; k < sizeof RANGES / sizeof RANGES[0]; ++k) {
        const double lo = RANGES[k].lo, hi = RANGES[k].hi;
        expect_accepted(RANGES[k].argument, RANGES[k].label, lo);
        expect_accepted(RANGES[k].argument, RANGES[k].label, hi);
        expect_refused(RANGES[k].argument, RANGES[k].label, nextafter(lo, -INFINITY));
        expect_refused(RANGES[k].argument, RANGES[k].label, nextafter(hi, INFINITY));
        expect_refused(RANGES[k].argument, RANGES[k].label, NAN);
        if (RANGES[k].or_zero) {
            expect_accepted(RANGES[k].argument, RANGES[k].label, 0.0);
            expect_accepted(RANGES[k].argument, RANGES[k].label, -0.0);
            expect_refused(RANGES[k].argument, RANGES[k].label, 5e-324);
            expect_refused(RANGES[k].argument, RANGES[k].label, -5e-324);
        } else if (lo > 0) {
            /* A range that does not reach down to 0 refuses it, of either sign. */
            expect_refused(RANGES[k].argument, RANGES[k].label, 0.0);
            expect_refused(RANGES[k].argument, RANGES[k].label, -0.0);
        }
    }
}

/* A gravity outside its range gives no world: NULL, every world function's
 * sentinel. */
static void test_gravity(void) {
    const double accepted[] = {-1000, 1000, 0, 9.81};
    const double refused[] = {nextafter(-1000, -INFINITY), nextafter(1000, INFINITY), NAN, INFINITY, -INFINITY, 1e30};
    for (size_t k = 0; k < sizeof accepted / sizeof accepted[0]; ++k) {
        corvane_world *h = corvane_world_create(accepted[k]);
        expect_int("corvane_world_create", "accepted gravity", "a world", h != NULL, 1);
        corvane_world_destroy(h);
    }
    for (size_t k = 0; k < sizeof refused / sizeof refused[0]; ++k)
        expect_int("corvane_world_create", "refused gravity", "NULL", corvane_world_create(refused[k]) == NULL, 1);
}

int main(void) {
    test_gravity();
    test_every_argument_at_its_edges();
    return report();
}
