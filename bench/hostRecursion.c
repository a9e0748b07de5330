/* The recursion a host writes in its own file: the reference's four lines,
 * static, so that the compiler may shape them as it likes (gcc folds more
 * of them into each frame than of an exported function's), compiled into
 * the program as the host's own code is, and calling the host's
 * zelFreeComparison out of line, from another file, as the library does. */
#define RECURSIVE_RELEASE releaseCondition
#define RECURSIVE_LINKAGE static
#include "recursiveRelease.c" /* NOLINT(bugprone-suspicious-include): the reference's code, static */

void hostRecursiveRelease(ZelCondNode *root);

void hostRecursiveRelease(ZelCondNode *root)
{
    releaseCondition(root);
}
