/* A host's comparisons, which count their releases, and chains of
 * conditions built from them: shared by the host library and the program
 * that dlopens libzelcond itself.  hostChain.c defines the host's
 * zelFreeComparison. */
#ifndef HOST_CHAIN_H
#define HOST_CHAIN_H

#include <zelCond.h>

/* A chain of levels nodes, each with a comparison. */
ZelCondNode *hostBuildChain(long levels);

/* How many comparisons zelFreeComparison has released so far. */
long hostComparisonsReleased(void);

#endif
