/*
 * zelComparison.h - a stand-in for the comparisons of the library that links
 * zelcond.  The real records belong to that library; this one owns a second
 * heap block (its operand text) so that a release which skips it, or frees
 * it twice, shows up under a leak checker or a sanitizer.  It may own a
 * condition of its own, a sub-query, released from zelFreeComparison.
 */
#ifndef ZEL_COMPARISON_H
#define ZEL_COMPARISON_H

#include "zelCond.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new comparison owning a copy of operand, or NULL when out of memory.
 * With a NULL operand it is a single block, with no text. */
ZelComparison *zelMakeComparison(const char *operand);

/* The comparison's operand text, owned by the comparison, or NULL. */
const char *zelComparisonOperand(const ZelComparison *comparison);

/* The sub-query condition the comparison owns, or NULL.  zelFreeComparison
 * releases it with zelFreeCond before the comparison's own blocks. */
ZelCondNode *zelComparisonSubquery(const ZelComparison *comparison);

/* Makes the comparison the owner of subquery (which may be NULL), releasing
 * the one it owned before. */
void zelComparisonAdoptSubquery(ZelComparison *comparison, ZelCondNode *subquery);

#ifdef __cplusplus
}
#endif

#endif
