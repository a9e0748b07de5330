// The order of releases on small trees built by hand, written out in full.
#include "releaseLog.hpp"
#include "zelComparison.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace zeltest {
namespace {

// Builds nodes and comparisons with names, and reads a log back in them.
class NamedTree {
public:
    ZelCondNode *node(const char *name, ZelCondNode *left = nullptr, ZelCondNode *right = nullptr,
                      const char *comparisonName = nullptr)
    {
        auto *node = static_cast<ZelCondNode *>(std::malloc(sizeof(ZelCondNode)));
        // Nodes get differing op values: the multiplier is odd and names_ grows with each node, so
        // the first gets 0 and the next 0x9e3779b9 or a further multiple.
        node->op = static_cast<std::uint32_t>(names_.size()) * 0x9e3779b9u;
        node->leftCond = left;
        node->rightCond = right;
        node->comparison = comparisonName ? zelMakeComparison(comparisonName) : nullptr;
        names_[node] = name;
        if (comparisonName)
            names_[node->comparison] = comparisonName;
        return node;
    }

    std::string names(const std::vector<Release> &releases) const
    {
        std::string text;
        for (const Release &release : releases) {
            auto found = names_.find(release.block);
            // A block that was never named shows as "?", so a stray release fails the comparison
            // of orders instead of vanishing from the text.
            text += text.empty() ? "" : " ";
            text += found == names_.end() ? "?" : found->second;
        }
        return text;
    }

private:
    // Keyed by address, for nodes and comparisons alike; the blocks are freed by the time names()
    // runs, so keys are only compared, never followed.
    std::map<const void *, std::string> names_;
};

struct OrderCase {
    const char *name;
    std::function<ZelCondNode *(NamedTree &)> build;
    const char *expectedOrder;
};

const OrderCase kOrderCases[] = {
    {"NullRoot", [](NamedTree &) { return nullptr; }, ""},
    {"SingleNode", [](NamedTree &t) { return t.node("N"); }, "N"},
    {"SingleNodeWithComparison", [](NamedTree &t) { return t.node("N", nullptr, nullptr, "cN"); }, "cN N"},
    {"RightLinkOnly",
     [](NamedTree &t) { return t.node("R", nullptr, t.node("B", t.node("B1"), nullptr, "cB")); },
     "B1 cB B R"},
    {"BothLinksAndComparison",
     [](NamedTree &t) {
         // A's subtree goes first: A1, then cA2 ahead of its owner A2, then A. B2 and B follow,
         // and cR comes just before R, after both subtrees.
         return t.node("R", t.node("A", t.node("A1"), t.node("A2", nullptr, nullptr, "cA2")),
                       t.node("B", nullptr, t.node("B2")), "cR");
     },
     "A1 cA2 A2 A B2 B cR R"},
    {"RootWithTwoComparedLeaves",
     [](NamedTree &t) {
         return t.node("R", t.node("A", nullptr, nullptr, "cA"), t.node("B", nullptr, nullptr, "cB"));
     },
     "cA A cB B R"},
    {"LeftChain", [](NamedTree &t) { return t.node("N1", t.node("N2", t.node("N3", t.node("N4")))); },
     "N4 N3 N2 N1"},
};

class ReleaseOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ReleaseOrder, FollowsChildrenBeforeParentLeftBeforeRight)
{
    NamedTree tree;
    ZelCondNode *root = GetParam().build(tree);
    // Taken before the release, while the nodes can still be read; its size also sets how many
    // entries the log is given.
    std::vector<Release> expected = expectedReleases(root);
    ReleaseLog log(expected.size());

    log.release(root);

    // The handwritten order and the model check each other: a mistake shared by the model and the
    // library would still differ from the literal.
    EXPECT_EQ(tree.names(log.releases()), GetParam().expectedOrder);
    EXPECT_EQ(firstDifference(log.releases(), expected), "");
    EXPECT_EQ(log.allocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HandBuiltTrees, ReleaseOrder, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase> &info) { return info.param.name; });

TEST(ReleaseOrder, InnerNodeDetachedFromItsParentIsReleasedAloneAndOnlyOnce)
{
    NamedTree tree;
    ZelCondNode *inner = tree.node("A", tree.node("A1", nullptr, nullptr, "cA1"), tree.node("A2"), "cA");
    ZelCondNode *root = tree.node("R", inner, tree.node("B", nullptr, nullptr, "cB"));

    // Without this the second release would reach inner again through R, after its nodes had been
    // freed.
    root->leftCond = nullptr;
    ReleaseLog innerLog(8);
    innerLog.release(inner);
    ReleaseLog rootLog(8);
    rootLog.release(root);

    EXPECT_EQ(tree.names(innerLog.releases()), "cA1 A1 A2 cA A");
    EXPECT_EQ(tree.names(rootLog.releases()), "cB B R");
}

// zelcond::freeTree, the C++ form of zelFreeTree, over a node type of its
// own, its right link before its left: the callable gets each node in the
// recursion's order.
struct Expression {
    char name;
    Expression *right;
    Expression *left;
};

TEST(ReleaseOrder, OfTheCxxFormFollowsChildrenBeforeParentLeftBeforeRight)
{
    // Members are initialised in declaration order, right before left: B is R's right child, A its
    // left, and C is A's right. Mixing up the two links would give BCAR instead of CABR.
    auto *root = new Expression{'R', new Expression{'B', nullptr, nullptr},
                                new Expression{'A', nullptr, new Expression{'C', nullptr, nullptr}}};
    std::string order;
    zelcond::freeTree(root, &Expression::left, &Expression::right, [&order](Expression *node) {
        // The name has to be read before the delete on the next line ends the node's life.
        order += node->name;
        delete node;
    });
    EXPECT_EQ(order, "CABR");
    zelcond::freeTree(static_cast<Expression *>(nullptr), &Expression::left, &Expression::right,
                      [](Expression *) { ADD_FAILURE() << "called for a null root"; });
}

} // namespace
} // namespace zeltest
