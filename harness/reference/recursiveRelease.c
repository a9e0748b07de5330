#include <stdlib.h>

#include "references.h"

/* Built again as recursiveReleaseControl (harness/reference/CMakeLists.txt)
 * and by clang as recursiveReleaseClang, and included by the benchmark's
 * host as a static function of its own file (bench/hostRecursion.c). */
#ifndef RECURSIVE_RELEASE
#define RECURSIVE_RELEASE recursiveRelease
#endif
#ifndef RECURSIVE_LINKAGE
#define RECURSIVE_LINKAGE
#endif

RECURSIVE_LINKAGE void RECURSIVE_RELEASE(ZelCondNode *node)
{
    if (!node)
        return;
    RECURSIVE_RELEASE(node->leftCond);
    RECURSIVE_RELEASE(node->rightCond);
    if (node->comparison)
        zelFreeComparison(node->comparison);
    free(node);
}
