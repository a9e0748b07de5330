/*
 * Lends the record's own pointer, not a copy; zelFreeComparison ends its life.
 */
#include "comparisonRecord.h"

const char *zelComparisonOperand(const ZelComparison *comparison)
{
    return comparison->operand;
}
