/* A host library built with -fvisibility=hidden, as many are: it defines the
 * zelFreeComparison that libzelcond calls (hostChain.c), and exports one
 * function of its own.  zelCond.h gives the definition default visibility,
 * so libzelcond.so finds it when it is loaded. */
#include "hostChain.h"

/* Builds a chain of conditions and releases it; returns how many of its
 * comparisons came back through zelFreeComparison. */
__attribute__((visibility("default"))) long hostReleaseChain(long levels)
{
    ZelCondNode *chain = hostBuildChain(levels);
    long before = hostComparisonsReleased();
    zelFreeCond(chain);
    return hostComparisonsReleased() - before;
}
