/* The rivals the benchmark adds to the recursion of harness/reference/: the
 * static recursion in the host's own file (hostRecursion.c), and the same
 * recursion as harness/reference/'s compiled by clang. */
#ifndef ZELCOND_HOST_RECURSION_H
#define ZELCOND_HOST_RECURSION_H

#include "zelCond.h"

#ifdef __cplusplus
extern "C" {
#endif

void hostRecursiveRelease(ZelCondNode *root);
void recursiveReleaseClang(ZelCondNode *node);

#ifdef __cplusplus
}
#endif

#endif
