// Every binary tree shape of up to a dozen nodes, released by a build of
// zelFreeCond with few levels in the recursion's form and path segments of
// only a few entries each (ZELCOND_RECURSION_LEVELS, ZELCOND_PATH_SEGMENTS),
// so that every way a tree can cross from the top levels into the walk,
// straddle the end of a segment, cross into the next one or past the last
// into the lending walk, and every mix of these, is met in some tree.
// Each release is checked against the reference model: every call in
// order, every block intact when freed, nothing allocated.  Trees no
// taller than the path holds are released from read-only pages, where any
// write faults; every taller tree must be written.  The same shapes go to
// zelFreeTree in each host layout of hostTree.hpp.
#include "hostTree.hpp"
#include "releaseLog.hpp"
#include "releaseShape.hpp"
#include "testSettings.hpp"
#include "zelComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace zeltest {
namespace {

std::string segmentsText()
{
    std::string text;
    for (std::size_t segment : kSegmentEntries)
        text += (text.empty() ? "" : ", ") + std::to_string(segment);
    return text;
}

// Twelve nodes are 208012 shapes; ZELCOND_TEST_MAX_NODES sets fewer where
// the run is slowed down, as under valgrind.
std::size_t maxNodes()
{
    return sizeSetting("ZELCOND_TEST_MAX_NODES", 12);
}

// Up to this size every subset of the nodes carries a comparison in some
// release; beyond it, a few patterns per shape.
constexpr std::size_t kEveryPatternNodes = 6;

// A shape is its nodes' links in preorder, one byte a node.
constexpr std::uint8_t kHasLeft = 1;
constexpr std::uint8_t kHasRight = 2;

struct ShapesOfSize {
    std::size_t count = 0;
    std::vector<std::uint8_t> links; // count shapes, each `nodes` bytes
};

// shapes[n] holds every shape of n nodes: a root, then each shape of k nodes
// on its left beside each shape of n - 1 - k nodes on its right.
std::vector<ShapesOfSize> everyShape(std::size_t maxNodes)
{
    std::vector<ShapesOfSize> shapes(maxNodes + 1);
    shapes[0].count = 1;
    for (std::size_t n = 1; n <= maxNodes; n++) {
        for (std::size_t k = 0; k < n; k++) {
            const ShapesOfSize &left = shapes[k];
            const ShapesOfSize &right = shapes[n - 1 - k];
            auto root = static_cast<std::uint8_t>((k > 0 ? kHasLeft : 0) | (n - 1 - k > 0 ? kHasRight : 0));
            for (std::size_t i = 0; i < left.count; i++) {
                for (std::size_t j = 0; j < right.count; j++) {
                    shapes[n].links.push_back(root);
                    auto leftShape = left.links.begin() + static_cast<std::ptrdiff_t>(i * k);
                    shapes[n].links.insert(shapes[n].links.end(), leftShape,
                                           leftShape + static_cast<std::ptrdiff_t>(k));
                    auto rightShape = right.links.begin() + static_cast<std::ptrdiff_t>(j * (n - 1 - k));
                    shapes[n].links.insert(shapes[n].links.end(), rightShape,
                                           rightShape + static_cast<std::ptrdiff_t>(n - 1 - k));
                }
            }
            shapes[n].count += left.count * right.count;
        }
    }
    return shapes;
}

// One tree built from a shape; bit i of comparisons gives the node i-th in
// preorder a comparison.
class ShapedTree {
public:
    ShapedTree(const std::uint8_t *links, std::size_t nodes, std::uint32_t comparisons)
        : links_(links), comparisons_(comparisons)
    {
        root_ = nodes ? build(1) : nullptr;
    }

    ZelCondNode *root() const { return root_; }
    std::size_t height() const { return height_; }

private:
    ZelCondNode *build(std::size_t depth)
    {
        std::size_t index = next_++;
        height_ = std::max(height_, depth);
        auto *node = static_cast<ZelCondNode *>(std::malloc(sizeof(ZelCondNode)));
        node->op = static_cast<std::uint32_t>(index) * 0x9e3779b9u;
        node->comparison = ((comparisons_ >> index) & 1) != 0 ? zelMakeComparison("c") : nullptr;
        node->leftCond = (links_[index] & kHasLeft) != 0 ? build(depth + 1) : nullptr;
        node->rightCond = (links_[index] & kHasRight) != 0 ? build(depth + 1) : nullptr;
        return node;
    }

    const std::uint8_t *links_;
    std::uint32_t comparisons_;
    std::size_t next_ = 0;
    std::size_t height_ = 0;
    ZelCondNode *root_ = nullptr;
};

// The shape in words: each node's links in preorder, L, R, B(oth) or -.
std::string describe(const std::uint8_t *links, std::size_t nodes, std::uint32_t comparisons)
{
    std::string text = "shape ";
    for (std::size_t i = 0; i < nodes; i++)
        text += "-LRB"[links[i]];
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, ", comparisons on the nodes of mask %#x (preorder bits)",
                  comparisons);
    return text + pattern;
}

// Releases one tree and returns what went wrong, or nothing.  A tree the
// path holds is released from readOnly, where a write faults; a taller one
// must have some node written while the release ran.
std::string releaseAndCheck(const std::uint8_t *links, std::size_t nodes, std::uint32_t comparisons,
                            ReadOnlyNodes &readOnly, std::size_t &height)
{
    ShapedTree tree(links, nodes, comparisons);
    height = tree.height();
    bool mustBeOnlyRead = height <= readOnlyHeight();
    ZelCondNode *root = mustBeOnlyRead ? readOnly.moveIn(tree.root()) : tree.root();
    std::vector<Release> expected = expectedReleases(root);
    std::vector<NodeCopy> builtNodes;
    ReleaseLog log(expected.size());
    if (mustBeOnlyRead) {
        log.releaseReadOnly(root, readOnly);
    } else {
        builtNodes = copyNodes(postorderOf(root));
        log.watchLiveNodes(&builtNodes);
        log.release(root);
    }

    if (log.allocations() != 0)
        return "allocated during the release";
    if (log.overflowed() || log.releases() != expected)
        return firstDifference(log.releases(), expected);
    if (!mustBeOnlyRead && log.liveNodesChanged() == 0)
        return "wrote no node at height " + std::to_string(height);
    return "";
}

// The same for zelFreeTree, the shape in a host's layout.
std::string releaseHostAndCheck(const std::uint8_t *links, std::size_t nodes, const HostLayout &layout,
                                std::size_t &height)
{
    ShapedTree shape(links, nodes, 0);
    HostTree tree(shape.root(), layout);
    zelFreeCond(shape.root());
    height = tree.height();
    bool mustBeOnlyRead = height <= readOnlyHeight();
    tree.release(mustBeOnlyRead, !mustBeOnlyRead);
    if (!tree.fault().empty())
        return tree.fault();
    if (!mustBeOnlyRead && !tree.liveNodeChanged())
        return "wrote no node at height " + std::to_string(height);
    return "";
}

class EveryTree : public testing::Test {
protected:
    // Releases every shape of n nodes with each comparison pattern given,
    // and with one pattern more of rng's choosing where rng is given; stops
    // at the first tree that fails.
    void releaseEveryShape(std::size_t n, std::vector<std::uint32_t> patterns, std::mt19937 *rng = nullptr)
    {
        const ShapesOfSize &ofSize = shapes_[n];
        if (rng)
            patterns.push_back(0);
        for (std::size_t s = 0; s < ofSize.count; s++) {
            const std::uint8_t *links = ofSize.links.data() + s * n;
            if (rng)
                patterns.back() = static_cast<std::uint32_t>((*rng)()) & ((1u << n) - 1);
            for (std::uint32_t pattern : patterns) {
                std::size_t height = 0;
                std::string fault = releaseAndCheck(links, n, pattern, readOnly_, height);
                if (!fault.empty()) {
                    ADD_FAILURE() << describe(links, n, pattern) << ": " << fault;
                    return;
                }
                trees_++;
                treesJustPastThePath_ += height == readOnlyHeight() + 1;
            }
        }
    }

    // The boundary is proven only if trees one level past it were met,
    // which the sizes up to largest hold; where they cannot, it says so.
    void expectTreesPastThePath(std::size_t largest) const
    {
        if (readOnlyHeight() + 1 <= largest)
            EXPECT_GT(treesJustPastThePath_, 0u) << "no tree of height " << readOnlyHeight() + 1;
        else
            std::printf("no tree of %zu nodes or fewer reaches the lending walk, at height %zu\n", largest,
                        readOnlyHeight() + 1);
    }

    void TearDown() override
    {
        std::printf("%zu trees released, %zu levels in the recursion's form, path segments of %s entries, "
                    "read-only height %zu\n",
                    trees_, kRecursionLevels, segmentsText().c_str(), readOnlyHeight());
    }

    std::vector<ShapesOfSize> shapes_ = everyShape(maxNodes());
    ReadOnlyNodes readOnly_{16};
    std::size_t trees_ = 0;
    std::size_t treesJustPastThePath_ = 0;
};

TEST_F(EveryTree, MatchesTheModelWithEveryPatternOfComparisons)
{
    for (std::size_t n = 0; n <= std::min(maxNodes(), kEveryPatternNodes); n++) {
        std::vector<std::uint32_t> patterns;
        for (std::uint32_t pattern = 0; pattern < (1u << n); pattern++)
            patterns.push_back(pattern);
        releaseEveryShape(n, patterns);
        if (HasFailure())
            return;
    }
    expectTreesPastThePath(std::min(maxNodes(), kEveryPatternNodes));
}

TEST_F(EveryTree, ZelFreeTreeMatchesTheModelInEveryLayout)
{
    for (const HostLayout &layout : kHostLayouts) {
        for (std::size_t n = 0; n <= maxNodes(); n++) {
            const ShapesOfSize &ofSize = shapes_[n];
            for (std::size_t s = 0; s < ofSize.count; s++) {
                const std::uint8_t *links = ofSize.links.data() + s * n;
                std::size_t height = 0;
                std::string fault = releaseHostAndCheck(links, n, layout, height);
                if (!fault.empty()) {
                    ADD_FAILURE() << layout.name << " layout, " << describe(links, n, 0) << ": " << fault;
                    return;
                }
                trees_++;
                treesJustPastThePath_ += height == readOnlyHeight() + 1;
            }
        }
    }
    expectTreesPastThePath(maxNodes());
}

TEST_F(EveryTree, MatchesTheModelUpToADozenNodes)
{
    std::mt19937 rng(pathEntries()); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same trees every run
    for (std::size_t n = kEveryPatternNodes + 1; n <= maxNodes(); n++) {
        std::uint32_t all = (1u << n) - 1;
        releaseEveryShape(n, {0, all, all & 0x55555555u, all & 0xaaaaaaaau}, &rng);
        if (HasFailure())
            return;
    }
    if (maxNodes() > kEveryPatternNodes)
        expectTreesPastThePath(maxNodes());
}

} // namespace
} // namespace zeltest
