/* The lightest host: a comparison is one block, freed and nothing else, so
 * that the walk's own cost is the largest share of a release.  Linked into
 * zelcond-bench-light in place of the stand-in's zelFreeComparison, which
 * also releases a sub-query and the comparison's text. */
#include <stdlib.h>

#include "zelCond.h"

void zelFreeComparison(ZelComparison *comparison)
{
    free(comparison);
}
