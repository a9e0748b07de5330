#include <stdlib.h>

#include "references.h"

/* Built twice, the second time as recursiveReleaseControl
 * (harness/reference/CMakeLists.txt). */
#ifndef RECURSIVE_RELEASE
#define RECURSIVE_RELEASE recursiveRelease
#endif

void RECURSIVE_RELEASE(ZelCondNode *node)
{
    if (!node)
        return;
    RECURSIVE_RELEASE(node->leftCond);
    RECURSIVE_RELEASE(node->rightCond);
    if (node->comparison)
        zelFreeComparison(node->comparison);
    free(node);
}
