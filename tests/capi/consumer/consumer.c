#include <stdio.h>

#include <corvane.h>

int main(void) {
    if (corvane_abi_version() != 3) {
        fprintf(stderr, "interface version %d, expected 3\n", (int)corvane_abi_version());
        return 1;
    }
    double ma = 0.0;
    corvane_haul_forces(0, 100.0, 0.1, &ma, NULL);
    if (ma < 2.4299 || ma > 2.4301) {
        fprintf(stderr, "3:1 advantage %.17g, expected 2.43\n", ma);
        return 1;
    }
    return 0;
}
