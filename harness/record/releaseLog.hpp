// Records what zelFreeCond gives back, as it happens.
//
// The test programs link the static library with
//   -Wl,--wrap=free,--wrap=malloc,--wrap=calloc,--wrap=realloc,
//   --wrap=zelFreeComparison,--wrap=zelFreeCond
// so each of the library's calls passes through a wrapper here.  While a
// ReleaseLog is recording on a thread, the wrappers note every node freed
// (with its contents at that moment), every comparison released and every
// allocation, then carry out the call.  What a comparison frees of its own
// is not noted, but the nodes and comparisons of a sub-query it releases
// with zelFreeCond are, in their place.
#ifndef ZELCOND_RELEASE_LOG_HPP
#define ZELCOND_RELEASE_LOG_HPP

#include "readOnlyNodes.hpp"
#include "zelCond.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zeltest {

struct Release {
    bool isComparison; // zelFreeComparison(block), else free(block)
    const void *block;
    ZelCondNode contents; // the node as it reached free; zero for comparisons

    bool operator==(const Release &other) const;
};

// A node and its contents as built.
struct NodeCopy {
    const ZelCondNode *node;
    ZelCondNode contents;
};

class ReleaseLog {
public:
    // Room for maxReleases entries is taken now, so that recording allocates
    // nothing while the release runs.
    explicit ReleaseLog(std::size_t maxReleases);

    // Makes every free check, besides the node freed, that the nodes in
    // stillLive from the current free onwards hold their built contents.
    // stillLive lists every node of the tree in the order expected for free.
    void watchLiveNodes(const std::vector<NodeCopy> *stillLive);

    // zelFreeCond(root), recorded.
    void release(ZelCondNode *root);

    // The same for a tree moved into nodes, which are read-only while it
    // runs: free notes each of them and leaves it where it is, and nodes is
    // cleared afterwards.  A write into any node faults.
    void releaseReadOnly(ZelCondNode *root, ReadOnlyNodes &nodes);

    const std::vector<Release> &releases() const { return releases_; }
    std::size_t nodesFreed() const { return nodesFreed_; }
    std::size_t comparisonsFreed() const { return comparisonsFreed_; }
    std::size_t allocations() const { return allocations_; }
    std::size_t liveNodesChanged() const { return liveNodesChanged_; }
    bool overflowed() const { return overflowed_; }

    void noteFree(void *block);
    void noteComparison(ZelComparison *comparison);
    void noteAllocation() { allocations_++; }

private:
    void append(const Release &release);

    std::vector<Release> releases_;
    const std::vector<NodeCopy> *stillLive_ = nullptr;
    std::size_t nodesFreed_ = 0;
    std::size_t comparisonsFreed_ = 0;
    std::size_t allocations_ = 0;
    std::size_t liveNodesChanged_ = 0;
    bool overflowed_ = false;
};

// What the release must do with the tree under root, worked out by the
// textbook recursion: left subtree, right subtree, comparison (with the
// whole release of the sub-query it owns), node.  For trees shallow enough
// to recurse over on the test's own stack.
std::vector<Release> expectedReleases(const ZelCondNode *root);

// The same, from the nodes listed in release order; for any height.
std::vector<Release> expectedReleases(const std::vector<ZelCondNode *> &postorder);

// The nodes of the tree under root in release order, worked out without
// recursion (root-right-left preorder, reversed); for any height.
std::vector<ZelCondNode *> postorderOf(ZelCondNode *root);

// Every node of the tree with its contents, in release order.
std::vector<NodeCopy> copyNodes(const std::vector<ZelCondNode *> &postorder);

std::string describe(const Release &release);

// Where two logs first part, in words; empty when they are equal.
std::string firstDifference(const std::vector<Release> &actual, const std::vector<Release> &expected);

} // namespace zeltest

#endif
