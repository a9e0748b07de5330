/*
 * Releases children before their parent by plain recursion, so stack use grows with height.
 */
#include <stdlib.h>

#include "references.h"

void recursiveRelease(ZelCondNode *node)
{
    if (!node)
        return;
    recursiveRelease(node->leftCond);
    recursiveRelease(node->rightCond);
    if (node->comparison)
        zelFreeComparison(node->comparison);
    free(node);
}
