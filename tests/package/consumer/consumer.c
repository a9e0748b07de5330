/* A C99 program using the installed zelcond: it builds the small example
 * R(A: cA, B: cB) and a chain far deeper than a recursive release survives,
 * and gives both back.  Run under a leak checker, every block must be gone. */
#include <stdio.h>
#include <stdlib.h>

#include "zelComparison.h"
#include "zelCond.h"

static ZelCondNode *makeNode(ZelCondNode *left, ZelCondNode *right, const char *operand)
{
    ZelCondNode *node = malloc(sizeof *node);
    if (!node) {
        fputs("consumer: out of memory\n", stderr);
        exit(1);
    }
    node->op = 0;
    node->leftCond = left;
    node->rightCond = right;
    node->comparison = operand ? zelMakeComparison(operand) : NULL;
    return node;
}

int main(void)
{
    const long levels = 1000000;
    ZelCondNode *chain = NULL;
    long i;

    zelFreeCond(makeNode(makeNode(NULL, NULL, "a = 1"), makeNode(NULL, NULL, "b > 2"), NULL));
    for (i = 0; i < levels; i++)
        chain = makeNode(chain, makeNode(NULL, NULL, "x < 3"), NULL);
    zelFreeCond(chain);
    zelFreeCond(NULL);
    printf("consumer: released a chain of %ld levels\n", levels);
    return 0;
}
