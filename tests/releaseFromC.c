/* C code between a C++ host's caller and the release, built with
 * -fexceptions as C code linked into C++ programs may be: its frame has
 * unwind information and no handler, so it lets an exception through. */
#include "zelCond.h"

void releaseFromC(ZelCondNode *root);

void releaseFromC(ZelCondNode *root)
{
    /* A frame of its own, not a jump into the library. */
    void (*volatile release)(ZelCondNode *) = zelFreeCond;
    release(root);
    release = 0;
    (void)release;
}
