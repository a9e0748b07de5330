/* The recursion a host writes in its own file: static, so that the compiler
 * may shape it as it likes (gcc folds more of it into each frame than into
 * an exported one's), compiled into the program as the host's own code is,
 * and calling the host's zelFreeComparison out of line, from another file,
 * as the library does. */
#include <stdlib.h>

#include "hostRecursion.h"

static void releaseCondition(ZelCondNode *node)
{
    if (!node)
        return;
    releaseCondition(node->leftCond);
    releaseCondition(node->rightCond);
    if (node->comparison)
        zelFreeComparison(node->comparison);
    free(node);
}

void hostRecursiveRelease(ZelCondNode *root)
{
    releaseCondition(root);
}
