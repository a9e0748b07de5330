/*
 * Releases the old tree before the assignment overwrites its owner's link.
 */
#include "comparisonRecord.h"

void zelComparisonAdoptSubquery(ZelComparison *comparison, ZelCondNode *subquery)
{
    zelFreeCond(comparison->subquery);
    comparison->subquery = subquery;
}
