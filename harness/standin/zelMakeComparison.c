/*
 * Allocates the record, then its text, giving the record back if the text fails.
 */
#include <stdlib.h>
#include <string.h>

#include "comparisonRecord.h"

ZelComparison *zelMakeComparison(const char *operand)
{
    ZelComparison *comparison = malloc(sizeof *comparison);
    if (!comparison)
        return NULL;
    /* Both pointers are set before any return, since malloc leaves them indeterminate and
       zelFreeComparison reads both. */
    comparison->subquery = NULL;
    comparison->operand = NULL;
    if (!operand)
        return comparison;
    /* The terminator counts: "abc" takes 4 bytes. */
    size_t size = strlen(operand) + 1;
    comparison->operand = malloc(size);
    if (!comparison->operand) {
        free(comparison);
        return NULL;
    }
    memcpy(comparison->operand, operand, size);
    return comparison;
}
