/* C code between a C++ host's caller and the release, built with
 * -fexceptions as C code linked into C++ programs may be: its frame has
 * unwind information and no handler, so it lets an exception through.
 * releaseTreeFromC releases the same tree by zelFreeTree, through a
 * release function of C code's own. */
#include "zelCond.h"

#include <stddef.h>
#include <stdlib.h>

void releaseFromC(ZelCondNode *root);
void releaseTreeFromC(ZelCondNode *root);

void releaseFromC(ZelCondNode *root)
{
    /* A frame of its own, not a jump into the library. */
    void (*volatile release)(ZelCondNode *) = zelFreeCond;
    release(root);
    release = 0;
    (void)release;
}

static void releaseConditionNode(void *node, void *context)
{
    ZelCondNode *condition = node;
    (void)context;
    if (condition->comparison)
        zelFreeComparison(condition->comparison);
    free(condition);
}

void releaseTreeFromC(ZelCondNode *root)
{
    void (*volatile release)(void *, size_t, size_t, void (*)(void *, void *), void *) = zelFreeTree;
    release(root, offsetof(ZelCondNode, leftCond), offsetof(ZelCondNode, rightCond), releaseConditionNode, 0);
    release = 0;
    (void)release;
}
