// zelFreeCond: the walk of releaseWalk.hpp over ZelCondNode, each node's
// comparison given to the host's zelFreeComparison, through the frame that
// refuses every exception (exceptionFence.hpp), and the node to free.
#include "exceptionFence.hpp"
#include "releaseWalk.hpp"
#include "zelCond.h"

#include <cstddef>
#include <cstdlib>

#if defined(__i386__)
static_assert(sizeof(ZelCondNode) == 16, "32-bit x86 layout of ZelCondNode");
static_assert(offsetof(ZelCondNode, leftCond) == 4, "32-bit x86 layout");
static_assert(offsetof(ZelCondNode, rightCond) == 8, "32-bit x86 layout");
static_assert(offsetof(ZelCondNode, comparison) == 12, "32-bit x86 layout");
#endif

namespace {

// Whether the release runs in the entry's own frame.  On 32-bit x86 it
// does, as the recursion would: leaving by a jump for a lone node's frame
// or the top levels' made trees of one to three nodes slower there, though
// a lone node then took less stack (docs/measurements.md, "The release in
// the entry's frame on 32-bit x86").  Elsewhere the jump makes them no
// slower, and a lone node takes the least stack.
constexpr bool kReleaseInEntryFrame =
#if defined(__i386__)
    true;
#else
    false;
#endif

struct CondAccess {
    using Node = ZelCondNode;

    static ZelCondNode **link(ZelCondNode *node, Side side)
    {
        return side == Side::left ? &node->leftCond : &node->rightCond;
    }

    static void releaseOwned(ZelCondNode *node)
    {
        if (node->comparison)
            releaseComparison(node->comparison);
    }

    static void releaseBlock(ZelCondNode *node) { std::free(node); }

    // Reads the leaf from its link again after its comparison's release
    // rather than holding it: a register fewer, which keeps the lending
    // walk's frame no larger.
    static void releaseLinked(ZelCondNode *const *link)
    {
        if ((*link)->comparison)
            releaseComparison((*link)->comparison);
        std::free(*link);
    }
};

} // namespace

// zelFreeCond is this function under its exported name.  It looks for
// zelFreeComparison once a tree, and releases the tree in its own frame or
// leaves for the release by a jump (kReleaseInEntryFrame), so that either
// way its frame is the release's and the stack is the release's alone.
// Never inlined into a caller, so that the personality named inside it can
// never become a host frame's.  Defined without noexcept: built with
// exceptions on, as a host may build this source, a noexcept definition
// would take the C++ runtime's personality for its frame, which ends a
// forced unwind in std::terminate.
extern "C" [[gnu::visibility("hidden"), gnu::noinline]] void zelcondReleaseCondition(ZelCondNode *root)
{
    if (root && zelFreeComparisonIsMissing())
        endWithoutZelFreeComparison();
    else if (kReleaseInEntryFrame)
        releaseTree(CondAccess{}, root);
    else
        releaseTreeByJump<CondAccess>(root);
}

extern "C" [[gnu::alias("zelcondReleaseCondition")]] void zelFreeCond(ZelCondNode *root) noexcept;
