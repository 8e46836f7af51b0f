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
    corvane_world *world = corvane_world_create(9.81);
    const double top[3] = {0.0, 10.0, 0.0};
    const double end[3] = {0.0, 9.0, 0.0};
    const int32_t rope = corvane_world_add_rope(world, top, end, 1.0, 0.07, 0.25, 1.0, 0.1);
    corvane_world_destroy(world);
    if (rope != 0) {
        fprintf(stderr, "first rope in slot %d, expected 0\n", (int)rope);
        return 1;
    }
    return 0;
}
