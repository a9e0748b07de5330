// zelcond-demo: builds condition trees and gives them back with zelFreeCond,
// reporting what was released.
//
// With no arguments it releases the small example R(A: cA, B: cB), listing
// every call in order, then a chain of ten million levels on a thread with a
// 64 KiB stack.  The options change the second tree.
#include "releaseLog.hpp"
#include "stackRun.hpp"
#include "treeShapes.hpp"
#include "zelComparison.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

using zelshapes::Order;
using zelshapes::Shape;

// A tree's blocks and the demo's own bookkeeping take about a hundred bytes
// a node at their peak: a 32-bit process holds twenty million nodes with
// room to spare, not fifty.
constexpr std::size_t kMaxNodes = sizeof(void *) == 4 ? 20'000'000 : 100'000'000;
constexpr std::size_t kMinStack = std::size_t{16} * 1024;
constexpr std::size_t kMaxStack = std::size_t{64} * 1024 * 1024;

struct Options {
    zelshapes::TreePlan tree{Shape::leftChain, 10'000'000, Order::parser, 1, 0.0};
    std::size_t stackBytes = std::size_t{64} * 1024;
};

void printUsage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: zelcond-demo [--shape NAME] [--nodes N] [--order parser|scattered]\n"
                 "                    [--seed N] [--stack BYTES]\n"
                 "  --shape  balanced, left-chain (default), right-chain, zigzag,\n"
                 "           left-conditions, right-conditions or random\n"
                 "  --nodes  nodes in the tree, 0 to %zu (default 10000000)\n"
                 "  --order  how the nodes lie in memory (default parser)\n"
                 "  --seed   for the random choices (default 1)\n"
                 "  --stack  stack of the releasing thread, %zu to %zu (default 65536)\n",
                 kMaxNodes, kMinStack, kMaxStack);
}

std::optional<std::size_t> parseCount(const char *text, std::size_t low, std::size_t high)
{
    if (*text < '0' || *text > '9')
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

// Sets one option from its text; false when the text is no valid value.
bool setOption(Options &options, std::string_view option, const char *value)
{
    zelshapes::TreePlan &tree = options.tree;
    if (option == "--shape") {
        std::optional<Shape> shape = zelshapes::shapeNamed(value);
        tree.shape = shape.value_or(tree.shape);
        return shape.has_value();
    }
    if (option == "--order") {
        std::optional<Order> order = zelshapes::orderNamed(value);
        tree.order = order.value_or(tree.order);
        return order.has_value();
    }
    std::optional<std::size_t> number;
    if (option == "--nodes")
        tree.nodes = (number = parseCount(value, 0, kMaxNodes)).value_or(0);
    else if (option == "--seed")
        tree.seed = (number = parseCount(value, 0, SIZE_MAX)).value_or(0);
    else if (option == "--stack")
        options.stackBytes = (number = parseCount(value, kMinStack, kMaxStack)).value_or(0);
    return number.has_value();
}

bool isOption(std::string_view option)
{
    const std::string_view known[] = {"--shape", "--order", "--nodes", "--seed", "--stack"};
    return std::any_of(std::begin(known), std::end(known),
                       [&](std::string_view name) { return name == option; });
}

// The options, or nothing after saying what is wrong with them.
std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; i += 2) {
        std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            printUsage(stdout);
            std::exit(0);
        }
        if (!isOption(option)) {
            std::fprintf(stderr, "zelcond-demo: unknown option '%s'\n", argv[i]);
            return std::nullopt;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "zelcond-demo: %s needs a value\n", argv[i]);
            return std::nullopt;
        }
        if (!setOption(options, option, argv[i + 1])) {
            std::fprintf(stderr, "zelcond-demo: '%s' is no valid value for %s\n", argv[i + 1], argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

ZelCondNode *makeNode(ZelCondNode *left, ZelCondNode *right, ZelComparison *comparison)
{
    auto *node = static_cast<ZelCondNode *>(std::malloc(sizeof(ZelCondNode)));
    if (!node) {
        std::fputs("zelcond-demo: out of memory\n", stderr);
        std::exit(1);
    }
    *node = ZelCondNode{0, left, right, comparison};
    return node;
}

void releaseTheSmallExample()
{
    ZelComparison *cA = zelMakeComparison("a = 1");
    ZelComparison *cB = zelMakeComparison("b > 2");
    ZelCondNode *a = makeNode(nullptr, nullptr, cA);
    ZelCondNode *b = makeNode(nullptr, nullptr, cB);
    ZelCondNode *r = makeNode(a, b, nullptr);
    const std::map<const void *, std::string> names{
        {r, "node R"},
        {a, "node A"},
        {b, "node B"},
        {cA, std::string("comparison cA (") + zelComparisonOperand(cA) + ")"},
        {cB, std::string("comparison cB (") + zelComparisonOperand(cB) + ")"},
    };

    zeltest::ReleaseLog log(8);
    log.release(r);

    std::puts("Root R links A and B; A carries comparison cA, B carries cB.");
    std::puts("zelFreeCond(R) gave back, in this order:");
    for (const zeltest::Release &release : log.releases())
        std::printf("  %-18s %s\n", release.isComparison ? "zelFreeComparison" : "free",
                    names.at(release.block).c_str());
}

// Returns whether everything built was released.
bool releaseTheLargeTree(const Options &options)
{
    const zelshapes::TreePlan &plan = options.tree;
    std::printf("\nBuilding a %s tree of %zu nodes in %s order...\n",
                std::string(shapeName(plan.shape)).c_str(), plan.nodes,
                std::string(orderName(plan.order)).c_str());
    // What is said so far stays said, should the building run out of memory.
    std::fflush(stdout);
    zelshapes::Tree tree = zelshapes::buildTree(plan);
    std::printf("height %zu, %zu comparisons\n", tree.height, tree.comparisons);

    zeltest::ReleaseLog log(0); // counts only
    std::chrono::steady_clock::duration took{};
    // Measured as the library's figures are: what the release alone wrote
    // below its caller, once the thread's first free has set up its heap,
    // less what a call that does nothing takes.
    auto warmUp = [] { std::free(std::malloc(1)); };
    std::optional<std::size_t> stackUsed = zeltest::runOnStack(options.stackBytes, warmUp, [&] {
        auto start = std::chrono::steady_clock::now();
        log.release(tree.root);
        took = std::chrono::steady_clock::now() - start;
    });
    std::optional<std::size_t> bare = zeltest::runOnStack(options.stackBytes, warmUp, [] {});
    if (!stackUsed || !bare) {
        std::fprintf(stderr, "zelcond-demo: could not start a thread with a %zu-byte stack\n",
                     options.stackBytes);
        return false;
    }

    double nanoseconds = std::chrono::duration<double, std::nano>(took).count();
    std::printf("zelFreeCond on a thread with a %zu-byte stack:\n", options.stackBytes);
    std::printf("  nodes released        %zu of %zu\n", log.nodesFreed(), plan.nodes);
    std::printf("  comparisons released  %zu of %zu\n", log.comparisonsFreed(), tree.comparisons);
    std::printf("  allocations made      %zu\n", log.allocations());
    std::printf("  time                  %.1f ms, %.1f ns per node, counting included\n", nanoseconds / 1e6,
                plan.nodes ? nanoseconds / static_cast<double>(plan.nodes) : 0.0);
    std::printf("  stack used            %zu bytes, the counting wrappers' frames included\n",
                *stackUsed > *bare ? *stackUsed - *bare : 0);
    return log.nodesFreed() == plan.nodes && log.comparisonsFreed() == tree.comparisons &&
           log.allocations() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }
    releaseTheSmallExample();
    try {
        return releaseTheLargeTree(*options) ? 0 : 1;
    } catch (const std::bad_alloc &) {
        std::fflush(stdout);
        std::fprintf(stderr, "zelcond-demo: out of memory building a tree of %zu nodes\n",
                     options->tree.nodes);
        return 1;
    }
}
