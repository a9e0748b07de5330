/*
 * Builds condition trees from a plan that gives shape, size, allocation order and seed. draftTree
 * makes a skeleton of child indices, lists it in postorder, picks the nodes that carry a
 * comparison and fixes the order of the allocations; growTree then makes those allocations and
 * links the nodes. Drafts and trees are indexed by place in postorder, not by skeleton index, and
 * draftTree translates between the two. The random draws come from one generator, so the order of
 * the steps in draftTree matters as much as the seed.
 */
#include "treeShapes.hpp"

#include "zelComparison.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <utility>

namespace zelshapes {
namespace {

// The mark for no child. The builders below set only the links that exist, so a fresh Links must
// hold it on both sides.
constexpr std::uint32_t kNoNode = UINT32_MAX;

// SplitMix64: a tree's draws from its seed.  The benchmarks build tens of
// thousands of small trees a round, each from a seed of its own, where
// seeding a Mersenne twister and filling its state took most of the time.
class Random {
public:
    using result_type = std::uint64_t;
    explicit Random(std::uint64_t seed) : state_(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT64_MAX; }
    result_type operator()()
    {
        // The step is odd, so the state takes all 2^64 values before it repeats, whatever the
        // seed.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// The shape alone, as child indices; node 0 is the root.
using Skeleton = std::vector<Links>;

constexpr std::array<std::pair<Shape, std::string_view>, 7> kShapeNames{{
    {Shape::balanced, "balanced"},
    {Shape::leftChain, "left-chain"},
    {Shape::rightChain, "right-chain"},
    {Shape::zigzag, "zigzag"},
    {Shape::leftConditions, "left-conditions"},
    {Shape::rightConditions, "right-conditions"},
    {Shape::random, "random"},
}};

constexpr std::array<std::pair<Order, std::string_view>, 2> kOrderNames{{
    {Order::parser, "parser"},
    {Order::scattered, "scattered"},
}};

template <typename Names>
auto valueNamed(const Names &names, std::string_view name) -> std::optional<decltype(names[0].first)>
{
    for (auto [value, knownName] : names)
        if (knownName == name)
            return value;
    return std::nullopt;
}

template <typename Names, typename Value>
std::string_view nameOf(const Names &names, Value value)
{
    for (auto [known, name] : names)
        if (known == value)
            return name;
    return "?";
}

[[noreturn]] void outOfMemory()
{
    throw std::bad_alloc();
}

Skeleton balanced(std::uint32_t nodes)
{
    Skeleton skeleton(nodes);
    for (std::uint32_t i = 0; i < nodes; i++) {
        // Node i has its children at 2i + 1 and 2i + 2. The sums are tested in 64 bits because in
        // 32 they could wrap and pass. With 6 nodes, node 2 gets 5 on the left and nothing on the
        // right, as 6 is out of range.
        if (2 * std::uint64_t{i} + 1 < nodes)
            skeleton[i].left = 2 * i + 1;
        if (2 * std::uint64_t{i} + 2 < nodes)
            skeleton[i].right = 2 * i + 2;
    }
    return skeleton;
}

// A chain whose link at depth d goes right when goesRight(d).
template <typename Side>
Skeleton chain(std::uint32_t nodes, Side goesRight)
{
    Skeleton skeleton(nodes);
    // Written as i + 1 < nodes because nodes - 1 would wrap for an empty tree.
    for (std::uint32_t i = 0; i + 1 < nodes; i++)
        (goesRight(i) ? skeleton[i].right : skeleton[i].left) = i + 1;
    return skeleton;
}

// A spine of operators, each with one leaf on the side away from the spine.
Skeleton conditions(std::uint32_t nodes, bool spineOnLeft)
{
    Skeleton skeleton(nodes);
    std::uint32_t spine = 0;
    // With 5 nodes and the spine on the left, node 0 gets leaf 1 and spine node 2, which gets 3
    // and 4. With 4 nodes, node 2 has leaf 3 alone.
    for (std::uint32_t next = 1; next < nodes; next += 2) {
        Links &links = skeleton[spine];
        (spineOnLeft ? links.right : links.left) = next;
        if (next + 1 < nodes) {
            (spineOnLeft ? links.left : links.right) = next + 1;
            spine = next + 1;
        }
    }
    return skeleton;
}

Skeleton random(std::uint32_t nodes, double chainBias, Random &rng)
{
    Skeleton skeleton(nodes);
    std::vector<std::uint32_t> open{0}; // may hold full nodes, dropped when drawn
    std::bernoulli_distribution extendNewest(chainBias);
    std::bernoulli_distribution toRight(0.5);
    auto hasRoom = [&](std::uint32_t node) {
        return skeleton[node].left == kNoNode || skeleton[node].right == kNoNode;
    };
    for (std::uint32_t node = 1; node < nodes; node++) {
        std::uint32_t parent = node - 1;
        if (!extendNewest(rng) || !hasRoom(parent)) {
            // A full node drawn from open is overwritten by the last entry and the draw repeated.
            // This ends because the newest node is in open and has no children yet, so there is a
            // node with room to find.
            for (;;) {
                std::size_t pick = std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng);
                parent = open[pick];
                if (hasRoom(parent))
                    break;
                open[pick] = open.back();
                open.pop_back();
            }
        }
        Links &links = skeleton[parent];
        // The coin is drawn only when both sides are free; with one side taken the node goes to
        // the other.
        bool right = links.left != kNoNode || (links.right == kNoNode && toRight(rng));
        (right ? links.right : links.left) = node;
        open.push_back(node);
    }
    return skeleton;
}

Skeleton skeletonFor(const TreePlan &plan, Random &rng)
{
    auto nodes = static_cast<std::uint32_t>(plan.nodes);
    switch (plan.shape) {
    case Shape::balanced: return balanced(nodes);
    case Shape::leftChain: return chain(nodes, [](std::uint32_t) { return false; });
    case Shape::rightChain: return chain(nodes, [](std::uint32_t) { return true; });
    case Shape::zigzag: return chain(nodes, [](std::uint32_t depth) { return depth % 2 == 1; });
    case Shape::leftConditions: return conditions(nodes, true);
    case Shape::rightConditions: return conditions(nodes, false);
    case Shape::random: return random(nodes, plan.chainBias, rng);
    }
    return {};
}

// Skeleton indices in release order, and the tree's height.
std::pair<std::vector<std::uint32_t>, std::size_t> postorderOf(const Skeleton &skeleton)
{
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> depth(skeleton.size());
    std::size_t height = 0;
    if (skeleton.empty())
        return {order, height};
    order.reserve(skeleton.size());
    // Root-right-left preorder, reversed, is left-right-root postorder.
    std::vector<std::uint32_t> pending{0};
    depth[0] = 1;
    while (!pending.empty()) {
        std::uint32_t node = pending.back();
        pending.pop_back();
        order.push_back(node);
        height = std::max<std::size_t>(height, depth[node]);
        for (std::uint32_t child : {skeleton[node].left, skeleton[node].right}) {
            if (child != kNoNode) {
                depth[child] = depth[node] + 1;
                pending.push_back(child);
            }
        }
    }
    std::reverse(order.begin(), order.end());
    return {order, height};
}

bool isLeaf(const Links &links)
{
    return links.left == kNoNode && links.right == kNoNode;
}

std::vector<bool> comparisonsFor(const TreePlan &plan, const Skeleton &skeleton, Random &rng)
{
    std::vector<bool> carries(skeleton.size());
    bool leavesOnly = plan.shape == Shape::leftConditions || plan.shape == Shape::rightConditions;
    std::bernoulli_distribution half(0.5);
    // No draw is made when every node is compared or when only leaves are, so these settings also
    // shift the later draws for the shuffle and the ops.
    for (std::size_t i = 0; i < skeleton.size(); i++)
        carries[i] = plan.everyNodeCompared || (leavesOnly ? isLeaf(skeleton[i]) : half(rng));
    return carries;
}

ZelComparison *makeComparison(std::size_t index, bool oneBlock)
{
    char operand[32];
    // Index 100 gives x3 < 100. The longest text, with a 20-digit index, has 26 characters, so 32
    // bytes are enough.
    std::snprintf(operand, sizeof operand, "x%zu < %zu", index % 97, index);
    ZelComparison *comparison = zelMakeComparison(oneBlock ? nullptr : operand);
    if (!comparison)
        outOfMemory();
    return comparison;
}

ZelCondNode *makeNode()
{
    // From malloc because a release hands nodes to free. The fields hold nothing usable until
    // growTree fills them.
    auto *node = static_cast<ZelCondNode *>(std::malloc(sizeof(ZelCondNode)));
    if (!node)
        outOfMemory();
    return node;
}

} // namespace

TreeDraft draftTree(const TreePlan &plan)
{
    TreeDraft draft;
    // Serves the skeleton, the comparisons, the shuffle and the ops, in that order. Two plans that
    // differ only in order therefore share shape and comparisons, but the shuffle uses up draws
    // before the ops are taken.
    Random rng(plan.seed);
    Skeleton skeleton = skeletonFor(plan, rng);
    auto [order, height] = postorderOf(skeleton);
    std::vector<bool> carries = comparisonsFor(plan, skeleton, rng);
    draft.oneBlockComparisons = plan.oneBlockComparisons;
    draft.height = height;

    // One allocation per block, node or comparison, in the order asked for.
    // A step (i, false) allocates the node order[i], (i, true) its comparison.
    draft.steps.reserve(2 * order.size());
    // For a root with two leaves, where the leaves alone carry comparisons, the steps are (0,
    // true), (0, false), (1, true), (1, false), (2, false).
    for (std::uint32_t i = 0; i < order.size(); i++) {
        if (carries[order[i]])
            draft.steps.emplace_back(i, true);
        draft.steps.emplace_back(i, false);
    }
    if (plan.order == Order::scattered)
        std::shuffle(draft.steps.begin(), draft.steps.end(), rng);

    // Each node's links as places in release order.
    std::vector<std::uint32_t> placeOf(skeleton.size());
    // The inverse of order. A balanced tree of 3 nodes has order 1, 2, 0, so placeOf is 2, 0, 1
    // and the root's links become places 0 and 1.
    for (std::uint32_t i = 0; i < order.size(); i++)
        placeOf[order[i]] = i;
    draft.links.reserve(order.size());
    draft.ops.reserve(order.size());
    auto place = [&](std::uint32_t child) { return child == kNoNode ? kNoNode : placeOf[child]; };
    for (std::uint32_t node : order) {
        draft.links.push_back({place(skeleton[node].left), place(skeleton[node].right)});
        draft.ops.push_back(static_cast<std::uint32_t>(rng()));
    }
    draft.comparisons.assign(order.size(), nullptr);
    return draft;
}

void growTree(TreeDraft &draft, Tree &tree)
{
    tree.height = draft.height;
    tree.postorder.assign(draft.links.size(), nullptr);
    // The blocks are all allocated before any link is made, since scattered steps may ask for a
    // parent before its child.
    for (auto [i, isComparison] : draft.steps) {
        if (isComparison)
            draft.comparisons[i] = makeComparison(i, draft.oneBlockComparisons);
        else
            tree.postorder[i] = makeNode();
    }
    auto linked = [&](std::uint32_t place) { return place == kNoNode ? nullptr : tree.postorder[place]; };
    for (std::size_t i = 0; i < draft.links.size(); i++) {
        ZelCondNode *node = tree.postorder[i];
        node->op = draft.ops[i];
        node->leftCond = linked(draft.links[i].left);
        node->rightCond = linked(draft.links[i].right);
        node->comparison = draft.comparisons[i];
        // Added to, not set, so tree must come in with a count of zero.
        tree.comparisons += draft.comparisons[i] != nullptr;
    }
    // Postorder puts the root last; an empty draft gives a null root.
    tree.root = tree.postorder.empty() ? nullptr : tree.postorder.back();
}

Tree buildTree(const TreePlan &plan)
{
    TreeDraft draft = draftTree(plan);
    Tree tree;
    growTree(draft, tree);
    return tree;
}

std::optional<Shape> shapeNamed(std::string_view name)
{
    return valueNamed(kShapeNames, name);
}

std::string_view shapeName(Shape shape)
{
    return nameOf(kShapeNames, shape);
}

std::optional<Order> orderNamed(std::string_view name)
{
    return valueNamed(kOrderNames, name);
}

std::string_view orderName(Order order)
{
    return nameOf(kOrderNames, order);
}

} // namespace zelshapes
