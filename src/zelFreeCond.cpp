// zelFreeCond: post-order release of a condition tree of any height, in
// constant stack space and without allocating.
//
// The walk is the usual two steps: go down to the left-deepest node, then
// step to the next node in post-order.  Stepping needs the way back up: for
// each ancestor of the current node, the ancestor and whether the walk left
// it to the left or to the right.  The ancestors nearest the root keep their
// way back on a fixed stack in this frame; past its end, each ancestor keeps
// the way back to its own parent in the link the walk followed out of it,
// and gets that link back before the walk leaves it for good.  So trees
// within the fixed stack are only read, and deeper ones are restored node by
// node: every block reaches free exactly as it was built.
//
// A leaf child is released where the walk finds it, as nothing comes
// between it and its parent's next step: that spares half the steps of a
// bushy tree, and every leaf of a chain of conditions.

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

// Entries of the fixed stack: 4 KiB on 32-bit x86, holding 1023 ancestors.
// Balanced trees never come near it, and parser-built chains of up to a
// thousand terms are only read.  Levels past it cost more (a dozen
// instructions, and a cache miss where the nodes lie scattered, since each
// way back is read from the node before), so the stack is as large as a
// frame can decently be.  The tests build this file again with tiny sizes
// (ZELCOND_FIXED_LEVELS) to reach every way a small tree can cross its end;
// the library itself is always built with the default.
#ifndef ZELCOND_FIXED_LEVELS
#define ZELCOND_FIXED_LEVELS 1024
#endif
constexpr std::size_t kFixedLevels = ZELCOND_FIXED_LEVELS;
// One entry is the root's null way back; the walk needs no other.
static_assert(kFixedLevels >= 1, "the fixed stack holds at least the root's entry");

// A way back is an ancestor's address with two tag bits: kWentRight when
// the walk left it by its right link, kThreaded when the ancestor holds its
// own way back in that link.  Nodes are aligned to at least 4 bytes, so the
// two low bits of their addresses are always clear.
using WayBack = std::uintptr_t;
constexpr WayBack kWentRight = 1;
constexpr WayBack kThreaded = 2;
static_assert(alignof(ZelCondNode) >= 4, "the two low bits of a node address are spare");

ZelCondNode *ancestorOf(WayBack way)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address part of a tagged pointer
    return reinterpret_cast<ZelCondNode *>(way & ~(kWentRight | kThreaded));
}

bool wentRight(WayBack way)
{
    return (way & kWentRight) != 0;
}

bool isThreaded(WayBack way)
{
    return (way & kThreaded) != 0;
}

// The link a threaded ancestor lends to hold its own way back.
ZelCondNode **linkTaken(WayBack way)
{
    ZelCondNode *ancestor = ancestorOf(way);
    return wentRight(way) ? &ancestor->rightCond : &ancestor->leftCond;
}

// The ways back from the current node to the root.  saved[top] is the way
// back to the current node's parent, and each entry below it the way back
// from the ancestor named above it; saved[0] is 0, the root having no
// parent.  Once top reaches the last entry it stays there, and each further
// level parks the entry's previous value in the new ancestor's lent link.
struct Path {
    std::size_t top;
    WayBack saved[kFixedLevels];
};

bool atRoot(const Path *path)
{
    return path->saved[path->top] == 0;
}

bool isLeaf(const ZelCondNode *node)
{
    return !node->leftCond && !node->rightCond;
}

void releaseNode(ZelCondNode *node)
{
    if (node->comparison)
        zelFreeComparison(node->comparison);
    std::free(node);
}

// Moves from node down to the child that link leads to; direction tells
// which of node's links that is.
void stepDown(Path *path, ZelCondNode *node, ZelCondNode **link, WayBack direction)
{
    WayBack way = reinterpret_cast<WayBack>(node) | direction;
    if (path->top != kFixedLevels - 1) {
        path->saved[++path->top] = way;
    } else {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a tagged pointer parked in a link
        *link = reinterpret_cast<ZelCondNode *>(path->saved[path->top]);
        path->saved[path->top] = way | kThreaded;
    }
}

// Moves from child up to its parent, giving a threaded parent its link back.
ZelCondNode *stepUp(Path *path, ZelCondNode *child)
{
    WayBack way = path->saved[path->top];
    if (isThreaded(way)) {
        ZelCondNode **link = linkTaken(way);
        path->saved[path->top] = reinterpret_cast<WayBack>(*link);
        *link = child;
    } else {
        path->top--;
    }
    return ancestorOf(way);
}

// Moves from leftChild across to its right sibling.  A threaded parent gets
// its left link back and lends its right link instead; the caller has read
// the sibling out of it first.
void stepAcross(Path *path, ZelCondNode *leftChild)
{
    WayBack way = path->saved[path->top];
    if (isThreaded(way)) {
        ZelCondNode *parent = ancestorOf(way);
        parent->rightCond = parent->leftCond;
        parent->leftCond = leftChild;
    }
    path->saved[path->top] = way | kWentRight;
}

// The current node's right sibling, if the walk has yet to visit it.
ZelCondNode *siblingAhead(const Path *path)
{
    WayBack way = path->saved[path->top];
    return wentRight(way) ? nullptr : ancestorOf(way)->rightCond;
}

// Goes down from node to the first node of its subtree in post-order that
// is not a leaf child, releasing on the way the leaf children before it.
ZelCondNode *leftDeepest(Path *path, ZelCondNode *node)
{
    for (;;) {
        ZelCondNode *left = node->leftCond;
        if (left && !isLeaf(left)) {
            stepDown(path, node, &node->leftCond, 0);
            node = left;
            continue;
        }
        if (left)
            releaseNode(left);
        ZelCondNode *right = node->rightCond;
        if (!right)
            return node;
        if (isLeaf(right)) {
            releaseNode(right);
            return node;
        }
        stepDown(path, node, &node->rightCond, kWentRight);
        node = right;
    }
}

} // namespace

extern "C" void zelFreeCond(ZelCondNode *root) noexcept
{
    if (!root)
        return;
    Path path;
    path.top = 0;
    path.saved[0] = 0;
    for (ZelCondNode *subtree = root;;) {
        ZelCondNode *node = leftDeepest(&path, subtree);
        // node's children are released; step to the next node in
        // post-order, taking the way back before node itself goes.
        for (;;) {
            if (atRoot(&path)) {
                releaseNode(node);
                return;
            }
            ZelCondNode *sibling = siblingAhead(&path);
            if (sibling && !isLeaf(sibling)) {
                stepAcross(&path, node);
                releaseNode(node);
                subtree = sibling;
                break;
            }
            ZelCondNode *parent = stepUp(&path, node);
            releaseNode(node);
            if (sibling)
                releaseNode(sibling);
            node = parent;
        }
    }
}
