#include "corvane.h"

// Raised whenever a signature in corvane.h changes, so a host built against
// another header can tell before it calls anything.
extern "C" int32_t corvane_abi_version(void) { return 3; }
