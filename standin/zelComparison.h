/*
 * zelComparison.h - a stand-in for the comparisons of the library that links
 * zelcond.  The real records belong to that library; this one owns a second
 * heap block (its operand text) so that a release which skips it, or frees
 * it twice, shows up under a leak checker or a sanitizer.
 */
#ifndef ZEL_COMPARISON_H
#define ZEL_COMPARISON_H

#include "zelCond.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new comparison owning a copy of operand, or NULL when out of memory. */
ZelComparison *zelMakeComparison(const char *operand);

/* The comparison's operand text, owned by the comparison. */
const char *zelComparisonOperand(const ZelComparison *comparison);

#ifdef __cplusplus
}
#endif

#endif
