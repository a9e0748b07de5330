/*
 * Lends the owned root, valid until the next adoption or the record's release.
 */
#include "comparisonRecord.h"

ZelCondNode *zelComparisonSubquery(const ZelComparison *comparison)
{
    return comparison->subquery;
}
