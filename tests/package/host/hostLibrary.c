/* A host library built with -fvisibility=hidden, as many are: it defines the
 * zelFreeComparison that libzelcond calls, and exports one function of its
 * own.  zelCond.h gives the definition default visibility, so libzelcond.so
 * finds it when it is loaded. */
#include <stdlib.h>

#include <zelCond.h>

struct ZelComparison {
    long serial;
};

static long comparisonsReleased;

void zelFreeComparison(ZelComparison *comparison)
{
    comparisonsReleased++;
    free(comparison);
}

static void *allocate(size_t size)
{
    void *block = malloc(size);
    if (!block)
        abort();
    return block;
}

/* Builds a chain of conditions and releases it; returns how many of its
 * comparisons came back through zelFreeComparison. */
__attribute__((visibility("default"))) long hostReleaseChain(long levels)
{
    ZelCondNode *chain = NULL;
    long i;
    for (i = 0; i < levels; i++) {
        ZelCondNode *node = allocate(sizeof *node);
        node->op = 0;
        node->leftCond = chain;
        node->rightCond = NULL;
        node->comparison = allocate(sizeof *node->comparison);
        node->comparison->serial = i;
        chain = node;
    }
    comparisonsReleased = 0;
    zelFreeCond(chain);
    return comparisonsReleased;
}
