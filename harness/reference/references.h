/*
 * The two yardsticks zelFreeCond is measured against, compiled as a user
 * would compile them: C, position-independent, calling free and
 * zelFreeComparison as ordinary external functions.
 */
#ifndef ZELCOND_REFERENCES_H
#define ZELCOND_REFERENCES_H

#include <stddef.h>

#include "zelCond.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The release everyone writes first: one stack frame per level. */
void recursiveRelease(ZelCondNode *node);

/* The same code again at another address, so that a benchmark can tell
 * what the placement of code alone changes. */
void recursiveReleaseControl(ZelCondNode *node);

/* One node's calls, listed beforehand. */
typedef struct ZelFloorStep {
    ZelComparison *comparison; /* or NULL */
    ZelCondNode *node;
} ZelFloorStep;

/*
 * The same calls as any release, in the same order, with no walk at all:
 * no release of a tree can be cheaper than this.
 */
void floorRelease(const ZelFloorStep *steps, size_t count);

#ifdef __cplusplus
}
#endif

#endif
