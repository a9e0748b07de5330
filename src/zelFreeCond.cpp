// zelFreeCond: post-order release of a condition tree of any height, in
// constant stack space and without allocating.
//
// The walk is the usual two steps: go down to the left-deepest node, then
// step to the next node in post-order.  Stepping needs the way back up: for
// each ancestor of the current node, the ancestor and whether the walk left
// it to the left or to the right.  The ancestors nearest the root keep their
// way back on a fixed stack in this frame; past its end, each ancestor keeps
// the way back to its own parent in the link the walk followed out of it,
// and gets that link back when the walk returns.  So trees within the fixed
// stack are only read, and deeper ones are restored node by node before any
// node is released: every block reaches free exactly as it was built.

#include "zelCond.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__i386__)
static_assert(sizeof(ZelCondNode) == 16, "32-bit x86 layout of ZelCondNode");
static_assert(offsetof(ZelCondNode, leftCond) == 4, "32-bit x86 layout");
static_assert(offsetof(ZelCondNode, rightCond) == 8, "32-bit x86 layout");
static_assert(offsetof(ZelCondNode, comparison) == 12, "32-bit x86 layout");
#endif

namespace {

// Levels kept on the fixed stack: 4 KiB on 32-bit x86.  Balanced trees never
// come near it, and parser-built chains of up to a thousand terms stay
// read-only; beyond it, threading through the links costs about the same.
constexpr std::size_t kFixedLevels = 1024;

// A way back is an ancestor's address with bit 0 set when the walk went
// right from it.  Bit 0 of a node's address is always clear: nodes are
// malloc blocks, aligned far beyond 2 bytes.
using WayBack = std::uintptr_t;
constexpr WayBack kWentRight = 1;
static_assert(alignof(ZelCondNode) >= 2, "bit 0 of a node address is spare");

WayBack wayBack(ZelCondNode *ancestor, bool wentRight)
{
    return reinterpret_cast<WayBack>(ancestor) | (wentRight ? kWentRight : 0);
}

ZelCondNode *ancestorOf(WayBack way)
{
    return reinterpret_cast<ZelCondNode *>(way & ~kWentRight);
}

bool wentRight(WayBack way)
{
    return (way & kWentRight) != 0;
}

// The link a threaded ancestor lends to hold its own way back.
ZelCondNode **linkTaken(WayBack way)
{
    ZelCondNode *ancestor = ancestorOf(way);
    return wentRight(way) ? &ancestor->rightCond : &ancestor->leftCond;
}

struct Path {
    WayBack toParent;             // way back to the current node's parent; 0 at the root
    std::size_t depth;            // the current node's depth: ancestors on the path
    WayBack saved[kFixedLevels];  // saved[d] is toParent as it was at depth d
};

// Whether the current node's parent holds its way back in a link of its
// own rather than on the fixed stack.
bool parentIsThreaded(const Path *path)
{
    return path->depth > kFixedLevels;
}

// Moves from node down to child, which node links to the right if
// wentRightToChild, else to the left.
void stepDown(Path *path, ZelCondNode *node, bool wentRightToChild)
{
    WayBack way = wayBack(node, wentRightToChild);
    if (path->depth < kFixedLevels)
        path->saved[path->depth] = path->toParent;
    else
        *linkTaken(way) = reinterpret_cast<ZelCondNode *>(path->toParent);
    path->depth++;
    path->toParent = way;
}

// Moves from child up to its parent, giving a threaded parent its link back.
ZelCondNode *stepUp(Path *path, ZelCondNode *child)
{
    WayBack way = path->toParent;
    if (parentIsThreaded(path)) {
        ZelCondNode **link = linkTaken(way);
        path->toParent = reinterpret_cast<WayBack>(*link);
        *link = child;
    } else {
        path->toParent = path->saved[path->depth - 1];
    }
    path->depth--;
    return ancestorOf(way);
}

// Moves from leftChild across to its right sibling.  A threaded parent gets
// its left link back and lends its right link instead; the caller has read
// the sibling out of it first.
void stepAcross(Path *path, ZelCondNode *leftChild)
{
    ZelCondNode *parent = ancestorOf(path->toParent);
    if (parentIsThreaded(path)) {
        parent->rightCond = parent->leftCond;
        parent->leftCond = leftChild;
    }
    path->toParent |= kWentRight;
}

ZelCondNode *leftDeepest(Path *path, ZelCondNode *node)
{
    for (;;) {
        ZelCondNode *left = node->leftCond;
        ZelCondNode *right = node->rightCond;
        if (left) {
            stepDown(path, node, false);
            node = left;
        } else if (right) {
            stepDown(path, node, true);
            node = right;
        } else {
            return node;
        }
    }
}

// The node released after node, or nullptr when node is the root.  All of
// node's descendants are released already, and node itself is intact.
ZelCondNode *nextPostorder(Path *path, ZelCondNode *node)
{
    if (path->depth == 0)
        return nullptr;
    if (!wentRight(path->toParent)) {
        ZelCondNode *sibling = ancestorOf(path->toParent)->rightCond;
        if (sibling) {
            stepAcross(path, node);
            return leftDeepest(path, sibling);
        }
    }
    return stepUp(path, node);
}

void releaseNode(ZelCondNode *node)
{
    if (node->comparison)
        zelFreeComparison(node->comparison);
    std::free(node);
}

} // namespace

extern "C" void zelFreeCond(ZelCondNode *root) noexcept
{
    if (!root)
        return;
    Path path;
    path.toParent = 0;
    path.depth = 0;
    // The next node is found before this one is released, so that its loads
    // overlap the work of free; finding it changes nothing in this node.
    ZelCondNode *next;
    for (ZelCondNode *node = leftDeepest(&path, root); node; node = next) {
        next = nextPostorder(&path, node);
        releaseNode(node);
    }
}
