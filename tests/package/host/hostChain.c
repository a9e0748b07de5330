/*
 * Builds left-deep chains whose nodes each own one heap comparison, and counts every comparison
 * handed back, so callers can match releases against levels.
 */
#include "hostChain.h"

#include <stdlib.h>

struct ZelComparison {
    long serial;
};

static long comparisonsReleased;

void zelFreeComparison(ZelComparison *comparison)
{
    comparisonsReleased++;
    free(comparison);
}

long hostComparisonsReleased(void)
{
    return comparisonsReleased;
}

static void *allocate(size_t size)
{
    void *block = malloc(size);
    if (!block)
        abort();
    return block;
}

ZelCondNode *hostBuildChain(long levels)
{
    ZelCondNode *chain = NULL;
    long i;
    for (i = 0; i < levels; i++) {
        ZelCondNode *node = allocate(sizeof *node);
        node->op = 0;
        /* The last node made is the root, so levels 3 gives serials 2, 1, 0 going down. */
        node->leftCond = chain;
        node->rightCond = NULL;
        node->comparison = allocate(sizeof *node->comparison);
        node->comparison->serial = i;
        chain = node;
    }
    return chain;
}
