/* Checks shared by the plain-C hosts of libcorvane: each failure prints one
 * line naming the function, the case and what differed; main reports the
 * counts. One host per executable, so the counters are per host. */
#ifndef CORVANE_HOST_CHECK_H
#define CORVANE_HOST_CHECK_H

#include <math.h>
#include <stdio.h>

static int passed;
static int failed;

static inline int same(double got, double want, double tol) {
    if (isnan(want)) return isnan(got);
    if (tol == 0.0) return got == want;
    return fabs(got - want) <= tol * fmax(1.0, fabs(want));
}

static inline void expect(const char *fn, const char *label, const char *what, double got, double want, double tol) {
    if (same(got, want, tol)) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL %s [%s] %s: got %.17g, want %.17g\n", fn, label, what, got, want);
    }
}

static inline void expect_int(const char *fn, const char *label, const char *what, long got, long want) {
    if (got == want) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL %s [%s] %s: got %ld, want %ld\n", fn, label, what, got, want);
    }
}

static inline int report(void) {
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

#endif
