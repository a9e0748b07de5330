// Time per node of releasing a tree: zelFreeCond beside the recursive
// release and the free-only floor, on the same shapes, sizes and memory
// layouts.  Only the release is timed; building the tree is not.  The
// counters zelFreeCond, recursive and floor are nanoseconds per node.
// Trees of fewer than a thousand nodes are released ten thousand to a
// round, a hundred rounds: a million releases.  A case ending in
// /one-block has comparisons of a single block, as many hosts' are; the
// others own a second block, their text.
//
// zelcond-bench [--smoke] [Google Benchmark options]
//   --smoke  tiny sizes and two iterations each: checks that it all runs.
#include "variants.hpp"

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zelbench {
namespace {

using zelshapes::Order;
using zelshapes::Shape;
using zelshapes::TreePlan;

// About this many nodes are released by each variant in each case.
constexpr std::size_t kNodesPerCase = 20'000'000;
constexpr std::size_t kMinRounds = 3;
constexpr std::size_t kSmallTreeRounds = 100;

// Deeper than this, the recursive release is first tried in a child
// process, where a stack overflow costs nothing but the child.
constexpr std::size_t kHeightWorthProbing = 10'000;

bool isChain(Shape shape)
{
    return shape != Shape::balanced && shape != Shape::random;
}

// Whether the recursive release of this tree overflows the stack of a
// process like this one.
bool recursionOverflows(const TreePlan &plan)
{
    pid_t child = fork();
    if (child == 0) {
        PreparedTrees trees(plan, Variant::recursive);
        trees.release();
        _exit(0);
    }
    int status = 0;
    return child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

// Each iteration is a round: every variant releases a fresh tree of the
// case, starting with a different variant each round, so that the drift of
// a shared machine falls on all of them alike.  The counters are each
// variant's median time per node.
void releaseTrees(benchmark::State &state, TreePlan plan)
{
    std::vector<Variant> variants(kVariants.begin(), kVariants.end());
    bool overflows = isChain(plan.shape) && plan.nodes >= kHeightWorthProbing && recursionOverflows(plan);
    if (overflows)
        variants.erase(std::find(variants.begin(), variants.end(), Variant::recursive));
    std::vector<std::vector<double>> nsPerNode(kVariants.size());
    std::size_t round = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        double roundSeconds = 0;
        for (std::size_t i = 0; i < variants.size(); i++) {
            Variant variant = variants[(round + i) % variants.size()];
            PreparedTrees trees(plan, variant);
            auto start = std::chrono::steady_clock::now();
            trees.release();
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            roundSeconds += took.count();
            nsPerNode[static_cast<std::size_t>(variant)].push_back(took.count() * 1e9 /
                                                                   static_cast<double>(trees.nodes()));
        }
        state.SetIterationTime(roundSeconds);
        plan.seed += treesPerRound(plan.nodes);
        round++;
    }
    for (Variant variant : variants)
        state.counters[std::string(variantName(variant))] =
            median(nsPerNode[static_cast<std::size_t>(variant)]);
    if (overflows)
        state.SetLabel("recursive: stack overflow");
}

void registerCase(const TreePlan &plan, bool smoke)
{
    std::string name = std::string(shapeName(plan.shape)) + "/" + std::to_string(plan.nodes) + "/" +
                       std::string(orderName(plan.order)) + (plan.oneBlockComparisons ? "/one-block" : "");
    std::size_t rounds =
        treesPerRound(plan.nodes) > 1 ? kSmallTreeRounds : std::max(kMinRounds, kNodesPerCase / plan.nodes);
    benchmark::RegisterBenchmark(name.c_str(), releaseTrees, plan)
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(smoke ? 2 : rounds))
        ->Unit(benchmark::kMillisecond);
}

void registerAll(bool smoke)
{
    const Shape shapes[] = {Shape::balanced, Shape::random,         Shape::leftChain,      Shape::rightChain,
                            Shape::zigzag,   Shape::leftConditions, Shape::rightConditions};
    std::vector<std::size_t> sizes{1000, 1'000'000};
    std::vector<std::size_t> chainSizes{1000, 1'000'000, 10'000'000};
    std::vector<std::size_t> smallSizes{3, 10, 100};
    if (smoke) {
        sizes = {100, 5000};
        chainSizes = {100, 5000, 20'000};
        smallSizes = {3};
    }
    for (Shape shape : shapes)
        for (std::size_t nodes : isChain(shape) ? chainSizes : sizes)
            for (Order order : {Order::parser, Order::scattered})
                registerCase({shape, nodes, order, 1, 0.0}, smoke);
    // The trees hosts release most, one after another.
    for (Shape shape : {Shape::random, Shape::leftChain, Shape::leftConditions})
        for (std::size_t nodes : smallSizes)
            registerCase({shape, nodes, Order::parser, 1, 0.0}, smoke);
    // Comparisons of one block, where the walk's share of the time is larger.
    for (Shape shape : {Shape::balanced, Shape::random, Shape::leftConditions})
        for (std::size_t nodes : {smallSizes.front(), sizes.front(), sizes.back()})
            registerCase({shape, nodes, Order::parser, 1, 0.0, true}, smoke);
}

} // namespace
} // namespace zelbench

int main(int argc, char **argv)
{
    bool smoke = false;
    std::vector<char *> arguments;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;
    zelbench::registerAll(smoke);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
