/*
 * The yardsticks zelFreeCond is measured against, compiled as a user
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

/*
 * The least any release of a chain (a tree in which no node has two
 * children with children of their own) must do: read every node's links
 * from the root down, as it must before it can free the deepest node, then
 * the floor's calls, steps being the chain's.  Returns the leaves it read,
 * so that no read of theirs is left out.
 */
size_t floorAfterDescent(const ZelCondNode *root, const ZelFloorStep *steps, size_t count);

#ifdef __cplusplus
}
#endif

#endif
