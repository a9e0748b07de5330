/*
 * Allocates a record and its own copy of the text, or returns NULL.
 */
#include <stdlib.h>
#include <string.h>

#include "comparisonRecord.h"

ZelComparison *zelMakeComparison(const char *operand)
{
    /* Counts the terminator: "c" takes 2 bytes. */
    size_t size = strlen(operand) + 1;
    ZelComparison *comparison = malloc(sizeof *comparison);
    if (!comparison)
        return NULL;
    comparison->operand = malloc(size);
    if (!comparison->operand) {
        /* The caller gets only NULL, so the record goes here. */
        free(comparison);
        return NULL;
    }
    memcpy(comparison->operand, operand, size);
    comparison->subquery = NULL;
    return comparison;
}
