#include "corvane.h"

extern "C" int32_t corvane_abi_version(void) { return 3; }
