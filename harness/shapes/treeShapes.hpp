// Builds condition trees of a chosen shape from heap blocks, with stand-in
// comparisons, for the demo, the tests, the benchmarks and the fuzzer.
#ifndef ZELCOND_TREE_SHAPES_HPP
#define ZELCOND_TREE_SHAPES_HPP

#include "zelCond.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zelshapes {

enum class Shape {
    balanced,        // complete binary tree
    leftChain,       // each node's only link is leftCond
    rightChain,      // each node's only link is rightCond
    zigzag,          // a chain alternating left and right links
    leftConditions,  // a AND b AND c ... parsed left-deep: leaves on the right
    rightConditions, // the same parsed right-deep: leaves on the left
    random,          // random shape; chainBias leans it towards long chains
};

// How the nodes were laid out by the allocator.
enum class Order {
    parser,    // children allocated before their parent, as a parser does
    scattered, // every block allocated in a shuffled order
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): built a few at a time, in this order
struct TreePlan {
    Shape shape = Shape::balanced;
    std::size_t nodes = 0;
    Order order = Order::parser;
    std::uint64_t seed = 1;
    double chainBias = 0.0;           // random shape only: chance of extending the newest node
    bool oneBlockComparisons = false; // comparisons without their operand text
    bool everyNodeCompared = false;   // a comparison on every node, not on half or the leaves
};

struct Tree {
    ZelCondNode *root = nullptr;
    std::size_t comparisons = 0;
    std::size_t height = 0;               // nodes on the longest root path
    std::vector<ZelCondNode *> postorder; // nodes in release order, root last
};

// Throws std::bad_alloc when memory runs out, as the vectors it fills do;
// what was built by then is not given back: these are tools, not the library.
Tree buildTree(const TreePlan &plan);

// A child's place in release order, or none.
struct Links {
    std::uint32_t left = UINT32_MAX;
    std::uint32_t right = UINT32_MAX;
};

// Everything a tree is built from but its blocks, worked out beforehand, so
// that the blocks of many trees can then be allocated with nothing else
// allocated between them, as a parser allocates them: buildTree is
// growTree(draftTree(plan)).
struct TreeDraft {
    bool oneBlockComparisons = false;
    std::size_t height = 0;
    std::vector<std::pair<std::uint32_t, bool>> steps; // (place, comparison?) in allocation order
    std::vector<Links> links;                          // each node's, in release order
    std::vector<std::uint32_t> ops;                    // each node's op, in release order
    std::vector<ZelComparison *> comparisons;          // filled as the tree grows
};

TreeDraft draftTree(const TreePlan &plan);

// Allocates the draft's blocks, in its order, into tree: nothing but
// tree.postorder, when it has less room than the tree's nodes, is allocated
// besides them.
void growTree(TreeDraft &draft, Tree &tree);

std::optional<Shape> shapeNamed(std::string_view name);
std::string_view shapeName(Shape shape);
std::optional<Order> orderNamed(std::string_view name);
std::string_view orderName(Order order);

} // namespace zelshapes

#endif
