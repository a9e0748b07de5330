/*
 * Records the calls one run of zelFreeCond makes and works out the calls it should make, so that
 * the two lists can be compared entry by entry. ReleaseLog::release sets a per-thread pointer, the
 * --wrap functions below find the log through it, and they note a call before carrying it out. The
 * expected list comes from a recursion or a postorder listing; both read the nodes, so it has to
 * be built before the release.
 */
#include "releaseLog.hpp"
#include "zelComparison.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The linker gives --wrap symbols these reserved names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
// Inside a wrapper the plain name free would lead back to the wrapper; these names reach the
// wrapped functions themselves.
void __real_free(void *block);
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t size);
void __real_zelFreeComparison(ZelComparison *comparison);
void __real_zelFreeCond(ZelCondNode *root);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace zeltest {
namespace {

// The log of the release running on this thread, if any, and the log that
// the wrappers note calls in: the same while zelFreeCond runs, none while a
// comparison gives back its own blocks.  A comparison that releases a
// sub-query with zelFreeCond turns the noting back on for that release, so
// a log holds every nested release in the place where it happened.
thread_local ReleaseLog *active = nullptr;
thread_local ReleaseLog *recording = nullptr;

// The read-only nodes of the release running on this thread, if any: free
// leaves them where they are.
thread_local const ReadOnlyNodes *sealed = nullptr;

bool sameNode(const ZelCondNode &a, const ZelCondNode &b)
{
    return a.op == b.op && a.leftCond == b.leftCond && a.rightCond == b.rightCond &&
           a.comparison == b.comparison;
}

void expectPostorder(const std::vector<ZelCondNode *> &postorder, std::vector<Release> &releases);

// The calls that release node itself, its subtrees being gone: its
// comparison, with the whole release of the sub-query the comparison owns,
// then the node.
void expectNode(const ZelCondNode *node, std::vector<Release> &releases)
{
    if (node->comparison) {
        releases.push_back({true, node->comparison, {}});
        // A sub-query's entries go between its comparison and the node that carries it: for node N
        // with comparison C, whose sub-query is the single bare node S, they are C, S, N. The
        // recursion is as deep as sub-queries are nested, whatever the height of the trees.
        if (ZelCondNode *subquery = zelComparisonSubquery(node->comparison))
            expectPostorder(postorderOf(subquery), releases);
    }
    releases.push_back({false, node, *node});
}

void expectPostorder(const std::vector<ZelCondNode *> &postorder, std::vector<Release> &releases)
{
    for (const ZelCondNode *node : postorder)
        expectNode(node, releases);
}

void expectSubtree(const ZelCondNode *node, std::vector<Release> &releases)
{
    if (!node)
        return;
    expectSubtree(node->leftCond, releases);
    expectSubtree(node->rightCond, releases);
    expectNode(node, releases);
}

} // namespace

bool Release::operator==(const Release &other) const
{
    return isComparison == other.isComparison && block == other.block && sameNode(contents, other.contents);
}

ReleaseLog::ReleaseLog(std::size_t maxReleases)
{
    releases_.reserve(maxReleases);
}

void ReleaseLog::watchLiveNodes(const std::vector<NodeCopy> *stillLive)
{
    // Only the pointer is kept, so the vector must outlive the release. nodesFreed_ is the index
    // into it and is never reset, so a log that watches nodes is good for one release.
    stillLive_ = stillLive;
}

void ReleaseLog::release(ZelCondNode *root)
{
    // This alone records nothing: the call below goes through __wrap_zelFreeCond, which copies
    // active to recording.
    active = this;
    zelFreeCond(root);
    active = nullptr;
}

void ReleaseLog::releaseReadOnly(ZelCondNode *root, ReadOnlyNodes &nodes)
{
    // Set before the release so that __wrap_free does not pass a block from these pages on to
    // __real_free.
    sealed = &nodes;
    nodes.seal();
    release(root);
    nodes.unsealAndClear();
    sealed = nullptr;
}

void ReleaseLog::append(const Release &release)
{
    // Growing the vector would allocate in the middle of the release being recorded, so an entry
    // past the capacity is dropped and flagged; the callers' counters still go up.
    if (releases_.size() < releases_.capacity())
        releases_.push_back(release);
    else
        overflowed_ = true;
}

void ReleaseLog::noteFree(void *block)
{
    if (stillLive_) {
        // Nodes before nodesFreed_ count as given back and are not read. A tree of three nodes
        // takes 3, 2 and 1 checks, so the cost grows with the square of the size. A changed node
        // is counted again at each free up to its own.
        for (std::size_t i = nodesFreed_; i < stillLive_->size(); i++) {
            const NodeCopy &copy = (*stillLive_)[i];
            liveNodesChanged_ += !sameNode(*copy.node, copy.contents);
        }
    }
    nodesFreed_++;
    Release freed{false, block, {}};
    // free(NULL) is logged too, with zero contents. Any other block is read for the size of a
    // whole node, while it is still valid.
    if (block)
        std::memcpy(&freed.contents, block, sizeof freed.contents);
    append(freed);
}

void ReleaseLog::noteComparison(ZelComparison *comparison)
{
    comparisonsFreed_++;
    append({true, comparison, {}});
}

std::vector<Release> expectedReleases(const ZelCondNode *root)
{
    std::vector<Release> releases;
    expectSubtree(root, releases);
    return releases;
}

std::vector<Release> expectedReleases(const std::vector<ZelCondNode *> &postorder)
{
    std::vector<Release> releases;
    releases.reserve(2 * postorder.size());
    expectPostorder(postorder, releases);
    return releases;
}

std::vector<ZelCondNode *> postorderOf(ZelCondNode *root)
{
    std::vector<ZelCondNode *> order;
    std::vector<ZelCondNode *> pending;
    if (root)
        pending.push_back(root);
    // Left is pushed first, so right comes off first. A root R with children A and B is listed R,
    // B, A, which reversed is A, B, R.
    while (!pending.empty()) {
        ZelCondNode *node = pending.back();
        pending.pop_back();
        order.push_back(node);
        for (ZelCondNode *child : {node->leftCond, node->rightCond})
            if (child)
                pending.push_back(child);
    }
    std::reverse(order.begin(), order.end());
    return order;
}

std::vector<NodeCopy> copyNodes(const std::vector<ZelCondNode *> &postorder)
{
    std::vector<NodeCopy> copies;
    copies.reserve(postorder.size());
    for (const ZelCondNode *node : postorder)
        copies.push_back({node, *node});
    return copies;
}

std::string firstDifference(const std::vector<Release> &actual, const std::vector<Release> &expected)
{
    std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; i++) {
        if (!(actual[i] == expected[i]))
            return "release " + std::to_string(i) + " was " + describe(actual[i]) + ", expected " +
                   describe(expected[i]);
    }
    if (actual.size() != expected.size())
        return std::to_string(actual.size()) + " releases, expected " + std::to_string(expected.size());
    return "";
}

std::string describe(const Release &release)
{
    char text[96];
    if (release.isComparison)
        std::snprintf(text, sizeof text, "zelFreeComparison(%p)", release.block);
    else
        std::snprintf(text, sizeof text, "free(%p) {op %#x, left %p, right %p, comparison %p}", release.block,
                      static_cast<unsigned>(release.contents.op),
                      static_cast<void *>(release.contents.leftCond),
                      static_cast<void *>(release.contents.rightCond),
                      static_cast<void *>(release.contents.comparison));
    return text;
}

} // namespace zeltest

using zeltest::active;
using zeltest::recording;
using zeltest::sealed;

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

void __wrap_free(void *block)
{
    if (recording)
        recording->noteFree(block);
    if (!sealed || !sealed->holds(block))
        __real_free(block);
}

void *__wrap_malloc(std::size_t size)
{
    if (recording)
        recording->noteAllocation();
    return __real_malloc(size);
}

void *__wrap_calloc(std::size_t count, std::size_t size)
{
    if (recording)
        recording->noteAllocation();
    return __real_calloc(count, size);
}

void *__wrap_realloc(void *block, std::size_t size)
{
    if (recording)
        recording->noteAllocation();
    return __real_realloc(block, size);
}

void __wrap_zelFreeComparison(ZelComparison *comparison)
{
    // Blocks the comparison frees for itself are not nodes, and noteFree would read them as such,
    // so recording is off during the call. A sub-query's release turns it on from active and puts
    // it back to null on return.
    zeltest::ReleaseLog *log = recording;
    if (log)
        log->noteComparison(comparison);
    recording = nullptr;
    __real_zelFreeComparison(comparison);
    recording = log;
}

void __wrap_zelFreeCond(ZelCondNode *root)
{
    // Outside ReleaseLog::release active is null, so an ordinary zelFreeCond goes unrecorded.
    zeltest::ReleaseLog *outer = recording;
    recording = active;
    __real_zelFreeCond(root);
    recording = outer;
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
