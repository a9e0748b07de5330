// Trees far taller than any stack could recurse over, released on a thread
// whose whole stack is 64 KiB: a recursive release overflows it within a
// couple of thousand levels.
#include "releaseLog.hpp"
#include "stackRun.hpp"
#include "testNames.hpp"
#include "testSettings.hpp"
#include "treeShapes.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zeltest {
namespace {

using zelshapes::Shape;

constexpr std::size_t kStackBytes = std::size_t{64} * 1024;

// Ten million levels; ZELCOND_TEST_LEVELS sets fewer where the run is
// slowed down, as under valgrind.
std::size_t levels()
{
    return sizeSetting("ZELCOND_TEST_LEVELS", 10'000'000);
}

struct TallCase {
    Shape shape;
    std::size_t nodesPerLevel;
};

// gtest would print the case's bytes, padding included.
void PrintTo(const TallCase &tall, std::ostream *out)
{
    *out << testNameOf(tall.shape);
}

class TallTrees : public testing::TestWithParam<TallCase> {};

TEST_P(TallTrees, AreReleasedInFullOnA64KiBStack)
{
    zelshapes::TreePlan plan;
    plan.shape = GetParam().shape;
    plan.nodes = GetParam().nodesPerLevel * levels() - (GetParam().nodesPerLevel - 1);
    zelshapes::Tree tree = zelshapes::buildTree(plan);
    ASSERT_EQ(tree.height, levels());
    std::vector<Release> expected = expectedReleases(tree.postorder);
    ReleaseLog log(expected.size());

    ASSERT_TRUE(runOnStack(kStackBytes, [&] { log.release(tree.root); }));

    EXPECT_EQ(log.nodesFreed(), plan.nodes);
    EXPECT_EQ(log.comparisonsFreed(), tree.comparisons);
    EXPECT_EQ(log.allocations(), 0u);
    EXPECT_EQ(firstDifference(log.releases(), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Chains, TallTrees,
                         testing::Values(TallCase{Shape::leftChain, 1}, TallCase{Shape::rightChain, 1},
                                         TallCase{Shape::zigzag, 1}, TallCase{Shape::leftConditions, 2},
                                         TallCase{Shape::rightConditions, 2}),
                         [](const testing::TestParamInfo<TallCase> &info) {
                             return testNameOf(info.param.shape);
                         });

} // namespace
} // namespace zeltest
