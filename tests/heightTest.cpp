// Trees far taller than any stack could recurse over, released on a thread
// whose whole stack is 64 KiB: a recursive release overflows it within a
// couple of thousand levels.  And a tall tree with a link back up it,
// which the lending walk meets.
#include "hostTree.hpp"
#include "releaseLog.hpp"
#include "releaseShape.hpp"
#include "stackRun.hpp"
#include "testNames.hpp"
#include "testSettings.hpp"
#include "treeShapes.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>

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

// zelFreeTree on a tenth of the height, in the layout with embedded hooks:
// the tree is copied into the host's nodes, which takes memory enough.
TEST_P(TallTrees, AreReleasedInFullOnA64KiBStackByZelFreeTree)
{
    zelshapes::TreePlan plan;
    plan.shape = GetParam().shape;
    std::size_t height = levels() / 10;
    plan.nodes = GetParam().nodesPerLevel * height - (GetParam().nodesPerLevel - 1);
    zelshapes::Tree shape = zelshapes::buildTree(plan);
    HostTree tree(shape.root, kHostLayouts[3]);
    zelFreeCond(shape.root);
    ASSERT_EQ(tree.height(), height);

    ASSERT_TRUE(runOnStack(kStackBytes, [&] { tree.release(false); }));

    EXPECT_EQ(tree.fault(), "");
    EXPECT_EQ(tree.released(), plan.nodes);
}

INSTANTIATE_TEST_SUITE_P(Chains, TallTrees,
                         testing::Values(TallCase{Shape::leftChain, 1}, TallCase{Shape::rightChain, 1},
                                         TallCase{Shape::zigzag, 1}, TallCase{Shape::leftConditions, 2},
                                         TallCase{Shape::rightConditions, 2}),
                         [](const testing::TestParamInfo<TallCase> &info) {
                             return testNameOf(info.param.shape);
                         });

// A link from a node the lending walk reaches back up the tree: from the
// leaf of the operator at fromDepth, by its left or its right link, to the
// root of the subtree the walk was handed (whose lent link holds the tag
// alone), to an operator further down, or to the leaf itself.
struct BackLink {
    const char *name;
    std::size_t fromDepth;
    std::size_t toDepth; // fromDepth + 1: the leaf itself
    ZelCondNode *ZelCondNode::*link;
};

const BackLink kBackLinks[] = {
    {"LeftToTheLendingWalksRoot", lendingDepth() + 40, lendingDepth(), &ZelCondNode::leftCond},
    {"LeftToAnAncestorBelowIt", lendingDepth() + 40, lendingDepth() + 10, &ZelCondNode::leftCond},
    {"LeftToItself", lendingDepth() + 40, lendingDepth() + 41, &ZelCondNode::leftCond},
    {"RightToTheLendingWalksRoot", lendingDepth() + 40, lendingDepth(), &ZelCondNode::rightCond},
    {"RightToAnAncestorBelowIt", lendingDepth() + 40, lendingDepth() + 10, &ZelCondNode::rightCond},
    {"RightToItself", lendingDepth() + 40, lendingDepth() + 41, &ZelCondNode::rightCond},
};

void PrintTo(const BackLink &link, std::ostream *out)
{
    *out << link.name;
}

class BackLinks : public testing::TestWithParam<BackLink> {};

// The log of the release that ends, for the handler of its end.
const ReleaseLog *endingLog = nullptr;

// Says whether a block was released twice before the release ended; the
// process's exit status is valgrind's where it runs, which counts the
// tree left unreleased.
void onAbort(int /*signal*/)
{
    std::set<std::pair<bool, const void *>> released;
    bool twice = false;
    for (const Release &release : endingLog->releases())
        twice |= !released.insert({release.isComparison, release.block}).second;
    std::fputs(twice ? "a block was released twice\n" : "nothing was released twice\n", stderr);
    _exit(0);
}

void releaseEndingInAbort(ZelCondNode *root, ReleaseLog &log)
{
    endingLog = &log;
    std::signal(SIGABRT, onAbort);
    log.release(root);
}

TEST_P(BackLinks, EndTheProcessBeforeAnythingIsReleasedTwice)
{
    zelshapes::TreePlan plan;
    plan.shape = Shape::leftConditions;
    plan.nodes = 2 * (readOnlyHeight() + 50) - 1;
    zelshapes::Tree tree = zelshapes::buildTree(plan);
    // The operators down the left, their leaves on the right.
    std::vector<ZelCondNode *> operators;
    for (ZelCondNode *op = tree.root; op; op = op->leftCond)
        operators.push_back(op);
    ZelCondNode *leaf = operators.at(GetParam().fromDepth)->rightCond;
    ZelCondNode *target =
        GetParam().toDepth == GetParam().fromDepth + 1 ? leaf : operators.at(GetParam().toDepth);
    leaf->*GetParam().link = target;
    ReleaseLog log(2 * (plan.nodes + tree.comparisons));

    EXPECT_EXIT(
        releaseEndingInAbort(tree.root, log), [](int) { return true; },
        "zelcond: a link leads back up the tree being released\nnothing was released twice");
    leaf->*GetParam().link = nullptr;
    zelFreeCond(tree.root);
}

INSTANTIATE_TEST_SUITE_P(PastTheReadOnlyHeight, BackLinks, testing::ValuesIn(kBackLinks),
                         [](const testing::TestParamInfo<BackLink> &info) { return info.param.name; });

} // namespace
} // namespace zeltest
