// Time per node of releasing a tree: zelFreeCond, from the shared library
// and linked into the program as the recursion is (and that code again at
// another address), beside the recursive release, the recursion again at
// another address (the noise control), the recursions a host may write
// instead (static in its own file, and built by clang), the free-only
// floor, and on chains the floor after a plain descent, on the same
// shapes, sizes and memory layouts.  Each case also sets zelFreeCond
// against the strongest of the recursions, the one of least median time
// (NAME/strongest).
//
// Every measurement runs in a child forked for it from the same parent,
// which never builds a tree: each variant builds its trees from the same
// fresh heap, so a tree in parser order lies in allocation order, and one
// in scattered order in the same shuffled one, never in the order a
// previous release left the heap.  Only the release is timed.  A cold case
// reads a buffer larger than the last-level cache between building its
// trees and releasing them, so that they come from memory.  Each round
// measures every variant once, starting with another each round; the
// counters are the medians over the rounds of each variant's nanoseconds
// per node and of the ratios paired within a round, with their quartiles.
// A round releases trees of about thirty thousand nodes in all (one tree,
// if it is larger), or in a case ending in /warm about ten thousand,
// while they are in the second-level cache (variants.hpp); trees of fewer
// than a thousand nodes take a hundred rounds.  A case ending in /one-block has comparisons of a
// single block, as many hosts' are; the others own a second block, their
// text.
//
// Built twice: zelcond-bench with the stand-in host, whose
// zelFreeComparison also releases a sub-query through zelFreeCond and the
// text, and zelcond-bench-light with the lightest host (lightHost.c),
// whose comparisons are one block on every node, where the walk's own cost
// is the largest share.
//
// zelcond-bench[-light] [--smoke] [--shapes=K] [Google Benchmark options]
//   --smoke     tiny sizes and two iterations each: checks that it all runs.
//   --shapes=K  the trees of a round take K shapes (K seeds) over and over,
//               rather than each its own: with K small the processor learns
//               every branch of their releases, which leaves what a release
//               costs apart from its branches' prediction.  Case names end
//               in /shapes:K.
#include "variants.hpp"

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelbench {
namespace {

using zelshapes::Order;
using zelshapes::Shape;
using zelshapes::TreePlan;

// Rounds to a case: enough for a steady median, few enough that forking
// and building the trees for every measurement stays within minutes.
std::size_t roundsFor(std::size_t nodes)
{
    if (nodes < 1000)
        return 100;
    if (nodes < 1'000'000)
        return 50;
    return nodes < 10'000'000 ? 15 : 3;
}

// What the command line asks of every case.
struct Options {
    bool smoke = false;
    std::size_t shapes = 0; // 0: every tree its own shape
};

// A buffer half again as large as the last-level cache, and at least 32
// MiB, mapped outside the heap in the parent, whose children read it
// through to empty their caches of what they built.
class CacheFlush {
public:
    CacheFlush() : size_(std::max<std::size_t>(32u << 20, lastLevelCache() * 3 / 2))
    {
        // cppcheck-suppress invalidFunctionArg ; an anonymous mapping has no file: -1, as POSIX asks
        void *mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            std::perror("zelcond-bench: mapping the cache flush");
            std::exit(1);
        }
        lines_ = static_cast<volatile unsigned char *>(mapped);
        for (std::size_t i = 0; i < size_; i += kLine)
            lines_[i] = static_cast<unsigned char>(i);
    }
    CacheFlush(const CacheFlush &) = delete;
    CacheFlush &operator=(const CacheFlush &) = delete;

    void flush() const
    {
        unsigned sum = 0;
        for (std::size_t i = 0; i < size_; i += kLine)
            sum += lines_[i];
        sink_ = sum;
    }

private:
    static constexpr std::size_t kLine = 64;

    // The largest cache the kernel lists for the first processor, in bytes.
    static std::size_t lastLevelCache()
    {
        std::size_t largest = 0;
        for (int index = 0; index < 8; index++) {
            std::string path = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size";
            std::FILE *file = std::fopen(path.c_str(), "r");
            if (!file)
                break;
            char text[32] = {};
            if (std::fgets(text, sizeof text, file)) {
                char *end = nullptr;
                unsigned long kib = std::strtoul(text, &end, 10);
                if (end != text && *end == 'K')
                    largest = std::max<std::size_t>(largest, kib << 10);
            }
            std::fclose(file);
        }
        return largest;
    }

    std::size_t size_;
    volatile unsigned char *lines_ = nullptr;
    mutable volatile unsigned sink_ = 0;
};

const CacheFlush &cacheFlush()
{
    static const CacheFlush flush;
    return flush;
}

// Nanoseconds per node of one variant's release of the round's trees,
// built and released in a child of their own; nothing if the child did not
// finish (the recursion overflowing its stack).
std::optional<double> measureInChild(const TreePlan &plan, Variant variant, Series series, std::size_t shapes)
{
    const CacheFlush &flush = cacheFlush();
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        PreparedTrees trees(plan, variant, series, shapes);
        if (series == Series::cold)
            flush.flush();
        auto start = std::chrono::steady_clock::now();
        trees.release();
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        double nsPerNode = took.count() / static_cast<double>(trees.nodes());
        _exit(write(channel[1], &nsPerNode, sizeof nsPerNode) == sizeof nsPerNode ? 0 : 1);
    }
    close(channel[1]);
    double nsPerNode = 0;
    bool read = child > 0 && ::read(channel[0], &nsPerNode, sizeof nsPerNode) == sizeof nsPerNode;
    close(channel[0]);
    int status = 0;
    bool exited =
        child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!read || !exited)
        return std::nullopt;
    return nsPerNode;
}

double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(std::lround(q * static_cast<double>(samples.size() - 1)))];
}

// A median with its quartiles, as counters named name, name.p25, name.p75.
void report(benchmark::State &state, const std::string &name, const std::vector<double> &samples)
{
    state.counters[name] = quantile(samples, 0.5);
    state.counters[name + ".p25"] = quantile(samples, 0.25);
    state.counters[name + ".p75"] = quantile(samples, 0.75);
}

std::size_t indexOf(Variant variant)
{
    return static_cast<std::size_t>(variant);
}

// The variants each round sets against the recursion, reported as
// NAME/recursive: zelFreeCond as the shared library gives it and linked in
// as the recursion is, the recursion's second copy, and its rivals.
constexpr std::array<Variant, 5> kPairedWithRecursion{Variant::zelFreeCond, Variant::linkedIn,
                                                      Variant::control, Variant::hostStatic, Variant::clang};

// And against the strongest of the recursions, the fastest over the case,
// reported as NAME/strongest.
constexpr std::array<Variant, 2> kPairedWithStrongest{Variant::zelFreeCond, Variant::linkedIn};

// Pairs reported as NAME/TO wherever the rounds measured both, the
// recursions' where they did not overflow: zelFreeTree against what a host
// writes for the same job (the recursion calling the same release function
// through a pointer, the static recursion with the release inline, the
// heap-stack teardown); the linked-in zelFreeCond's copy against it, what
// the placement of the walk's code alone changes; zelFreeCond on a chain
// against the floor after the descent, the least a release can do there;
// and the linked-in zelFreeCond against the baseline.
struct Pair {
    Variant variant;
    Variant to;
};
constexpr Pair kPairs[] = {
    {Variant::zelFreeTree, Variant::treeRecursion},
    {Variant::zelFreeTree, Variant::hostStatic},
    {Variant::zelFreeTree, Variant::heapStack},
    {Variant::linkedInCopy, Variant::linkedIn},
    {Variant::zelFreeCond, Variant::floorAfterDescent},
#ifdef ZELCOND_BENCH_BASELINE
    {Variant::linkedIn, Variant::baseline},
#endif
};

bool isRecursion(Variant variant)
{
    return variant == Variant::control || variant == Variant::treeRecursion ||
           std::find(kRecursions.begin(), kRecursions.end(), variant) != kRecursions.end();
}

// Each iteration is a round: every variant releases a fresh tree of the
// case, starting with a different variant each round, so that the drift of
// a shared machine falls on all of them alike.  The round's time is the
// sum of its releases.  The strongest recursion is the one of least median
// over the case's rounds, and zelFreeCond's ratio to it is paired round by
// round, as every other.
void releaseTrees(benchmark::State &state, TreePlan plan, Series series, std::size_t shapes)
{
    using Round = std::array<std::optional<double>, kVariants.size()>;
    std::vector<Variant> variants(kVariants.begin(), kVariants.end());
    if (!isChain(plan.shape))
        variants.erase(std::find(variants.begin(), variants.end(), Variant::floorAfterDescent));
    bool overflows = false;
    std::vector<Round> rounds;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        double roundNs = 0;
        Round measured;
        for (std::size_t i = 0; i < variants.size(); i++) {
            Variant variant = variants[(rounds.size() + i) % variants.size()];
            std::optional<double> &ns = measured[indexOf(variant)];
            ns = measureInChild(plan, variant, series, shapes);
            if (ns)
                roundNs += *ns;
        }
        auto wasMeasured = [&](Variant v) { return measured[indexOf(v)].has_value(); };
        if (!std::all_of(variants.begin(), variants.end(),
                         [&](Variant v) { return !isRecursion(v) || wasMeasured(v); })) {
            overflows = true;
            // The recursions overflow at this height, every round alike.
            variants.erase(std::remove_if(variants.begin(), variants.end(), isRecursion), variants.end());
        }
        rounds.push_back(measured);
        std::size_t trees = treesPerRound(plan.nodes, series);
        state.SetIterationTime(roundNs * 1e-9 * static_cast<double>(plan.nodes * trees));
        plan.seed += trees;
    }
    // Each variant's nanoseconds per node, and a ratio's, over the rounds
    // that measured both.
    auto samples = [&](Variant variant) {
        std::vector<double> ns;
        for (const Round &round : rounds)
            if (round[indexOf(variant)])
                ns.push_back(*round[indexOf(variant)]);
        return ns;
    };
    auto ratios = [&](Variant variant, Variant to) {
        std::vector<double> paired;
        for (const Round &round : rounds)
            if (round[indexOf(variant)] && round[indexOf(to)])
                paired.push_back(*round[indexOf(variant)] / *round[indexOf(to)]);
        return paired;
    };
    for (Variant variant : variants)
        state.counters[std::string(variantName(variant))] = quantile(samples(variant), 0.5);
    for (Pair pair : kPairs)
        if (!ratios(pair.variant, pair.to).empty())
            report(state, std::string(variantName(pair.variant)) + "/" + std::string(variantName(pair.to)),
                   ratios(pair.variant, pair.to));
    if (overflows) {
        state.SetLabel("recursive: stack overflow");
        return;
    }
    Variant strongest = Variant::recursive;
    for (Variant v : kRecursions)
        if (quantile(samples(v), 0.5) < quantile(samples(strongest), 0.5))
            strongest = v;
    for (Variant v : kPairedWithRecursion)
        report(state, std::string(variantName(v)) + "/recursive", ratios(v, Variant::recursive));
    for (Variant v : kPairedWithStrongest)
        report(state, std::string(variantName(v)) + "/strongest", ratios(v, strongest));
    state.SetLabel("strongest: " + std::string(variantName(strongest)));
}

void registerCase(const TreePlan &plan, const Options &options, Series series = Series::cold)
{
    std::string name = std::string(shapeName(plan.shape)) + "/" + std::to_string(plan.nodes) + "/" +
                       std::string(orderName(plan.order)) + (plan.oneBlockComparisons ? "/one-block" : "") +
                       (series == Series::warm ? "/warm" : "") +
                       (options.shapes ? "/shapes:" + std::to_string(options.shapes) : "");
    benchmark::RegisterBenchmark(name.c_str(), releaseTrees, plan, series, options.shapes)
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(options.smoke ? 2 : roundsFor(plan.nodes)))
        ->Unit(benchmark::kMillisecond);
}

constexpr Shape kShapes[] = {Shape::balanced, Shape::random,         Shape::leftChain,      Shape::rightChain,
                             Shape::zigzag,   Shape::leftConditions, Shape::rightConditions};

// The trees hosts release most, one after another: every shape at the
// sizes of everyday conditions, cold and warm.
std::vector<std::size_t> smallSizes(bool smoke)
{
    if (smoke)
        return {1, 3};
    return {1, 2, 3, 5, 7, 10, 30, 100};
}

void registerSmallTrees(const TreePlan &kind, const Options &options)
{
    for (Shape shape : kShapes)
        for (std::size_t nodes : smallSizes(options.smoke))
            for (Series series : {Series::cold, Series::warm}) {
                TreePlan plan = kind;
                plan.shape = shape;
                plan.nodes = nodes;
                registerCase(plan, options, series);
            }
}

#ifdef ZELCOND_BENCH_LIGHT_HOST
// Comparisons of one block on every node, and the large trees where the
// walk's dependent loads show beside a free of a few instructions.
void registerAll(const Options &options)
{
    TreePlan kind{Shape::balanced, 0, Order::parser, 1, 0.0, true, true};
    registerSmallTrees(kind, options);
    std::size_t large = options.smoke ? 5000 : 1'000'000;
    std::size_t tallest = options.smoke ? 20'000 : 10'000'000;
    for (Order order : {Order::parser, Order::scattered}) {
        kind.order = order;
        for (Shape shape : {Shape::balanced, Shape::random}) {
            kind.shape = shape;
            kind.nodes = large;
            registerCase(kind, options);
        }
        kind.shape = Shape::leftConditions;
        for (std::size_t nodes : {large, tallest}) {
            kind.nodes = nodes;
            registerCase(kind, options);
        }
    }
}
#else
void registerAll(const Options &options)
{
    std::vector<std::size_t> sizes{1000, 1'000'000};
    std::vector<std::size_t> chainSizes{1000, 1'000'000, 10'000'000};
    if (options.smoke) {
        sizes = {100, 5000};
        chainSizes = {100, 5000, 20'000};
    }
    for (Shape shape : kShapes)
        for (std::size_t nodes : isChain(shape) ? chainSizes : sizes)
            for (Order order : {Order::parser, Order::scattered})
                registerCase({shape, nodes, order, 1, 0.0}, options);
    registerSmallTrees({Shape::balanced, 0, Order::parser, 1, 0.0}, options);
    // Comparisons of one block, where the walk's share of the time is larger.
    for (Shape shape : {Shape::balanced, Shape::random, Shape::leftConditions})
        for (std::size_t nodes : {std::size_t{3}, sizes.front(), sizes.back()})
            registerCase({shape, nodes, Order::parser, 1, 0.0, true}, options);
}
#endif

} // namespace
} // namespace zelbench

int main(int argc, char **argv)
{
    constexpr std::string_view kShapesOption = "--shapes=";
    zelbench::Options options;
    std::vector<char *> arguments;
    for (int i = 0; i < argc; i++) {
        std::string_view argument = argv[i];
        if (argument == "--smoke") {
            options.smoke = true;
        } else if (argument.substr(0, kShapesOption.size()) == kShapesOption) {
            char *end = nullptr;
            options.shapes = std::strtoul(argv[i] + kShapesOption.size(), &end, 10);
            if (options.shapes == 0 || *end != '\0') {
                std::fputs("--shapes=K: K is a count of shapes, at least 1\n", stderr);
                return 2;
            }
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;
    zelbench::registerAll(options);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
