#include <stdlib.h>

#include "comparisonRecord.h"

/* A sub-query's condition goes first, with the library's own release: so
 * a comparison nests one release inside another, as real hosts do. */
void zelFreeComparison(ZelComparison *comparison)
{
    zelFreeCond(comparison->subquery);
    free(comparison->operand);
    free(comparison);
}
