/*
 * Runs the shared four-lane contract under the suite name `Simd4Native`.
 */
#include "simd4_cases.hpp"

CORVANE_SIMD4_CONTRACT_TESTS(Simd4Native)
