/* A program's own conditions, given back with zelcond: a filter
 * "a = 1 AND b > 2" and a generated chain of a million ORs, far deeper than
 * a recursive release survives.  The comparisons are this program's: it
 * defines zelFreeComparison, which zelFreeCond calls for each of them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelCond.h>

/* The library never looks inside a comparison; this one owns its text. */
struct ZelComparison {
    char *operand;
};

void zelFreeComparison(ZelComparison *comparison)
{
    free(comparison->operand);
    free(comparison);
}

static void *allocate(size_t size)
{
    void *block = malloc(size);
    if (!block) {
        fputs("filter: out of memory\n", stderr);
        exit(1);
    }
    return block;
}

static ZelComparison *compare(const char *operand)
{
    ZelComparison *comparison = allocate(sizeof *comparison);
    comparison->operand = allocate(strlen(operand) + 1);
    strcpy(comparison->operand, operand);
    return comparison;
}

enum { OP_AND = 1, OP_OR, OP_TEST };

static ZelCondNode *node(uint32_t op, ZelCondNode *left, ZelCondNode *right, ZelComparison *comparison)
{
    ZelCondNode *made = allocate(sizeof *made);
    made->op = op;
    made->leftCond = left;
    made->rightCond = right;
    made->comparison = comparison;
    return made;
}

int main(void)
{
    const long terms = 1000000;
    ZelCondNode *filter = node(OP_AND, node(OP_TEST, NULL, NULL, compare("a = 1")),
                               node(OP_TEST, NULL, NULL, compare("b > 2")), NULL);
    ZelCondNode *chain = node(OP_TEST, NULL, NULL, compare("x = 0"));
    long i;

    for (i = 1; i < terms; i++)
        chain = node(OP_OR, chain, node(OP_TEST, NULL, NULL, compare("x = i")), NULL);

    zelFreeCond(filter);
    zelFreeCond(chain);
    zelFreeCond(NULL);
    printf("filter: zelcond %d.%d.%d released a filter and a chain of %ld ORs\n", ZELCOND_VERSION_MAJOR,
           ZELCOND_VERSION_MINOR, ZELCOND_VERSION_PATCH, terms);
    return 0;
}
