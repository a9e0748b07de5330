// Release of many generated trees, checked against the reference model:
// every call in order, every node intact when freed, nothing allocated, and
// no node touched at all in trees the release's own path can hold: those
// are released from read-only pages, where a write faults.
#include "hostTree.hpp"
#include "releaseLog.hpp"
#include "releaseShape.hpp"
#include "testNames.hpp"
#include "testSettings.hpp"
#include "treeShapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <random>
#include <string>

namespace zeltest {
namespace {

using zelshapes::Order;
using zelshapes::Shape;
using zelshapes::TreePlan;

// Watching every live node at every free costs n squared; enough is seen
// on the smaller trees just past the boundary.
constexpr std::size_t kMaxWatchedNodes = 2100;

std::string describe(const TreePlan &plan)
{
    return std::string(zelshapes::shapeName(plan.shape)) + " of " + std::to_string(plan.nodes) + " nodes, " +
           std::string(zelshapes::orderName(plan.order)) + " order, seed " + std::to_string(plan.seed) +
           ", chain bias " + std::to_string(plan.chainBias);
}

// Releases a tree built to plan and checks everything the log can show.
// Returns the tree's height.
std::size_t expectModelRelease(const TreePlan &plan)
{
    SCOPED_TRACE(describe(plan));
    zelshapes::Tree tree = zelshapes::buildTree(plan);
    // Read-only up to the read-only height, and watched one level past it,
    // where some node must be written: the boundary is exact, not just safe.
    bool readOnly = tree.height <= readOnlyHeight();
    bool watched = !readOnly && tree.height == readOnlyHeight() + 1 && plan.nodes <= kMaxWatchedNodes;
    ReadOnlyNodes pages(readOnly ? plan.nodes : 0);
    ZelCondNode *root = readOnly ? pages.moveIn(tree.root) : tree.root;
    std::vector<Release> expected = expectedReleases(root);
    std::vector<NodeCopy> builtNodes;
    ReleaseLog log(expected.size());
    if (watched) {
        builtNodes = copyNodes(postorderOf(root));
        log.watchLiveNodes(&builtNodes);
    }

    if (readOnly)
        log.releaseReadOnly(root, pages);
    else
        log.release(root);

    EXPECT_EQ(firstDifference(log.releases(), expected), "");
    EXPECT_FALSE(log.overflowed());
    EXPECT_EQ(log.nodesFreed(), plan.nodes);
    EXPECT_EQ(log.comparisonsFreed(), tree.comparisons);
    EXPECT_EQ(log.allocations(), 0u);
    if (watched) {
        EXPECT_GT(log.liveNodesChanged(), 0u) << "no node written at height " << tree.height;
    }
    return tree.height;
}

// Three thousand; ZELCOND_TEST_RANDOM_TREES sets fewer where the run is
// slowed down, as under emulation.
std::size_t randomTrees()
{
    return sizeSetting("ZELCOND_TEST_RANDOM_TREES", 3000);
}

// The i-th of a run of random trees of up to 3,000 nodes drawn from rng,
// its bias towards chains the next of chainBiases in turn.
template <std::size_t Biases>
TreePlan randomPlan(std::mt19937_64 &rng, std::size_t i, const double (&chainBiases)[Biases])
{
    TreePlan plan;
    plan.shape = Shape::random;
    plan.nodes = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
    plan.seed = rng();
    plan.chainBias = chainBiases[i % Biases];
    return plan;
}

TEST(RandomTrees, MatchTheModelOnBothSidesOfThePath)
{
    const std::size_t kTrees = randomTrees();
    const double chainBiases[] = {0.0, 0.5, 0.9, 0.99, 0.998, 1.0};
    std::mt19937_64 rng(20261231); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same trees every run
    std::size_t pastThePath = 0;
    for (std::size_t i = 0; i < kTrees; i++) {
        TreePlan plan = randomPlan(rng, i, chainBiases);
        plan.order = i % 2 ? Order::scattered : Order::parser;
        pastThePath += expectModelRelease(plan) > readOnlyHeight();
        if (HasFailure())
            return;
    }
    // The lending walk is only tested if the trees reach it.
    EXPECT_GT(pastThePath, kTrees / 10);
}

struct HeightCase {
    Shape shape;
    std::size_t nodesPerLevel; // about: two for the condition chains
};

// gtest would print the case's bytes, padding included.
void PrintTo(const HeightCase &height, std::ostream *out)
{
    *out << testNameOf(height.shape);
}

class ShapesAtTheBoundary : public testing::TestWithParam<HeightCase> {};

TEST_P(ShapesAtTheBoundary, MatchTheModelAtEveryHeightAroundIt)
{
    // Around the top levels' end, and around the read-only height, where
    // the lending walk takes over, and well past it.
    const std::size_t top = kRecursionLevels;
    const std::size_t last = readOnlyHeight();
    const std::size_t heights[] = {1,        2,    3,        top,      top + 1,  top + 2,      last - 2,
                                   last - 1, last, last + 1, last + 2, last + 3, 2 * last - 3, 2 * last - 1,
                                   3100};
    for (std::size_t height : heights) {
        TreePlan plan;
        plan.shape = GetParam().shape;
        plan.nodes = GetParam().nodesPerLevel * height - (GetParam().nodesPerLevel - 1);
        for (Order order : {Order::parser, Order::scattered}) {
            plan.order = order;
            std::size_t built = expectModelRelease(plan);
            EXPECT_EQ(built, height) << describe(plan);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, ShapesAtTheBoundary,
                         testing::Values(HeightCase{Shape::leftChain, 1}, HeightCase{Shape::rightChain, 1},
                                         HeightCase{Shape::zigzag, 1}, HeightCase{Shape::leftConditions, 2},
                                         HeightCase{Shape::rightConditions, 2}),
                         [](const testing::TestParamInfo<HeightCase> &info) {
                             return testNameOf(info.param.shape);
                         });

// The same trees' shapes released by zelFreeTree in a host's layout:
// read-only up to the read-only height, written just past it.
std::size_t expectHostRelease(const TreePlan &plan, const HostLayout &layout)
{
    SCOPED_TRACE(describe(plan));
    zelshapes::Tree shape = zelshapes::buildTree(plan);
    HostTree tree(shape.root, layout);
    zelFreeCond(shape.root);
    bool readOnly = tree.height() <= readOnlyHeight();
    bool watched = !readOnly && tree.height() == readOnlyHeight() + 1 && plan.nodes <= kMaxWatchedNodes;
    tree.release(readOnly, watched);
    EXPECT_EQ(tree.fault(), "");
    if (watched) {
        EXPECT_TRUE(tree.liveNodeChanged()) << "no node written at height " << tree.height();
    }
    return tree.height();
}

class InHostLayouts : public testing::TestWithParam<HostLayout> {};

TEST_P(InHostLayouts, ZelFreeTreeMatchesTheModelOnBothSidesOfThePath)
{
    const std::size_t kTrees = randomTrees() / 4;
    const double chainBiases[] = {0.5, 0.998, 1.0};
    std::mt19937_64 rng(20270104); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same trees every run
    std::size_t pastThePath = 0;
    for (std::size_t i = 0; i < kTrees; i++) {
        const TreePlan plan = randomPlan(rng, i, chainBiases);
        pastThePath += expectHostRelease(plan, GetParam()) > readOnlyHeight();
        if (HasFailure())
            return;
    }
    EXPECT_GT(pastThePath, kTrees / 10);
}

TEST_P(InHostLayouts, ZelFreeTreeMatchesTheModelForChainsAroundThePath)
{
    const std::size_t top = kRecursionLevels;
    const std::size_t last = readOnlyHeight();
    for (Shape shape : {Shape::leftChain, Shape::rightChain, Shape::zigzag, Shape::leftConditions}) {
        std::size_t perLevel = shape == Shape::leftConditions ? 2 : 1;
        for (std::size_t height : {std::size_t{1}, top + 1, top + 2, last, last + 1, last + 3, 3 * last}) {
            TreePlan plan;
            plan.shape = shape;
            plan.nodes = perLevel * height - (perLevel - 1);
            EXPECT_EQ(expectHostRelease(plan, GetParam()), height) << describe(plan);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ZelFreeTree, InHostLayouts, testing::ValuesIn(kHostLayouts),
                         [](const testing::TestParamInfo<HostLayout> &info) { return info.param.name; });

TEST(BalancedTrees, MatchTheModelAtEverySizeUpToAFewThousand)
{
    for (std::size_t nodes = 0; nodes <= 4100; nodes += nodes < 70 ? 1 : 257)
        expectModelRelease({Shape::balanced, nodes, Order::scattered, nodes});
}

} // namespace
} // namespace zeltest
