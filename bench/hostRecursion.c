/* What a host writes in its own file to release its trees, compiled into
 * the program as the host's own code is, each calling the host's
 * zelFreeComparison out of line, from another file, as the library does:
 *  - the reference's four lines, static, so that the compiler may shape
 *    them as it likes (gcc folds more of them into each frame than of an
 *    exported function's), the release written inline;
 *  - the release function a host of zelFreeTree gives it, and the same
 *    four lines calling it through a pointer, as a host's generic tree
 *    code does;
 *  - the iterative teardown projects write when the recursion overflows:
 *    an explicit stack grown on the heap, the release through a pointer. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#define RECURSIVE_RELEASE releaseCondition
#define RECURSIVE_LINKAGE static
#include "recursiveRelease.c" /* NOLINT(bugprone-suspicious-include): the reference's code, static */

typedef void (*HostRelease)(void *node, void *context);

void hostRecursiveRelease(ZelCondNode *root);
void hostReleaseConditionNode(void *node, void *context);
void hostRecursiveReleaseThrough(ZelCondNode *root, HostRelease release, void *context);
void hostHeapStackRelease(ZelCondNode *root, HostRelease release, void *context);

void hostRecursiveRelease(ZelCondNode *root)
{
    releaseCondition(root);
}

void hostReleaseConditionNode(void *node, void *context)
{
    ZelCondNode *condition = node;
    (void)context;
    if (condition->comparison)
        zelFreeComparison(condition->comparison);
    free(condition);
}

void hostRecursiveReleaseThrough(ZelCondNode *root, HostRelease release, void *context)
{
    if (!root)
        return;
    hostRecursiveReleaseThrough(root->leftCond, release, context);
    hostRecursiveReleaseThrough(root->rightCond, release, context);
    release(root, context);
}

/* Each entry a node, its low bit set once its children are on the stack
 * above it; the stack doubles as it fills. */
void hostHeapStackRelease(ZelCondNode *root, HostRelease release, void *context)
{
    size_t capacity = 64;
    size_t used = 0;
    uintptr_t *stack;
    if (!root)
        return;
    stack = malloc(capacity * sizeof *stack);
    if (!stack)
        abort();
    stack[used++] = (uintptr_t)root;
    while (used > 0) {
        uintptr_t top = stack[used - 1];
        ZelCondNode *node =
            (ZelCondNode *)(top & ~(uintptr_t)1); /* NOLINT(performance-no-int-to-ptr): tagged */
        if (top & 1) {
            used--;
            release(node, context);
            continue;
        }
        stack[used - 1] = top | 1;
        if (used + 2 > capacity) {
            uintptr_t *grown = realloc(stack, 2 * capacity * sizeof *stack);
            if (!grown)
                abort();
            stack = grown;
            capacity *= 2;
        }
        if (node->rightCond)
            stack[used++] = (uintptr_t)node->rightCond;
        if (node->leftCond)
            stack[used++] = (uintptr_t)node->leftCond;
    }
    free(stack);
}
