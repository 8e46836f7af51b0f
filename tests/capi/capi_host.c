/* A plain C host of libcorvane: calls every formula export through the public
 * header from C, as a native caller would, and checks each against values worked out
 * by hand from the closed forms. Output pointers are tried in every
 * combination of present and NULL. The world's exports have a host of their
 * own, capi_world_host.c. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "corvane.h"
#include "host_check.h"

/* Relative tolerance for values computed from the closed forms by hand. */
#define TIGHT 1e-12
/* What an output holds when the call was not meant to write it. */
#define MARK (-4242.5)
/* Integer counterpart of MARK, for the int32_t outputs that a call was not meant to write. */
#define IMARK (-4242)
/* The largest uint32_t code, used below to show that a code far past an export's table still falls
   back to that export's default. */
#define HUGE_CODE 0xFFFFFFFFu
/* 80 kg times 9.81 m/s^2 is 784.8 N, that is 0.7848 kN; the worked values below are built from it. */
#define W80 0.7848 /* weight of 80 kg, kN */

/* ---- exports that write through pointers: every subset of outputs ---- */

enum { MAX_D = 3, MAX_I = 2 };

/* The outputs handed to one export, in that export's parameter order; a NULL slot asks the export
   to skip that output. */
typedef struct {
    double *d[MAX_D];
    int32_t *i[MAX_I];
} Outs;

/* Runs one export with its arguments and the given outputs; returns the
 * export's own return value (0 for those that return nothing). */
typedef double (*Call)(const void *args, Outs outs);

/* The expected result of a call: nd double outputs, then ni int outputs, then the return value.
   tol applies to the return and to the doubles; the ints are compared exactly. */
typedef struct {
    int nd, ni;
    double d[MAX_D];
    int32_t i[MAX_I];
    double ret;
    double tol;
} Want;

/* Runs the call once for every subset of its outputs. Bits 0 to nd-1 of mask pick double outputs
   and the next ni bits pick int outputs. With PAIR, n is 2, so masks 0 to 3 run; mask 2 passes
   only d[1]. An output left NULL must still hold its mark afterwards. */
static void expect_outputs(const char *fn, const char *label, Call call, const void *args, Want want) {
    /* At most MAX_D + MAX_I = 5 outputs, so at most 32 masks. */
    const int n = want.nd + want.ni;
    for (int mask = 0; mask < (1 << n); ++mask) {
        /* Filled afresh for each mask, so a value written under an earlier mask cannot pass as
           this mask's. */
        double d[MAX_D] = {MARK, MARK, MARK};
        int32_t i[MAX_I] = {IMARK, IMARK};
        Outs outs = {{NULL, NULL, NULL}, {NULL, NULL}};
        for (int k = 0; k < want.nd; ++k)
            if (mask & (1 << k)) outs.d[k] = &d[k];
        for (int k = 0; k < want.ni; ++k)
            if (mask & (1 << (want.nd + k))) outs.i[k] = &i[k];
        /* The return is checked under every mask, so it must not depend on which outputs were
           asked for. */
        const double ret = call(args, outs);
        /* Big enough for "double output %d (mask %d)" with one-digit k and a mask below 32;
           snprintf truncates anything longer. */
        char what[48];
        snprintf(what, sizeof what, "return (outputs mask %d)", mask);
        expect(fn, label, what, ret, want.ret, want.tol);
        for (int k = 0; k < want.nd; ++k) {
            snprintf(what, sizeof what, "double output %d (mask %d)", k, mask);
            /* Exact comparison with MARK: an unrequested double output must come back as it was. */
            if (outs.d[k]) expect(fn, label, what, d[k], want.d[k], want.tol);
            else expect(fn, label, what, d[k], MARK, 0.0);
        }
        for (int k = 0; k < want.ni; ++k) {
            snprintf(what, sizeof what, "int output %d (mask %d)", k, mask);
            /* An unrequested int output must still hold IMARK. */
            expect_int(fn, label, what, i[k], outs.i[k] ? want.i[k] : IMARK);
        }
    }
}

/* Two double outputs, no int outputs, an expected return of 0.0 and TIGHT tolerance. Used for
   exports that return nothing, whose call_ wrappers return 0.0. */
#define PAIR(a, b) {2, 0, {(a), (b)}, {0}, 0.0, TIGHT}

/* ---- scalar formulas ---- */

static void test_abi(void) { expect_int("corvane_abi_version", "", "version", corvane_abi_version(), 3); }

/* Fall over rope out, cut at 2, with a negative fall taken as 0. Any rope out of 0 or less, -0.0
   included, gives -1, and NaN in either argument gives NaN. */
static void test_fall_factor(void) {
    static const struct {
        const char *label;
        double fall, rope, want;
    } cases[] = {
        {"quarter", 1.0, 4.0, 0.25},
        {"cut at 2", 5.0, 2.0, 2.0},
        {"infinite fall", INFINITY, 1.0, 2.0},
        {"negative fall is 0", -1.0, 1.0, 0.0},
        {"no rope out", 1.0, 0.0, -1.0},
        {"negative zero rope", 1.0, -0.0, -1.0},
        {"negative rope", 1.0, -3.0, -1.0},
        {"NaN rope", 1.0, NAN, NAN},
        {"NaN fall", NAN, 2.0, NAN},
    };
    /* Tolerance 0.0: each wanted value here is an exact quotient or a constant. */
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_compute_fall_factor", cases[k].label, "factor",
               corvane_compute_fall_factor(cases[k].fall, cases[k].rope), cases[k].want, 0.0);
}

/* Worked case, room temperature: 2 * 0.7848 * 1 * 20 = 31.392; adding 0.7848^2 = 0.61591104 gives
   32.00791104, whose square root is about 5.657553; adding W gives 6.442353. Stiffness 22 at
   freezing stands for a factor of 1.1, wet multiplies by 1.12, and friction 0.3 scales by 0.7. */
static void test_impact_force(void) {
    /* (sqrt(2 W ff k + W^2) + W) (1 - mu) with W = 0.7848 kN, the stiffness
     * scaled by the temperature factor first. */
    static const struct {
        const char *label;
        double mass, ff, k, mu;
        /* Any non-zero value is wet, as the -7 case shows. */
        int32_t wet;
        double temp, want;
    } cases[] = {
        {"room temperature", 80, 1, 20, 0, 0, 20, 6.442353450034741},
        {"freezing: stiffness 22", 80, 1, 20, 0, 0, 0, 6.713299897950577},
        {"NaN temperature: factor 1.7", 80, 1, 20, 0, 0, NAN, 8.132065548488091},
        {"deep cold: factor 1.7", 80, 1, 20, 0, 0, -45, 8.132065548488091},
        {"hot: factor 0.94", 80, 1, 20, 0, 0, 55, 6.273369125008812},
        {"wet", 80, 1, 20, 0, 1, 20, 6.442353450034741 * 1.12},
        {"any non-zero flag is wet", 80, 1, 20, 0, -7, 20, 6.442353450034741 * 1.12},
        {"friction 0.3", 80, 1, 20, 0.3, 0, 20, 4.509647415024318},
        {"friction cut at 0.9", 80, 1, 20, 0.95, 0, 20, 0.6442353450034739},
        {"negative friction is 0", 80, 1, 20, -2, 0, 20, 6.442353450034741},
        {"fall factor cut at 2", 80, 3, 20, 0, 0, 20, 8.747206108708598},
        {"no fall: twice the weight", 80, 0, 20, 0, 0, 20, 2 * W80},
        {"negative stiffness is 0", 80, 1, -20, 0, 0, 20, 2 * W80},
        {"NaN stiffness is 0", 80, 1, NAN, 0, 0, 20, 2 * W80},
        {"NaN mass", NAN, 1, 20, 0, 0, 20, NAN},
    };
    /* TIGHT, because sqrt and the temperature factors do not come out exactly. */
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_compute_impact_force", cases[k].label, "force",
               corvane_compute_impact_force(cases[k].mass, cases[k].ff, cases[k].k, cases[k].mu, cases[k].wet,
                                            cases[k].temp),
               cases[k].want, TIGHT);
}

/* The elongation is pct% of the length at the 80 kg test mass, in proportion to the load: 8% of 50
   is 4.0, and 160 kg gives 8.0. A negative or NaN load counts as 0, but a NaN length passes
   through. */
static void test_static_elongation(void) {
    static const struct {
        const char *label;
        double pct, load, length, want;
    } cases[] = {
        {"test mass", 8, 80, 50, 4.0},
        {"twice the test mass", 8, 160, 50, 8.0},
        {"negative load is 0", 8, -10, 50, 0.0},
        {"NaN load is 0", 8, NAN, 50, 0.0},
        {"NaN length", 8, 80, NAN, NAN},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_static_elongation", cases[k].label, "elongation",
               corvane_static_elongation(cases[k].pct, cases[k].load, cases[k].length), cases[k].want, TIGHT);
}

/* Mass times 9.81 times (1 + friction), in kN, with friction cut to [0, 2]: 0.3 gives 1.3 W, 5
   gives 3 W, and -1 gives W alone. NaN friction is not clamped away. */
static void test_rappel_load(void) {
    static const struct {
        const char *label;
        double mass, friction, want;
    } cases[] = {
        {"friction 0.3", 80, 0.3, 1.3 * W80},
        {"friction cut at 2", 80, 5, 3 * W80},
        {"negative friction is 0", 80, -1, W80},
        {"NaN friction passes", 80, NAN, NAN},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_rappel_load", cases[k].label, "load",
               corvane_rappel_load(cases[k].mass, cases[k].friction), cases[k].want, TIGHT);
}

/* Worked case: a bowline with 20 mm cut to 13 gives 0.7 + 3.5 * 0.005 = 0.7175. Code 8 at 10 mm
   gives the clove hitch's 0.625 + 0.5 * 0.005 = 0.6275, so every code past 7 reads as a clove
   hitch here. */
static void test_knot_strength_factor(void) {
    /* table factor + (d - 9.5) * 0.005, d within [4, 13] */
    static const struct {
        const char *label;
        uint32_t knot;
        double diameter, want;
    } cases[] = {
        {"bowline at 9.5 mm", 2, 9.5, 0.7},
        {"bowline, 20 mm counts as 13", 2, 20, 0.7175},
        {"clove hitch at 4 mm", 3, 4, 0.5975},
        {"figure eight on a bight at 13 mm", 1, 13, 0.8075},
        {"alpine butterfly, 1 mm counts as 4", 7, 1, 0.6975},
        {"code 8 is a clove hitch", 8, 10, 0.6275},
        {"code 99 is a clove hitch", 99, 10, 0.6275},
        {"code 0xFFFFFFFF is a clove hitch", HUGE_CODE, 10, 0.6275},
        {"NaN diameter", 2, NAN, NAN},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_knot_strength_factor", cases[k].label, "factor",
               corvane_knot_strength_factor(cases[k].knot, cases[k].diameter), cases[k].want, TIGHT);
}

/* Code 0 at 9.5 mm gives 20 * 0.775 = 15.5. With six strands, 0.92^5 is about 0.659, so the 0.7
   floor holds. Strand counts of 1 or less, INT32_MIN included, count as 1. Unlike
   corvane_knot_strength_factor, codes past the table here read as an overhand on a bight: 0.675 +
   0.0025 at 10 mm. */
static void test_cord_anchor_strength(void) {
    /* max(0.92^(n-1), 0.7) * strength * factor * n */
    static const struct {
        const char *label;
        double mbs;
        uint32_t knot;
        int32_t strands;
        double diameter, want;
    } cases[] = {
        {"one strand", 20, 0, 1, 9.5, 15.5},
        {"two strands", 20, 0, 2, 9.5, 0.92 * 15.5 * 2},
        {"six strands: efficiency 0.7", 20, 0, 6, 9.5, 0.7 * 15.5 * 6},
        {"zero strands count as 1", 20, 0, 0, 9.5, 15.5},
        {"negative strands count as 1", 20, 0, -3, 9.5, 15.5},
        {"most negative strands count as 1", 20, 0, INT32_MIN, 9.5, 15.5},
        {"code 99 is an overhand on a bight", 20, 99, 1, 10, 20 * 0.6775},
        {"code 8 is an overhand on a bight", 20, 8, 1, 10, 20 * 0.6775},
        {"code 0xFFFFFFFF is an overhand on a bight", 20, HUGE_CODE, 1, 10, 20 * 0.6775},
        {"negative strength is 0", -20, 0, 2, 9.5, 0.0},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_cord_anchor_strength", cases[k].label, "strength",
               corvane_cord_anchor_strength(cases[k].mbs, cases[k].knot, cases[k].strands, cases[k].diameter),
               cases[k].want, TIGHT);
}

/* Only the fallbacks are pinned by their labels: device codes 11 and HUGE_CODE give the atc value,
   both flags read any non-zero as set, and masses below 1 kg count as 1. */
static void test_dynamic_belay_reduction(void) {
    static const struct {
        const char *label;
        double climber, belayer;
        uint32_t device;
        int32_t standing, soft;
        double want;
    } cases[] = {
        {"atc, standing", 80, 60, 0, 1, 0, 0.8644000809810235},
        {"grigri, standing", 80, 60, 1, 1, 0, 0.9204278896252547},
        {"atc, seated, soft catch", 80, 60, 0, 0, 1, 0.858969222382269},
        {"flags are any non-zero", 80, 60, 0, -1, 0, 0.8644000809810235},
        {"munter, heavy climber, soft catch", 200, 40, 10, 1, 1, 0.8988882021697693},
        {"masses below 1 kg count as 1", 0.2, 0.5, 0, 1, 0, 0.8689073598491384},
        {"code 11 is an atc", 80, 60, 11, 1, 0, 0.8644000809810235},
        {"code 0xFFFFFFFF is an atc", 80, 60, HUGE_CODE, 1, 0, 0.8644000809810235},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_dynamic_belay_reduction", cases[k].label, "factor",
               corvane_dynamic_belay_reduction(cases[k].climber, cases[k].belayer, cases[k].device, cases[k].standing,
                                               cases[k].soft),
               cases[k].want, TIGHT);
}

/* The increment is clamped to [0, 1]: a huge product gives 1.0, and zero duration, negative speed
   or a NaN force gives 0.0. Codes 5 and HUGE_CODE read as granite. */
static void test_abrasion_increment(void) {
    /* force^1.3 * rock factor * duration * speed, within [0, 1] */
    static const struct {
        const char *label;
        uint32_t rock;
        double force, duration, speed, want;
    } cases[] = {
        {"granite", 0, 2, 1, 1, 0.004813774656178622},
        {"limestone", 1, 3, 2, 1, 0.009593685275179774},
        {"code 5 is granite", 5, 2, 1, 1, 0.004813774656178622},
        {"code 0xFFFFFFFF is granite", HUGE_CODE, 2, 1, 1, 0.004813774656178622},
        {"no duration", 2, 2, 0, 1, 0.0},
        {"negative speed is 0", 2, 2, 1, -1, 0.0},
        {"cut at 1", 2, 1000, 100, 100, 1.0},
        {"NaN force is 0", 2, NAN, 1, 1, 0.0},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect("corvane_abrasion_increment", cases[k].label, "increment",
               corvane_abrasion_increment(cases[k].rock, cases[k].force, cases[k].duration, cases[k].speed),
               cases[k].want, TIGHT);
}

/* ---- force curve ---- */

static void test_force_curve(void) {
    /* Also used as the label in the FAIL line for the step-limit cases. */
    static const char *fn = "corvane_compute_force_curve";
    enum { BIG = 10000 };
    /* One element past BIG, so a write past the count could be seen. It is static to keep about 80
       KB off the stack. */
    static double buf[BIG + 1];

    /* Nowhere to write: nothing is written and 0 comes back. */
    buf[0] = MARK;
    /* A NULL buffer, a zero length and a negative length each return 0; after the negative-length
       call, buf[0] must still hold its mark. */
    expect_int(fn, "NULL out", "count", corvane_compute_force_curve(80, 4, 10, 20, 0, 0.1, NULL, 100), 0);
    expect_int(fn, "zero length", "count", corvane_compute_force_curve(80, 4, 10, 20, 0, 0.1, buf, 0), 0);
    expect_int(fn, "negative length", "count", corvane_compute_force_curve(80, 4, 10, 20, 0, 0.1, buf, -5), 0);
    expect(fn, "negative length", "untouched buffer", buf[0], MARK, 0.0);

    /* A longer curve is cut at out_len, and nothing past it is written. */
    for (int k = 0; k <= 100; ++k) buf[k] = MARK;
    /* The catch runs longer than 100 samples, so the count is cut to out_len, and buf[100] must
       keep MARK. */
    expect_int(fn, "cut at 100", "count", corvane_compute_force_curve(80, 4, 10, 20, 0, 0.1, buf, 100), 100);
    /* The curve starts at zero force. */
    expect(fn, "cut at 100", "first sample", buf[0], 0.0, 0.0);
    /* Only that the last allowed sample was written; its value is not pinned. */
    expect_int(fn, "cut at 100", "last sample written", buf[99] != MARK, 1);
    expect(fn, "cut at 100", "past the end", buf[100], MARK, 0.0);

    /* Undamped, the peak is the closed-form impact force (4.414223 kN for
     * 4 m on 10 m of rope), and the catch ends with the climber rebounding. */
    static const struct {
        const char *label;
        double damping, peak, tol;
        int32_t samples;
    } catches[] = {
        {"undamped", 0.0, 4.414222962400498, 1e-5, 7157},
        {"damping 0.1", 0.1, 3.8422, 1e-4, 7413},
    };
    for (size_t c = 0; c < sizeof catches / sizeof catches[0]; ++c) {
        /* Arguments are mass 80, fall 4, rope 10, stiffness 20, the damping under test and a 0.1
           ms step. The sample counts are pinned exactly, so any change to how the catch is
           integrated shows here. */
        const int32_t n = corvane_compute_force_curve(80, 4, 10, 20, catches[c].damping, 0.1, buf, BIG);
        expect_int(fn, catches[c].label, "samples", n, catches[c].samples);
        double peak = 0.0;
        for (int32_t k = 0; k < n; ++k) peak = fmax(peak, buf[k]);
        /* Looser than TIGHT: the peak of the sampled curve only nears the closed form. */
        expect(fn, catches[c].label, "peak", peak, catches[c].peak, catches[c].tol);
    }

    /* A rope that never pulls runs to the step limit: ceil(3 s / dt), at
     * least 3000, at most 3,000,000 with a bad step taken as 1 us. */
    static const struct {
        const char *label;
        double timestep_ms;
        int32_t samples;
    } limits[] = {
        {"1 ms", 1.0, 3000},
        {"10 ms still 3000", 10.0, 3000},
        {"0.01 ms", 0.01, 300000},
        {"0 ms is 1 us", 0.0, 3000000},
        {"NaN ms is 1 us", NAN, 3000000},
    };
    /* One more than the largest count, so the buffer never cuts the run and the count shows the
       step limit itself. */
    const int32_t room = 3000001;
    /* About 24 MB, so it goes on the heap. */
    double *big = malloc(sizeof(double) * (size_t)room);
    if (!big) {
        /* A missing buffer counts as one failure, and the step-limit cases are skipped. */
        ++failed;
        printf("FAIL %s: no memory for the step-limit cases\n", fn);
        return;
    }
    for (size_t c = 0; c < sizeof limits / sizeof limits[0]; ++c)
        expect_int(fn, limits[c].label, "samples",
                   corvane_compute_force_curve(80, 4, 10, 0, 0, limits[c].timestep_ms, big, room),
                   limits[c].samples);
    free(big);
}

/* ---- exports with output pointers ---- */

typedef struct {
    uint32_t system;
    double load, friction;
} HaulArgs;
/* d[0] receives the mechanical advantage and d[1] the effort. */
static double call_haul(const void *a, Outs o) {
    const HaulArgs *x = a;
    corvane_haul_forces(x->system, x->load, x->friction, o.d[0], o.d[1]);
    return 0.0;
}

/* Worked cases: 3 * 0.88^2 = 2.3232, so 3:1 has two lossy stages; 5 * 0.9^3 = 3.645 and 6 * 0.9^3
   = 4.374 have three. Every case hauls 100 kg, hence 981 N. */
static void test_haul_forces(void) {
    /* actual = ratio * (1 - f)^stages, at least 1; effort = 981 N / actual */
    static const struct {
        const char *label;
        HaulArgs args;
        double ma;
    } cases[] = {
        {"3:1 with screw-gates", {0, 100, 0.12}, 2.3232},
        {"5:1", {1, 100, 0.1}, 3.6450000000000005},
        {"6:1", {2, 100, 0.1}, 4.3740000000000006},
        {"piggyback, friction cut at 0.5: floored at 1", {3, 100, 0.6}, 1.0},
        {"code 4 is 3:1", {4, 100, 0.1}, 2.43},
        {"code 0xFFFFFFFF is 3:1", {HUGE_CODE, 100, 0.1}, 2.43},
        {"NaN friction: floored at 1", {0, 100, NAN}, 1.0},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect_outputs("corvane_haul_forces", cases[k].label, call_haul, &cases[k].args,
                       (Want)PAIR(cases[k].ma, 981.0 / cases[k].ma));
}

typedef struct {
    double load, angle;
    int32_t limiter; /* quad only; -1 selects the sliding X */
} TwoBoltArgs;
/* A negative limiter routes to the sliding X; otherwise it is the quad's flag. */
static double call_two_bolt(const void *a, Outs o) {
    const TwoBoltArgs *x = a;
    if (x->limiter < 0) corvane_sliding_x_distribution(x->load, x->angle, o.d[0], o.d[1]);
    else corvane_quad_distribution(x->load, x->angle, x->limiter, o.d[0], o.d[1]);
    return 0.0;
}

/* Worked cases: at 60 degrees, 10 / (2 cos 30) = 10 / sqrt(3); at 120 degrees, 10 / (2 * 0.5) =
   10. Angles are cut to [0, 170], a negative or NaN angle counts as 0, and a quad with a limiter
   is cut at 60. */
static void test_two_bolt_distributions(void) {
    /* each bolt: load / (2 cos(theta / 2)) */
    const double pi = acos(-1.0);
    const double at60 = 10.0 / sqrt(3.0);
    const double at170 = 10.0 / (2.0 * cos(85.0 * pi / 180.0));
    /* Not static, unlike the other tables, because at60 and at170 are computed at run time and a
       static initializer in C needs constants. */
    const struct {
        const char *label;
        TwoBoltArgs args;
        double each;
    } cases[] = {
        {"sliding X, legs together", {10, 0, -1}, 5.0},
        {"sliding X at 60", {10, 60, -1}, at60},
        {"sliding X at 120", {10, 120, -1}, 10.0},
        {"sliding X cut at 170", {10, 175, -1}, at170},
        {"sliding X, negative angle is 0", {10, -30, -1}, 5.0},
        {"sliding X, NaN angle is 0", {10, NAN, -1}, 5.0},
        {"quad with limiter cut at 60", {10, 120, 1}, at60},
        {"quad, any non-zero limiter", {10, 120, 7}, at60},
        {"quad without limiter", {10, 120, 0}, 10.0},
        {"quad without limiter cut at 170", {10, 179, 0}, at170},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect_outputs(cases[k].args.limiter < 0 ? "corvane_sliding_x_distribution" : "corvane_quad_distribution",
                       cases[k].label, call_two_bolt, &cases[k].args, (Want)PAIR(cases[k].each, cases[k].each));
}

typedef struct {
    double ka, kb, mass, ff, friction;
    int32_t active;
} StrandArgs;
/* The twin export takes friction and no active strand. */
static double call_twin(const void *a, Outs o) {
    const StrandArgs *x = a;
    corvane_twin_rope_forces(x->ka, x->kb, x->mass, x->ff, x->friction, o.d[0], o.d[1]);
    return 0.0;
}
/* The half-rope export takes the active strand and no friction. */
static double call_half(const void *a, Outs o) {
    const StrandArgs *x = a;
    corvane_half_rope_forces(x->ka, x->kb, x->mass, x->ff, x->active, o.d[0], o.d[1]);
    return 0.0;
}

/* Worked case: at 3 : 1 stiffness the total 8.747206 is split 0.75 and 0.25, giving 6.560405 and
   2.186802. A fall factor of 5 is cut to 2, and the 12.017961 total is halved. */
static void test_rope_pairs(void) {
    /* Twins act as one rope of the summed stiffness: 8.747206108708598 kN for
     * 40 kN at factor 1, 12.017961222024726 at factor 2. */
    static const struct {
        const char *label;
        StrandArgs args;
        double a, b;
    } twins[] = {
        {"equal strands", {20, 20, 80, 1, 0, 0}, 8.747206108708598 / 2, 8.747206108708598 / 2},
        {"3 : 1 stiffness", {30, 10, 80, 1, 0, 0}, 6.560404581531449, 2.1868015271771495},
        {"friction pulls towards even", {30, 10, 80, 1, 0.5, 0}, 5.32208689076138, 2.6096663448886823},
        {"fall factor cut at 2", {20, 20, 80, 5, 0, 0}, 6.008980611012363, 6.008980611012363},
        {"negative stiffness is 0", {40, -10, 80, 1, 0, 0}, 8.747206108708598, 0.0},
    };
    for (size_t k = 0; k < sizeof twins / sizeof twins[0]; ++k)
        expect_outputs("corvane_twin_rope_forces", twins[k].label, call_twin, &twins[k].args,
                       (Want)PAIR(twins[k].a, twins[k].b));

    /* Single-rope impact forces at stiffness 20 and 25 (the first matches the room-temperature
       case above). The inactive strand is expected to carry 4% of the active strand's force. */
    const double a20 = 6.442353450034741, b25 = 7.09795381089357;
    static const struct {
        const char *label;
        int32_t active;
        int strand_b;
    } halves[] = {
        {"strand A", 0, 0}, {"strand B", 1, 1}, {"7 means strand A", 7, 0},
        {"-1 means strand A", -1, 0}, {"256 means strand A", 256, 0},
    };
    /* Only 1 selects strand B; 0, 7, -1 and 256 all mean strand A. */
    for (size_t k = 0; k < sizeof halves / sizeof halves[0]; ++k) {
        const StrandArgs args = {20, 25, 80, 1, 0, halves[k].active};
        const Want want = halves[k].strand_b ? (Want)PAIR(0.04 * b25, b25) : (Want)PAIR(a20, 0.04 * a20);
        expect_outputs("corvane_half_rope_forces", halves[k].label, call_half, &args, want);
    }
}

typedef struct {
    double route, climber;
    uint32_t style;
    int32_t attempts;
} ProbabilityArgs;
static double call_probability(const void *a, Outs o) {
    const ProbabilityArgs *x = a;
    corvane_fall_probability(x->route, x->climber, x->style, x->attempts, o.d[0], o.d[1]);
    return 0.0;
}

/* Worked cases: at grade, x = 0 gives 0.5, and four attempts give 2 falls. One grade below, x = -3
   gives 1 / (1 + e^3), about 0.0474. Two grades below, x = -6 gives about 0.0025, raised to the
   0.01 floor. One grade above, x = 3 gives about 0.953, cut to 0.95. */
static void test_fall_probability(void) {
    /* 1 / (1 + e^-x), x = 3 (route - climber) + style offset, within [0.01, 0.95] */
    static const struct {
        const char *label;
        ProbabilityArgs args;
        double p, falls;
    } cases[] = {
        {"sport at grade", {10, 10, 0, 4}, 0.5, 2.0},
        {"trad", {10, 10, 1, 2}, 0.32739298293223956, 2 * 0.32739298293223956},
        {"boulder", {10, 10, 2, 1}, 0.6456563062257954, 0.6456563062257954},
        {"one grade below", {9, 10, 0, 10}, 0.04742587317756678, 0.4742587317756678},
        {"two grades below: floor", {8, 10, 0, 3}, 0.01, 0.03},
        {"one grade above: cap", {11, 10, 0, 1}, 0.95, 0.95},
        {"code 3 is sport", {10, 10, 3, 4}, 0.5, 2.0},
        {"code 0xFFFFFFFF is sport", {10, 10, HUGE_CODE, 4}, 0.5, 2.0},
        {"no attempts", {10, 10, 0, 0}, 0.5, 0.0},
        {"negative attempts count as 0", {10, 10, 0, -3}, 0.5, 0.0},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect_outputs("corvane_fall_probability", cases[k].label, call_probability, &cases[k].args,
                       (Want)PAIR(cases[k].p, cases[k].falls));
}

typedef struct {
    double score, increment, sheath;
} SheathArgs;
/* The score comes back as the return value; o.i[0] receives the state and o.i[1] the retire flag. */
static double call_sheath(const void *a, Outs o) {
    const SheathArgs *x = a;
    return corvane_accumulate_sheath_wear(x->score, x->increment, x->sheath, o.i[0], o.i[1]);
}

/* The increment scales by 37 over the sheath: 20 gives 1.85-fold. A sheath of 60 scales as 55, so
   thickness counts at most 55. The cases pin the states as 0 at a score of 0.01, 1 at 0.05, 2 at
   0.5 and 3 from 0.85, where retiring begins. A NaN score becomes 1.0. */
static void test_sheath_wear(void) {
    static const struct {
        const char *label;
        SheathArgs args;
        double score;
        int32_t state, retire;
    } cases[] = {
        {"reference sheath", {0, 0.1, 37}, 0.1, 1, 0},
        {"thin sheath wears 1.85-fold", {0, 0.1, 20}, 0.185, 1, 0},
        {"thick sheath wears 37/55-fold", {0, 0.1, 60}, 0.1 * 37.0 / 55.0, 1, 0},
        {"new", {0, 0.01, 37}, 0.01, 0, 0},
        {"0.05 is good", {0.05, 0, 37}, 0.05, 1, 0},
        {"worn", {0.5, 0, 37}, 0.5, 2, 0},
        {"crossing into critical", {0.84, 0.02, 37}, 0.86, 3, 1},
        {"0.85 is critical", {0.85, 0, 37}, 0.85, 3, 1},
        {"score cut at 1", {0.9, 0.5, 37}, 1.0, 3, 1},
        {"score above 1 counts as 1", {3, 0, 37}, 1.0, 3, 1},
        {"negative increment is 0", {0.2, -0.5, 37}, 0.2, 1, 0},
        {"NaN score is critical", {NAN, 0.1, 37}, 1.0, 3, 1},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect_outputs("corvane_accumulate_sheath_wear", cases[k].label, call_sheath, &cases[k].args,
                       (Want){0, 2, {0}, {cases[k].state, cases[k].retire}, cases[k].score, TIGHT});
}

typedef struct {
    double p;
    int32_t attempts;
    double force;
    int32_t rated, taken;
} RiskArgs;
static double call_risk(const void *a, Outs o) {
    const RiskArgs *x = a;
    corvane_cumulative_risk(x->p, x->attempts, x->force, x->rated, x->taken, o.d[0], o.d[1], o.d[2], o.i[0]);
    return 0.0;
}

/* Worked case: E = 0.3 * 5 = 1.5 and the force out is E * F = 10.5. Life is (0 + 1.5) / 5, shown
   as 30%, and the series left is floor((5 - 1.5) / 1.5) = 2. With p = 0, E * F / 7 is 0, and the
   count is capped at INT32_MAX. Life stops at 100. */
static void test_cumulative_risk(void) {
    /* falls E = p n; life (T + E F/7) / N; series floor((N - T - E F/7) / (E F/7)) */
    static const struct {
        const char *label;
        RiskArgs args;
        double falls, force, life;
        int32_t remaining;
    } cases[] = {
        {"five attempts", {0.3, 5, 7, 5, 0}, 1.5, 10.5, 30, 2},
        {"falls already taken", {0.3, 5, 7, 5, 2}, 1.5, 10.5, 70, 1},
        {"rope used up", {0.5, 10, 7, 5, 3}, 5, 35, 100, 0},
        {"no risk: capped at INT32_MAX", {0, 5, 7, 5, 0}, 0, 0, 0, 2147483647},
        {"negative attempts count as 0", {0.3, -5, 7, 5, 0}, 0, 0, 0, 2147483647},
        {"negative falls taken count as 0", {0.3, 5, 7, 5, -4}, 1.5, 10.5, 30, 2},
        {"rated 1", {0.5, 2, 7, 1, 0}, 1, 7, 100, 0},
        {"rated 0 counts as 1", {0.5, 2, 7, 0, 0}, 1, 7, 100, 0},
        {"negative rated counts as 1", {0.5, 2, 7, -9, 0}, 1, 7, 100, 0},
        {"probability cut at 1", {3, 2, 14, 10, 0}, 2, 28, 40, 1},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect_outputs("corvane_cumulative_risk", cases[k].label, call_risk, &cases[k].args,
                       (Want){3, 1, {cases[k].falls, cases[k].force, cases[k].life}, {cases[k].remaining}, 0.0,
                              TIGHT});
}

typedef struct {
    double stiffness;
    int32_t taken, rated;
} DegradeArgs;
/* d[0] receives the aged stiffness, d[1] the test-fall force, and o.i[0] the state. */
static double call_degrade(const void *a, Outs o) {
    const DegradeArgs *x = a;
    corvane_degrade_rope(x->stiffness, x->taken, x->rated, o.d[0], o.d[1], o.i[0]);
    return 0.0;
}

/* The 80 kg test fall at factor 1.772 on a rope of stiffness k. */
static double test_fall_kn(double k) { return sqrt(fmax(k, 0.0) * 2.7813312000000003 + 0.6159110400000001) + W80; }

/* The stiffness grows 20% in proportion over the rated falls and stops at rated: 4 of 5 gives 20 *
   1.16 = 23.2, and 5 gives 24. test_fall_kn is the impact formula at fall factor 1.772: 2 * 0.7848
   * 1.772 = 2.7813312 and 0.7848^2 = 0.61591104. A negative stiffness is left as it is. */
static void test_degrade_rope(void) {
    static const struct {
        const char *label;
        DegradeArgs args;
        double aged;
        int32_t state;
    } cases[] = {
        {"new rope", {20, 0, 5}, 20.0, 0},
        {"80 % of rated: late life", {20, 4, 5}, 23.200000000000003, 1},
        {"at rated: retired", {20, 5, 5}, 24.0, 2},
        {"past rated: stiffening stops", {20, 9, 5}, 24.0, 2},
        {"negative falls count as 0", {20, -3, 5}, 20.0, 0},
        {"rated 0 counts as 1", {20, 1, 0}, 24.0, 2},
        {"rated 1", {20, 0, 1}, 20.0, 0},
        {"negative rated counts as 1", {20, 1, INT32_MIN}, 24.0, 2},
        {"negative stiffness", {-10, 0, 5}, -10.0, 0},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        expect_outputs("corvane_degrade_rope", cases[k].label, call_degrade, &cases[k].args,
                       (Want){2, 1, {cases[k].aged, test_fall_kn(cases[k].aged)}, {cases[k].state}, 0.0, 0.0});
    /* A NaN stiffness ages to NaN; the test fall then sees no spring at all. */
    const DegradeArgs nan_rope = {NAN, 2, 5};
    /* fmax(NaN, 0.0) is 0.0 in C, so the expected force is sqrt(W^2) + W = 2 * W80. */
    expect_outputs("corvane_degrade_rope", "NaN stiffness", call_degrade, &nan_rope,
                   (Want){2, 1, {NAN, 2 * W80}, {0}, 0.0, 0.0});
}

/* The tests share no state, so their order does not matter; report()'s result is the exit status. */
int main(void) {
    test_abi();
    test_fall_factor();
    test_force_curve();
    test_impact_force();
    test_static_elongation();
    test_haul_forces();
    test_rappel_load();
    test_two_bolt_distributions();
    test_rope_pairs();
    test_knot_strength_factor();
    test_cord_anchor_strength();
    test_dynamic_belay_reduction();
    test_abrasion_increment();
    test_sheath_wear();
    test_fall_probability();
    test_cumulative_risk();
    test_degrade_rope();
    return report();
}
