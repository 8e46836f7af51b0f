#include <corvane.h>

#include <cstdio>

int main() {
    if (corvane_abi_version() != 3) return 1;
    const double factor = corvane_compute_fall_factor(1.0, 0.0);
    if (factor != -1.0) {
        std::fprintf(stderr, "fall factor over no rope %.17g, expected -1\n", factor);
        return 1;
    }
    return 0;
}
