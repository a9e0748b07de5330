#include <stddef.h>

#include "references.h"

static int isLeaf(const ZelCondNode *node)
{
    return !node->leftCond && !node->rightCond;
}

/* Down the side that goes on, reading the leaf beside it on the way:
 * every node's links are read once, in the order a release meets them. */
static size_t descendChain(const ZelCondNode *node)
{
    size_t leaves = 0;
    while (node) {
        const ZelCondNode *left = node->leftCond;
        const ZelCondNode *right = node->rightCond;
        if (left && !isLeaf(left)) {
            leaves += right && isLeaf(right);
            node = left;
        } else {
            leaves += left != NULL;
            node = right;
        }
    }
    return leaves;
}

size_t floorAfterDescent(const ZelCondNode *root, const ZelFloorStep *steps, size_t count)
{
    size_t leaves = descendChain(root);
    floorRelease(steps, count);
    return leaves;
}
