/* corvane: C interface of the climbing-rope formulas. */
#ifndef CORVANE_H
#define CORVANE_H

#include <stdint.h>

#if defined(CORVANE_BUILDING_LIBRARY)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface; 3 for this library. */
CORVANE_API int32_t corvane_abi_version(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_H */
