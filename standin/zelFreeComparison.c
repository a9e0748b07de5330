/*
 * Frees the text first, since its only pointer lives in the record.
 */
#include <stdlib.h>

#include "comparisonRecord.h"

void zelFreeComparison(ZelComparison *comparison)
{
    free(comparison->operand);
    free(comparison);
}
