// The portable build of the four-lane register, held to the same contract.
#define CORVANE_SIMD4_SCALAR 1
#include "simd4_cases.hpp"

CORVANE_SIMD4_CONTRACT_TESTS(Simd4Scalar)
