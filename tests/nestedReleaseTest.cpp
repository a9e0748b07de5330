// Comparisons that own conditions of their own, as a sub-query does: the
// host's zelFreeComparison releases such a condition with zelFreeCond, so
// releases nest, each inside the comparison call of the one around it, and
// each on the stack that the outer ones left free.
#include "releaseLog.hpp"
#include "stackRun.hpp"
#include "treeShapes.hpp"
#include "zelComparison.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zeltest {
namespace {

using zelshapes::Order;
using zelshapes::Shape;
using zelshapes::TreePlan;

// AddressSanitizer makes every frame several times larger: the dozen levels
// that 64 KiB holds are checked in the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackBytes = std::size_t{1024} * 1024;
#else
constexpr std::size_t kStackBytes = std::size_t{64} * 1024;
#endif

// As many nested releases as the documented limits promise a 64 KiB stack.
constexpr std::size_t kNestingLevels = 12;

// A tree well within the fixed stack, and one that goes far past it.
const TreePlan kShallow{Shape::balanced, 63, Order::scattered, 7};
const TreePlan kDeep{Shape::leftConditions, 6001, Order::parser, 7};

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
};

class NestedReleases : public testing::TestWithParam<NestingCase> {};

TEST_P(NestedReleases, CompleteInsideTheirComparisonsOnASmallStack)
{
    for (std::size_t depth : {std::size_t{1}, std::size_t{2}, kNestingLevels}) {
        std::vector<TreePlan> levels;
        for (std::size_t level = 0; level < depth; level++)
            levels.push_back(level % 2 ? GetParam().odd : GetParam().even);
        std::size_t stackUsed = 0;
        EXPECT_EQ(releaseNested(levels, stackUsed), "") << depth << " levels";
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, NestedReleases,
                         testing::Values(NestingCase{"Shallow", kShallow, kShallow},
                                         NestingCase{"Deep", kDeep, kDeep},
                                         NestingCase{"DeepInShallow", kShallow, kDeep},
                                         NestingCase{"ShallowInDeep", kDeep, kShallow}),
                         [](const testing::TestParamInfo<NestingCase> &info) { return info.param.name; });

// What each level costs, reported for the documented limits: the stack of
// kNestingLevels deep trees, less that of one, per level added.
TEST(NestedReleases, ReportTheStackEachLevelTakes)
{
    std::size_t one = 0;
    std::size_t all = 0;
    ASSERT_EQ(releaseNested({kDeep}, one), "");
    ASSERT_EQ(releaseNested(std::vector<TreePlan>(kNestingLevels, kDeep), all), "");
    std::size_t perLevel = (all - one) / (kNestingLevels - 1);
    std::printf("peak stack: %zu bytes for one release, %zu for %zu nested; %zu bytes per level\n", one, all,
                kNestingLevels, perLevel);
    RecordProperty("stackBytesPerNestingLevel", static_cast<int>(perLevel));
}

} // namespace
} // namespace zeltest
