// The walk zelFreeCond and zelFreeTree share: a post-order release of a
// binary tree of any height, in bounded stack space and without
// allocating.  What a node is, where its links sit and how it is given
// back are the Access the walk is instantiated with (below); the walk
// itself never looks at a node but through it.
//
// The top levels are released as the recursion releases them, in one
// frame: most trees a host releases are that small, and there the
// recursion's own code is the fastest there is.  Below them, each subtree
// goes to one of two walks.
//
// Each walk is the usual two steps: go down to the left-deepest node, then
// step to the next node in post-order.  Stepping needs the way back up, and
// the two walks keep it in two ways.
//
// The fixed walk keeps the current node's ancestors in a path on the stack,
// taken segment by segment as the tree's height needs, each marked when the
// ancestor's right side is still ahead, so that the way up a chain is one
// load and one test a node.  It only reads the tree.  A subtree whose root
// lies below a segment's last entry is handed whole to the next segment's
// walk, and past the last one to the lending walk.
//
// The lending walk keeps the way back in the subtree itself: each node lends
// the link the walk followed out of it to hold the way back from one of its
// ancestors, and gets that link back before the walk leaves it for good.
// So every block is released exactly as it was built.  The ways back from
// the current node and its nearest ancestors are held in hand.
//
// A leaf child is released where the walk finds it, as nothing comes
// between it and its parent's next step: that spares half the steps of a
// bushy tree, and every leaf of a chain of conditions.
//
// An Access gives the walk:
//   Node                       the type a link points at
//   Node **link(Node *, Side)  where a node's left or right link is
//   releaseOwned(Node *)       gives back what the node owns, but for the
//                              node itself (zelFreeCond's comparison)
//   releaseBlock(Node *)       gives back the node, whose links are as built
//   releaseLinked(Node **)     both, for the node a link holds
// releaseOwned comes first, so that across its call the walk holds the
// node alone; the walk gives a lent link back between the two.
#ifndef ZELCOND_RELEASE_WALK_HPP
#define ZELCOND_RELEASE_WALK_HPP

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

// On x86 each of the fixed walk's two loops goes on down its link, one
// test a step.  Elsewhere each step down a left link ends with a second,
// identical test, and each step down a right link leaves its loop: the
// loops that go on take clang for arm64 16 bytes more of frame.  On 32-bit
// x86 gcc also unrolls them, two steps a pass (leftDeepestFixed says what
// for); on x86-64 the unrolled loops made cold chains of conditions slower
// under glibc (docs/measurements.md, "Two steps a pass").  gcc unrolls
// each loop only when the test at its top, its own condition, is the one
// test of the link it follows next, and in a template only when that test
// compares the pointer with nullptr.  ZELCOND_TWO_STEPS_A_PASS goes before
// each of the two loops.
#if defined(__i386__) || defined(__x86_64__)
#define ZELCOND_STEPS_IN_ONE_LOOP 1
#else
#define ZELCOND_STEPS_IN_ONE_LOOP 0
#endif
#if defined(__i386__)
#define ZELCOND_TWO_STEPS_A_PASS _Pragma("GCC unroll 2")
#else
#define ZELCOND_TWO_STEPS_A_PASS
#endif

namespace { // NOLINT(cert-dcl59-cpp,google-build-namespaces): a private header of the library's sources

enum class Side { left, right };

// The fixed walk's path, in segments of these many entries, each in the
// frame of a call of its own that is made only when the tree is tall
// enough to need it: a small tree takes a small frame, as the recursion
// would, and the tallest take all of them (tests/statedStack.hpp holds
// the figures).
// Each segment is a little over twice the entries before it, so that the
// step a new segment takes stays within the stack the recursion would have
// taken by that height; 32 entries first hold most parsed conditions whole.
// Each segment's first entry stands above the subtree it walks, so a tree
// is only read when it is at most sum(entries) + 2 levels high: past the
// last segment, a subtree goes to the lending walk, which writes only
// below its root's children.  Balanced trees never come near it, and
// parser-built chains of up to a thousand terms are only read.  Levels
// past it cost more (each way back is read from the node before, a cache
// miss where nodes lie scattered).  The tests build the library again with
// tiny segments (ZELCOND_PATH_SEGMENTS) to reach every way a small tree can
// cross from one segment to the next and past the last; the library always
// has the default.
#ifndef ZELCOND_PATH_SEGMENTS
#define ZELCOND_PATH_SEGMENTS 32, 48, 112, 256, 576
#endif
constexpr std::size_t kSegmentEntries[] = {ZELCOND_PATH_SEGMENTS};
constexpr std::size_t kSegments = std::size(kSegmentEntries);

std::uintptr_t addressOf(const void *node)
{
    return reinterpret_cast<std::uintptr_t>(node);
}

template <typename Access>
using NodeOf = typename Access::Node;

template <typename Access>
NodeOf<Access> *leftOf(const Access &access, NodeOf<Access> *node)
{
    return *access.link(node, Side::left);
}

template <typename Access>
NodeOf<Access> *rightOf(const Access &access, NodeOf<Access> *node)
{
    return *access.link(node, Side::right);
}

// One test for both links: their bits together are zero only when both are
// null.
template <typename Access>
bool isLeaf(const Access &access, NodeOf<Access> *node)
{
    return (addressOf(leftOf(access, node)) | addressOf(rightOf(access, node))) == 0;
}

// A leaf child, or none, is nothing to walk into.
template <typename Access>
bool isLeafOrNone(const Access &access, NodeOf<Access> *child)
{
    return !child || isLeaf(access, child);
}

template <typename Access>
void releaseNode(const Access &access, NodeOf<Access> *node)
{
    access.releaseOwned(node);
    access.releaseBlock(node);
}

// Asks for the block at address to be brought into the cache; a hint that
// never faults, on null or freed addresses included.  Debian's i386 target
// has no SSE, so __builtin_prefetch would emit nothing there; prefetcht0
// lies in the hint space that P6-class processors without SSE run as a nop.
void prefetch(const void *address)
{
#if defined(__i386__) && !defined(__SSE__)
    __asm__("prefetcht0 {(%0)|[%0]}" : : "r"(address)); // either assembler dialect
#else
    __builtin_prefetch(address);
#endif
}

// The right side of a node whose left side is done: nothing, or a leaf
// released in place, leaves nothing to walk into.  Returns whether so.
// Inlined, as its one caller's frame is the one a segment takes.
template <typename Access>
[[gnu::always_inline]] inline bool rightSideIsDone(const Access &access, NodeOf<Access> *right)
{
    if (!isLeafOrNone(access, right))
        return false;
    if (right)
        releaseNode(access, right);
    return true;
}

// At a turn to the left, the right child waits a whole left subtree: time
// enough for its block to arrive where the tree lies scattered.  Only its
// address is read, from the node being left: no node the walk has not
// reached is loaded for it.  No right child: a hint for node itself, which
// is in the cache already, chosen without a branch: a hint for address 0,
// and a branch around the hint, were both slower (docs/measurements.md,
// "The right turn's hint").
void prefetchRightTurn(const void *node, const void *right)
{
    prefetch(right ? right : node);
}

// The lending walk's way back from a node: its parent's address tagged
// kLent, and kWentRight too when the walk left the parent by its right
// link; kLent alone above the subtree's root.  Nodes lie at addresses
// aligned to at least 4 bytes, so the two low bits of their addresses are
// clear.  Every value the walk lends carries kLent, so that a lent link
// never passes for a link to a node, and a link back up the tree shows
// where the walk tests a child (childIsLeaf).
using WayBack = std::uintptr_t;
constexpr WayBack kWentRight = 1;
constexpr WayBack kLent = 2;
constexpr WayBack kAboveTheSubtree = kLent;

template <typename Node>
Node *parentOf(WayBack way)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address part of a tagged pointer
    return reinterpret_cast<Node *>(way & ~(kWentRight | kLent));
}

bool wentRight(WayBack way)
{
    return (way & kWentRight) != 0;
}

// How many ways back the lending walk holds in hand, the current node's
// and its nearest ancestors'.  Each node above them lends the link the walk
// followed out of it to hold the way back from its ancestor kWaysInHand - 1
// levels up.  So the way up a chain is as many strings of loads, each load
// waiting only for the one that many levels before, and where the nodes
// lie scattered as many cache misses are on their way at once; each more
// way made deep scattered chains faster (docs/measurements.md, "Ways in
// hand").  On x86 the third takes no more frame than two: x86-64 keeps it
// in a register that two leave spare, 32-bit x86 spills into slots its
// frame already has.  Elsewhere a third takes a larger frame, so they hold
// two.  The tests build the library with each count (ZELCOND_WAYS_IN_HAND).
#ifndef ZELCOND_WAYS_IN_HAND
#if defined(__x86_64__) || defined(__i386__)
#define ZELCOND_WAYS_IN_HAND 3
#else
#define ZELCOND_WAYS_IN_HAND 2
#endif
#endif
constexpr std::size_t kWaysInHand = ZELCOND_WAYS_IN_HAND;
// Written out below rather than looped over, since clang then keeps the
// ways in memory, not in registers.
static_assert(kWaysInHand == 2 || kWaysInHand == 3, "the ways in hand are written out for two or three");

// from[0] is the way back from the current node, from[i] the way back from
// its i-th ancestor.
struct WaysBack {
    WayBack from[kWaysInHand];
};

// A link back up the tree, met by the lending walk: it cannot go on
// without releasing what it has released or is inside of, so it ends the
// process before it does.
[[noreturn, gnu::cold, gnu::noinline]] void endAtCycle()
{
    static const char kMessage[] = "zelcond: a link leads back up the tree being released\n";
    ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    std::abort();
}

// isLeaf for child, which node links and the lending walk goes down into
// unless it is a leaf.  Each node the walk is inside of has lent one link,
// but node itself, which lends one only as the walk leaves it: a child that
// is node, or that holds a lent value, was reached by a link back up the
// tree, and the walk stops there, before it releases anything twice.
template <typename Access>
bool childIsLeaf(const Access &access, NodeOf<Access> *node, NodeOf<Access> *child)
{
    std::uintptr_t links = addressOf(leftOf(access, child)) | addressOf(rightOf(access, child));
    if (links == 0)
        return true;
    if (child == node || (links & kLent) != 0)
        endAtCycle();
    return false;
}

// Goes from node down through link, which lends itself to hold the
// farthest way in hand; each way in hand moves one place farther.
template <typename Node>
void lendLink(Node *node, Node **link, WaysBack &ways, WayBack direction)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a tagged pointer parked in a link
    *link = reinterpret_cast<Node *>(ways.from[kWaysInHand - 1]);
    if constexpr (kWaysInHand == 3)
        ways.from[kWaysInHand - 1] = ways.from[1];
    ways.from[1] = ways.from[0];
    ways.from[0] = addressOf(node) | kLent | direction;
}

// Gives link back child, on the way up from child to the link's node, and
// takes the way back it held, which becomes the farthest in hand.  The
// node that way names is the one whose link the walk reads kWaysInHand
// steps up: asked for now, its block is on its way while the walk releases
// the nodes below it (docs/measurements.md, "The way up's hint").
template <typename Node>
void takeBackLink(Node **link, Node *child, WaysBack &ways)
{
    WayBack fromFarthest = addressOf(*link);
    *link = child;
    ways.from[0] = ways.from[1];
    if constexpr (kWaysInHand == 3)
        ways.from[1] = ways.from[kWaysInHand - 1];
    ways.from[kWaysInHand - 1] = fromFarthest;
    prefetch(parentOf<Node>(fromFarthest));
}

// Releases node, whose children are released, and returns its parent,
// whose link on side gets node back before node is given back.  What node
// owns goes first, and the parent is found after it: across that call the
// walk then holds node and the ways in hand, and across the node's own
// release the parent and the ways: no call keeps more than the ways and
// one node.  Inlined even where it is used twice: out of line, it would
// take the ways in hand to memory.
template <typename Access>
[[gnu::always_inline]] inline NodeOf<Access> *releaseGoingUp(const Access &access, NodeOf<Access> *node,
                                                             Side side, WaysBack &ways)
{
    access.releaseOwned(node);
    auto *parent = parentOf<NodeOf<Access>>(ways.from[0]);
    takeBackLink(access.link(parent, side), node, ways);
    access.releaseBlock(node);
    return parent;
}

// Goes down from node to the first node of its subtree in post-order that
// is not a leaf child, releasing on the way the leaf children before it.
template <typename Access>
NodeOf<Access> *leftDeepestLending(const Access &access, NodeOf<Access> *node, WaysBack &ways)
{
    for (;;) {
        NodeOf<Access> *left = leftOf(access, node);
        if (left && !childIsLeaf(access, node, left)) {
            prefetchRightTurn(node, rightOf(access, node));
            lendLink(node, access.link(node, Side::left), ways, 0);
            node = left;
            continue;
        }
        if (left)
            access.releaseLinked(access.link(node, Side::left));
        NodeOf<Access> *right = rightOf(access, node);
        if (!right || childIsLeaf(access, node, right)) {
            if (right)
                access.releaseLinked(access.link(node, Side::right));
            return node;
        }
        lendLink(node, access.link(node, Side::right), ways, kWentRight);
        node = right;
    }
}

// Releases the subtree under node, which is no leaf, keeping the way back
// in the subtree's own links.
template <typename Access>
[[gnu::noinline]] void releaseLending(const Access &access, NodeOf<Access> *node)
{
    WaysBack ways;
    std::fill(std::begin(ways.from), std::end(ways.from), kAboveTheSubtree);
    for (;;) {
        node = leftDeepestLending(access, node, ways);
        // node's children are released; step to the next node in
        // post-order, giving each parent its link back before node goes.
        for (;;) {
            if (ways.from[0] == kAboveTheSubtree) {
                releaseNode(access, node);
                return;
            }
            if (wentRight(ways.from[0])) {
                node = releaseGoingUp(access, node, Side::right, ways);
                continue;
            }
            node = releaseGoingUp(access, node, Side::left, ways);
            NodeOf<Access> *sibling = rightOf(access, node);
            if (sibling && !childIsLeaf(access, node, sibling)) {
                lendLink(node, access.link(node, Side::right), ways, kWentRight);
                node = sibling;
                break;
            }
            if (sibling)
                access.releaseLinked(access.link(node, Side::right));
        }
    }
}

// The fixed walk's way back, one segment of it: entries[top] holds the
// current node's parent, each entry below it the parent of the one above.
// An entry is tagged kRightAhead when the walk left its node by the left
// link and the node's right child is still to be released; an untagged
// one's node is released as soon as the walk comes back to it.  Below the
// segment's root lies kAboveTheRoot, tagged so that only the walk's rarer
// step meets it.  top is kept apart from the entries, in a register of its
// own, and compared with a constant.
using PathEntry = std::uintptr_t;
constexpr PathEntry kRightAhead = 1;
constexpr PathEntry kAboveTheRoot = kRightAhead;

template <std::size_t Segment>
struct FixedPath {
    static constexpr std::size_t kEntries = kSegmentEntries[Segment];
    static_assert(kEntries >= 1, "each segment holds at least the entry above its subtree");
    PathEntry entries[kEntries];
};

template <std::size_t Segment>
bool isFull(std::size_t top)
{
    return top == FixedPath<Segment>::kEntries - 1;
}

// The entry for a node the walk leaves by its left link.  The low bit of
// the address is clear, so adding the tag sets it (in two instructions on
// x86, where an or would take four).
template <typename Access>
PathEntry leftTurn(const Access &access, NodeOf<Access> *node)
{
    NodeOf<Access> *right = rightOf(access, node);
    prefetchRightTurn(node, right);
    return addressOf(node) + PathEntry{right != nullptr};
}

bool rightIsAhead(PathEntry entry)
{
    return (entry & kRightAhead) != 0;
}

template <typename Node>
Node *nodeOf(PathEntry entry)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address part of a tagged pointer
    return reinterpret_cast<Node *>(entry & ~kRightAhead);
}

// nodeOf for an entry known to carry no tag.
template <typename Node>
Node *untaggedNode(PathEntry entry)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an untagged entry is a plain address
    return reinterpret_cast<Node *>(entry);
}

template <std::size_t Segment, typename Access>
void releaseFixed(const Access &access, NodeOf<Access> *root);

// A subtree whose root, no leaf, lies past a full segment: the next
// segment's walk, in a frame of its own, or past the last one the lending
// walk.  Leaf children never come here: the descent releases them first.
template <std::size_t Segment, typename Access>
void releaseBeyond(const Access &access, NodeOf<Access> *subtree)
{
    if constexpr (Segment + 1 < kSegments)
        releaseFixed<Segment + 1>(access, subtree);
    else
        releaseLending(access, subtree);
}

// Goes down from node to the first node of its subtree in post-order,
// releasing on the way the leaf children before it, which need no entry:
// down the left links as far as they lead, then down a right link, and on
// down the right links while the nodes they reach have no left link.  Down
// the left links, the load of a child's own left link, which the next step
// needs anyway, tells whether the child is a leaf (no left link, then no
// right one).  A child that would need an entry past the segment's last is
// released beyond it, in its turn.
//
// Unrolled, the steps down either link take two to a pass, as the
// recursion goes down several levels a call: a host releases many trees of
// one shape, and the processor then foresees where the descent ends
// (docs/measurements.md, "Two steps a pass").  gcc unrolls the loops late,
// after their induction variables are settled, so the frame stays as it
// was, and by a power of two, as it does every loop whose count is known
// only as it runs.
template <std::size_t Segment, typename Access>
NodeOf<Access> *leftDeepestFixed(const Access &access, FixedPath<Segment> &path, std::size_t &top,
                                 NodeOf<Access> *node)
{
    for (;;) {
        ZELCOND_TWO_STEPS_A_PASS
        for (NodeOf<Access> *left = leftOf(access, node); left != nullptr;) {
            NodeOf<Access> *below = leftOf(access, left);
            if (!below && !rightOf(access, left)) {
                releaseNode(access, left);
                break;
            }
            if (isFull<Segment>(top)) {
                releaseBeyond<Segment>(access, left);
                break;
            }
            path.entries[++top] = leftTurn(access, node);
            node = left;
            if (!ZELCOND_STEPS_IN_ONE_LOOP && !below)
                break;
            left = below;
        }
        NodeOf<Access> *right = rightOf(access, node);
        ZELCOND_TWO_STEPS_A_PASS
        for (; right != nullptr; right = rightOf(access, node)) {
            if (isLeaf(access, right)) {
                releaseNode(access, right);
                return node;
            }
            if (isFull<Segment>(top)) {
                releaseBeyond<Segment>(access, right);
                return node;
            }
            path.entries[++top] = addressOf(node);
            node = right;
            // A left link to go down, or one step a pass: back to the left.
            if (!ZELCOND_STEPS_IN_ONE_LOOP || leftOf(access, node))
                break;
        }
        // Left by the loop's own test: node has no right side at all.
        if (!right)
            return node;
    }
}

// node's children are released: releases node, and each ancestor with
// nothing ahead as the walk comes back to it, up to the first whose right
// side is ahead.  Releases that right side when it is a leaf and goes on
// up; otherwise returns the right child, whose subtree is to be walked
// next.  Returns null once the segment's root is released.
template <std::size_t Segment, typename Access>
NodeOf<Access> *nextSubtreeFixed(const Access &access, FixedPath<Segment> &path, std::size_t &top,
                                 NodeOf<Access> *node)
{
    for (;;) {
        // Each entry is read before the node below it goes, so that the
        // load and the tag test need not wait for its release
        // (docs/measurements.md, "The entry read first").  Held across the
        // call, the entry takes no larger frame.
        PathEntry entry = path.entries[top--];
        releaseNode(access, node);
        // The way up a chain, in a loop of its own: one branch a step,
        // where passes of the outer loop take two (docs/measurements.md,
        // "The way up in a loop of its own").
        while (!rightIsAhead(entry)) {
            node = untaggedNode<NodeOf<Access>>(entry);
            entry = path.entries[top--];
            releaseNode(access, node);
        }
        node = nodeOf<NodeOf<Access>>(entry);
        if (!node)
            return nullptr;
        NodeOf<Access> *right = rightOf(access, node);
        if (!rightSideIsDone(access, right)) {
            path.entries[++top] = addressOf(node);
            return right;
        }
    }
}

// Releases the subtree under root keeping its ancestors in this frame's
// segment.  Never inlined: a segment's stack is taken only when the tree
// reaches it.
template <std::size_t Segment, typename Access>
[[gnu::noinline]] void releaseFixed(const Access &access, NodeOf<Access> *root)
{
    FixedPath<Segment> path;
    path.entries[0] = kAboveTheRoot;
    std::size_t top = 0;
    for (NodeOf<Access> *node = root; node;)
        node = nextSubtreeFixed(access, path, top, leftDeepestFixed(access, path, top, node));
}

// How many levels at the top of a tree are released as the recursion
// releases them, all in one frame; below them, a subtree that
// is no leaf goes to the fixed walk.  Five is the period of gcc's code for
// the recursion, which folds five levels into each frame: the five take
// about the stack of the recursion's first frame, so that below them the
// walk's excess over the recursion stays what it is without them
// (tests/statedStack.hpp holds the figures); six and seven were no faster
// (docs/measurements.md, "Six or seven top levels").  The tests build
// the library with fewer (ZELCOND_RECURSION_LEVELS).
#ifndef ZELCOND_RECURSION_LEVELS
#define ZELCOND_RECURSION_LEVELS 5
#endif
constexpr std::size_t kRecursionLevels = ZELCOND_RECURSION_LEVELS;

// Releases the subtree under node, LevelsLeft levels above the walk.  Each
// level is inlined into the one above, so that the levels take one frame
// and keep each node where the recursion's code keeps it; a depth counted
// as the release runs made a poor recursion (docs/measurements.md, "The
// top levels' depth counted as the release runs").
template <std::size_t LevelsLeft, typename Access>
[[gnu::always_inline]] inline void releaseTop(const Access &access, NodeOf<Access> *node)
{
    if constexpr (LevelsLeft == 0) {
        if (isLeaf(access, node))
            releaseNode(access, node);
        else
            releaseFixed<0>(access, node);
    } else {
        if (leftOf(access, node))
            releaseTop<LevelsLeft - 1>(access, leftOf(access, node));
        if (rightOf(access, node))
            releaseTop<LevelsLeft - 1>(access, rightOf(access, node));
        releaseNode(access, node);
    }
}

// The whole release of the tree under root, null included, in the
// caller's frame.
template <typename Access>
[[gnu::always_inline]] inline void releaseTree(const Access &access, NodeOf<Access> *root)
{
    if (root)
        releaseTop<kRecursionLevels>(access, root);
}

// The top levels of a tree whose root is no leaf, in a frame of their own.
template <typename Access>
[[gnu::noinline]] void releaseTopLevels(NodeOf<Access> *root)
{
    releaseTop<kRecursionLevels>(Access{}, root);
}

// A tree of one node, in a frame that saves the registers releasing a node
// needs, not the top levels' many.
template <typename Access>
[[gnu::noinline]] void releaseLoneNode(NodeOf<Access> *root)
{
    releaseNode(Access{}, root);
}

// The whole release of the tree under root, null included, by an Access
// that holds nothing: it leaves by a jump, with the root alone, for a lone
// node's release or for the top levels'.  A null root reaches neither.
template <typename Access>
[[gnu::always_inline]] inline void releaseTreeByJump(NodeOf<Access> *root)
{
    if (!root)
        return;
    if (isLeaf(Access{}, root))
        releaseLoneNode<Access>(root);
    else
        releaseTopLevels<Access>(root);
}

} // namespace

#endif
