// Comparisons that own conditions of their own, as a sub-query does: the
// host's zelFreeComparison releases such a condition with zelFreeCond, so
// releases nest, each inside the comparison call of the one around it, and
// each on the stack that the outer ones left free.
#include "releaseLog.hpp"
#include "releaseShape.hpp"
#include "stackRun.hpp"
#include "statedStack.hpp"
#include "treeShapes.hpp"
#include "zelComparison.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace zeltest {
namespace {

using zelshapes::Order;
using zelshapes::Shape;
using zelshapes::TreePlan;

// The levels are those that a 64 KiB stack holds by the stated figures.
// Where those do not hold (AddressSanitizer makes every frame several times
// larger; another optimisation makes them other sizes) they run on a
// larger stack: the 64 KiB are checked where the figures hold.
constexpr std::size_t kFiguredStackBytes = std::size_t{64} * 1024;
constexpr std::size_t kStackBytes = kFiguresHold ? kFiguredStackBytes : std::size_t{1024} * 1024;

// A tree within the path's first segment, and one that goes far past the
// whole path.
const TreePlan kShallow{Shape::balanced, 63, Order::scattered, 7};
const TreePlan kDeep{Shape::leftConditions, 6001, Order::parser, 7};

// What a level of each takes at most: what the release takes at the tree's
// height, the ceiling for the deep one and the first step's figure for the
// shallow one (six levels), and room for this program's comparison and
// recording wrappers around it, a few frames (s390x's are at least 160
// bytes each).  The thread itself and the log take the rest.
constexpr std::size_t kRoomBesidesTheRelease = 64 * sizeof(void *);
constexpr std::size_t kDeepLevelBytes = kCeiling + kRoomBesidesTheRelease;
constexpr std::size_t kShallowLevelBytes = kStated.fromStep[0] + kRoomBesidesTheRelease;
constexpr std::size_t kThreadBytes = std::size_t{8} * 1024;

// As many nested levels as the stack holds by these figures.
constexpr std::size_t levelsThatFit(std::size_t levelBytes)
{
    return (kFiguredStackBytes - kThreadBytes) / levelBytes;
}

struct NestedTrees {
    ZelCondNode *root = nullptr;
    std::size_t nodes = 0;
    std::size_t comparisons = 0;
};

// levels trees, each owned by the first comparison that the tree around it
// releases: in a deep tree that is at the bottom of its chain, where the
// outer walk is the furthest past its fixed stack.
NestedTrees buildNested(const std::vector<TreePlan> &levels)
{
    NestedTrees nested;
    for (auto plan = levels.rbegin(); plan != levels.rend(); ++plan) {
        zelshapes::Tree tree = zelshapes::buildTree(*plan);
        nested.nodes += plan->nodes;
        nested.comparisons += tree.comparisons;
        for (ZelCondNode *node : tree.postorder) {
            if (node->comparison) {
                zelComparisonAdoptSubquery(node->comparison, nested.root);
                break;
            }
        }
        nested.root = tree.root;
    }
    return nested;
}

// What one release of the nested trees did wrong, or nothing; sets the peak
// stack use of the thread it ran on.
std::string releaseNested(const std::vector<TreePlan> &levels, std::size_t &stackUsed)
{
    NestedTrees nested = buildNested(levels);
    std::vector<Release> expected = expectedReleases(postorderOf(nested.root));
    ReleaseLog log(expected.size());

    std::optional<std::size_t> used = runOnStack(kStackBytes, [&] { log.release(nested.root); });

    if (!used)
        return "could not start the releasing thread";
    stackUsed = *used;
    if (log.nodesFreed() != nested.nodes || log.comparisonsFreed() != nested.comparisons)
        return std::to_string(log.nodesFreed()) + " nodes and " + std::to_string(log.comparisonsFreed()) +
               " comparisons released, expected " + std::to_string(nested.nodes) + " and " +
               std::to_string(nested.comparisons);
    if (log.allocations() != 0)
        return "allocated during the release";
    return firstDifference(log.releases(), expected);
}

struct NestingCase {
    const char *name;
    TreePlan even; // the outermost tree and every second one inside it
    TreePlan odd;
    std::size_t levelBytes; // the larger of the two
};

// gtest would print the case's bytes, padding included.
void PrintTo(const NestingCase &nesting, std::ostream *out)
{
    *out << nesting.name;
}

class NestedReleases : public testing::TestWithParam<NestingCase> {};

TEST_P(NestedReleases, CompleteInsideTheirComparisonsOnASmallStack)
{
    for (std::size_t depth : {std::size_t{1}, std::size_t{2}, levelsThatFit(GetParam().levelBytes)}) {
        std::vector<TreePlan> levels;
        for (std::size_t level = 0; level < depth; level++)
            levels.push_back(level % 2 ? GetParam().odd : GetParam().even);
        std::size_t stackUsed = 0;
        EXPECT_EQ(releaseNested(levels, stackUsed), "") << depth << " levels";
        if (kFiguresHold) {
            EXPECT_LE(stackUsed, kThreadBytes + depth * GetParam().levelBytes) << depth << " levels";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, NestedReleases,
                         testing::Values(NestingCase{"Shallow", kShallow, kShallow, kShallowLevelBytes},
                                         NestingCase{"Deep", kDeep, kDeep, kDeepLevelBytes},
                                         NestingCase{"DeepInShallow", kShallow, kDeep, kDeepLevelBytes},
                                         NestingCase{"ShallowInDeep", kDeep, kShallow, kDeepLevelBytes}),
                         [](const testing::TestParamInfo<NestingCase> &info) { return info.param.name; });

// What each level costs: the stack of as many deep trees as fit, less that
// of one, per level added: no more than the stated ceiling and the room for
// this program's own frames.  (This program links the static library, whose
// frames may be smaller than the shared one's the figures are stated for.)
TEST(NestedReleases, TakeNoMoreStackEachThanTheirFigure)
{
    const std::size_t levels = levelsThatFit(kDeepLevelBytes);
    std::size_t one = 0;
    std::size_t all = 0;
    ASSERT_EQ(releaseNested({kDeep}, one), "");
    ASSERT_EQ(releaseNested(std::vector<TreePlan>(levels, kDeep), all), "");
    std::size_t perLevel = (all - one) / (levels - 1);
    std::printf("peak stack, thread start-up and recording wrappers included: %zu bytes for one release, "
                "%zu for %zu nested; %zu bytes per level\n",
                one, all, levels, perLevel);
    if (kFiguresHold) {
        EXPECT_LE(perLevel, kDeepLevelBytes);
    }
    RecordProperty("stackBytesPerNestingLevel", static_cast<int>(perLevel));
}

// A host's node, whose release function gives back, before the node,
// a tree of the host's own nodes and a condition it owns, each with a
// release of its own inside the outer one.
struct OwningNode {
    OwningNode *left;
    OwningNode *right;
    OwningNode *owned;
    ZelCondNode *condition;
    std::size_t id;
};

struct ReleaseOrder {
    std::vector<std::size_t> ids;
};

void releaseOwningNode(void *node, void *context)
{
    auto *owning = static_cast<OwningNode *>(node);
    if (owning->owned)
        zelFreeTree(owning->owned, offsetof(OwningNode, left), offsetof(OwningNode, right), releaseOwningNode,
                    context);
    zelFreeCond(owning->condition);
    static_cast<ReleaseOrder *>(context)->ids.push_back(owning->id);
    std::free(owning);
}

// A left chain of levels, past the read-only height, whose every hundredth
// node owns a chain of its own, depth times over; the ids of the nodes in
// the order the recursion releases them.
OwningNode *owningChain(std::size_t levels, std::size_t depth, std::size_t &nextId,
                        std::vector<std::size_t> &order)
{
    std::vector<OwningNode *> chain;
    for (std::size_t level = 0; level < levels; level++) {
        auto *node = static_cast<OwningNode *>(std::calloc(1, sizeof(OwningNode)));
        node->left = chain.empty() ? nullptr : chain.back();
        node->condition = zelshapes::buildTree({Shape::balanced, 7, Order::parser, level}).root;
        chain.push_back(node);
    }
    // Bottom up, as a release goes: what a node owns goes just before it.
    for (std::size_t level = 0; level < levels; level++) {
        if (depth > 0 && level % 100 == 0)
            chain[level]->owned = owningChain(levels / 2, depth - 1, nextId, order);
        chain[level]->id = nextId++;
        order.push_back(chain[level]->id);
    }
    return chain.back();
}

TEST(NestedReleases, ReleaseFunctionsReleaseTreesOfTheirOwn)
{
    std::size_t nextId = 0;
    std::vector<std::size_t> expected;
    OwningNode *root = owningChain(readOnlyHeight() + 100, 2, nextId, expected);
    ReleaseOrder released;
    zelFreeTree(root, offsetof(OwningNode, left), offsetof(OwningNode, right), releaseOwningNode, &released);
    EXPECT_EQ(released.ids, expected);
}

} // namespace
} // namespace zeltest
