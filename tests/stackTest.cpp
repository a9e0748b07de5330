// The stack a release takes, measured: zelFreeCond and zelFreeTree from the
// shared library beside the plain recursion compiled as a user would (C,
// -O2, PIC), each on
// a fresh thread whose stack starts out zero, after a warm-up release, so
// that the deepest byte written is what that release took, free included.
// Both run the same trees in the same process with the same free and the
// same zelFreeComparison, so the comparison holds on any machine.
//
// The trees are chains of conditions parsed left-deep, a AND b AND c ...,
// the tallest a parser builds; every height up to past the path's end is
// measured, so each segment's first level, where a new frame is taken, is
// met.  ZELCOND_STACK_CSV names a file to write every measurement to, for
// the chart in docs/.
#include "references.h"
#include "stackRun.hpp"
#include "statedStack.hpp"
#include "zelCond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using Release = void (*)(ZelCondNode *);

// This program's comparisons: one block each, owning at most a sub-query,
// which is released by the release being measured, as a host's would be
// by zelFreeCond.
struct ZelComparison {
    ZelCondNode *subquery;
};

namespace {

thread_local Release releaseSubquery = nullptr;

} // namespace

extern "C" void zelFreeComparison(ZelComparison *comparison)
{
    if (comparison->subquery)
        releaseSubquery(comparison->subquery);
    std::free(comparison);
}

namespace zeltest {
namespace {

template <typename T>
T *allocate()
{
    auto *block = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (!block)
        std::abort();
    return block;
}

ZelCondNode *leafWithComparison()
{
    auto *leaf = allocate<ZelCondNode>();
    leaf->comparison = allocate<ZelComparison>();
    return leaf;
}

// A AND b AND c ... of height levels, built bottom-up as a parser does:
// each operator's left is the chain below, its right a compared leaf.
// first is the leaf whose comparison is released first.
struct Chain {
    ZelCondNode *root;
    ZelComparison *first;
};

Chain chainOfConditions(std::size_t levels)
{
    ZelCondNode *root = leafWithComparison();
    ZelComparison *first = root->comparison;
    for (std::size_t level = 1; level < levels; level++) {
        auto *op = allocate<ZelCondNode>();
        op->leftCond = root;
        op->rightCond = leafWithComparison();
        root = op;
    }
    return {root, first};
}

// depth chains of the given height, each owned by the first comparison
// that the one around it releases: the nested release then starts where
// the outer one is deepest.
ZelCondNode *nestedChains(std::size_t depth, std::size_t levels)
{
    ZelCondNode *inner = nullptr;
    for (std::size_t level = 0; level < depth; level++) {
        Chain chain = chainOfConditions(levels);
        chain.first->subquery = inner;
        inner = chain.root;
    }
    return inner;
}

// The deepest stack release took on tree, free included, less what the
// thread takes to call a release at all; throws if a thread could not be
// started.  The thread's first free, which sets up the heap's cache for
// the thread, is made beforehand and not counted.
std::size_t stackOf(Release release, ZelCondNode *tree, std::size_t stackBytes)
{
    auto warmUp = [release] {
        releaseSubquery = release;
        release(chainOfConditions(3).root);
    };
    std::optional<std::size_t> used = runOnStack(stackBytes, warmUp, [release, tree] { release(tree); });
    std::optional<std::size_t> bare = runOnStack(stackBytes, warmUp, [] {});
    if (!used || !bare)
        throw std::runtime_error("could not start a thread on a stack of its own");
    return *used > *bare ? *used - *bare : 0;
}

std::size_t stackOfChain(Release release, std::size_t levels, std::size_t stackBytes)
{
    return stackOf(release, chainOfConditions(levels).root, stackBytes);
}

// A stack on which the recursion too is safe at the heights measured.
constexpr std::size_t kRecursionStackBytes = std::size_t{8} * 1024 * 1024;

// The deepest word written is found as the deepest one that is not zero,
// so a release whose deepest word happens to be written as zero reads a
// word less: a figure holds when the measurement is at most the figure and
// no more than a word below it.
void expectFigure(std::size_t measured, std::size_t stated, const std::string &what)
{
    EXPECT_LE(measured, stated) << what;
    EXPECT_GE(measured + sizeof(void *), stated) << what;
}

// What the figures say a chain of height levels takes.
std::size_t statedAt(const StatedFigures &stated, std::size_t height)
{
    std::size_t bytes = height == 1 ? stated.loneNode : stated.shortTrees;
    for (std::size_t step = 0; step < kSteps; step++) {
        if (height >= kStepHeights[step])
            bytes = stated.fromStep[step];
    }
    return bytes;
}

// zelFreeTree as a host with ZelCondNode's layout calls it, its release
// function giving back the comparison, as zelFreeCond does, and the node.
void releaseConditionNode(void *node, void * /*context*/)
{
    auto *condition = static_cast<ZelCondNode *>(node);
    if (condition->comparison)
        zelFreeComparison(condition->comparison);
    std::free(condition);
}

void zelFreeTreeOfConditions(ZelCondNode *root)
{
    zelFreeTree(root, offsetof(ZelCondNode, leftCond), offsetof(ZelCondNode, rightCond), releaseConditionNode,
                nullptr);
}

// A routine of the library and the figures stated for it.
struct Routine {
    const char *name;
    Release release;
    const StatedFigures *stated;
};

const Routine kRoutines[] = {
    {"zelFreeCond", zelFreeCond, &kStated},
    {"zelFreeTree", zelFreeTreeOfConditions, &kStatedTree},
};

void PrintTo(const Routine &routine, std::ostream *out)
{
    *out << routine.name;
}

// The measurements, for the chart, where ZELCOND_STACK_CSV names a file:
// the height, then each release's bytes, none where the recursion would
// overflow.  The first test to write starts the file.
class CsvFile {
public:
    explicit CsvFile(bool first)
    {
        const char *path = std::getenv("ZELCOND_STACK_CSV");
        file_ = path ? std::fopen(path, first ? "w" : "a") : nullptr;
        if (file_ && first)
            std::fprintf(file_, "height,recursive,zelFreeCond,zelFreeTree\n");
    }
    ~CsvFile()
    {
        if (file_)
            std::fclose(file_);
    }
    CsvFile(const CsvFile &) = delete;
    CsvFile &operator=(const CsvFile &) = delete;

    void write(std::size_t height, const std::string &recursive, std::size_t cond, std::size_t tree)
    {
        if (file_)
            std::fprintf(file_, "%zu,%s,%zu,%zu\n", height, recursive.c_str(), cond, tree);
    }

private:
    std::FILE *file_;
};

class Stack : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef ZELCOND_SANITIZED
        GTEST_SKIP() << "a sanitizer's frames are not the library's";
#endif
#ifdef ZELCOND_NO_STATED_FIGURES
        GTEST_SKIP() << "no figures are stated for this architecture";
#endif
    }
};

class StackOf : public Stack, public testing::WithParamInterface<Routine> {};

struct Measured {
    std::size_t height;
    std::size_t recursive;
    std::size_t library[std::size(kRoutines)];
};

// Every height up to past the path's end, and a few beyond; measured once.
const std::vector<Measured> &measuredChains()
{
    static const std::vector<Measured> measured = [] {
        std::vector<std::size_t> heights;
        for (std::size_t height = 1; height <= 1200; height++)
            heights.push_back(height);
        for (std::size_t height : {1500, 2000, 3000, 5000, 10000})
            heights.push_back(height);
        CsvFile csv(true);
        std::vector<Measured> all;
        for (std::size_t height : heights) {
            Measured at{height, stackOfChain(recursiveRelease, height, kRecursionStackBytes), {}};
            for (std::size_t r = 0; r < std::size(kRoutines); r++)
                at.library[r] = stackOfChain(kRoutines[r].release, height, kRecursionStackBytes);
            all.push_back(at);
            csv.write(height, std::to_string(at.recursive), at.library[0], at.library[1]);
        }
        return all;
    }();
    return measured;
}

// Where routine, a copy of one of kRoutines, is among them.
std::size_t indexOf(const Routine &routine)
{
    std::size_t index = 0;
    while (kRoutines[index].release != routine.release)
        index++;
    return index;
}

// A build at the library's default optimisation is one the figures are
// stated for: were the default another, every figure's test would skip.
TEST_F(Stack, FiguresAreStatedForTheDefaultOptimization)
{
    if (!kAtDefaultOptimization)
        GTEST_SKIP() << "the library is built at " << ZELCOND_TEST_LIBRARY_OPTIMIZATION
                     << ", not its default";
    EXPECT_TRUE(kFiguresHold) << "the library's default optimisation is " << ZELCOND_TEST_LIBRARY_OPTIMIZATION
                              << ", the stack figures are stated for " << kStatedOptimization;
}

// Every height up to past the path's end: the figure stated for it, so
// that no segment is taken at another height, nor its frame grows, without
// the documents changing too.
TEST_P(StackOf, TakesTheStatedFigureAtEveryHeight)
{
    if (!kFiguresHold)
        GTEST_SKIP() << kFiguresDoNotHold;
    const Routine &routine = GetParam();
    for (const Measured &at : measuredChains())
        expectFigure(at.library[indexOf(routine)], statedAt(*routine.stated, at.height),
                     "height " + std::to_string(at.height) + ", recursion " + std::to_string(at.recursive));
    for (std::size_t height : kStepHeights)
        std::printf("stack: %s from height %zu, %zu B\n", routine.name, height,
                    statedAt(*routine.stated, height));
}

// Against the recursion at the same height: the most it takes beyond it,
// and the height from which it takes less, for good.
TEST_P(StackOf, ComparesWithTheRecursionAsStated)
{
    if (!kFiguresHold)
        GTEST_SKIP() << kFiguresDoNotHold;
    const Routine &routine = GetParam();
    std::size_t most = 0;
    std::size_t lessFrom = 1;
    for (const Measured &at : measuredChains()) {
        std::size_t library = at.library[indexOf(routine)];
        if (library > at.recursive)
            most = std::max(most, library - at.recursive);
        if (library >= at.recursive)
            lessFrom = at.height + 1;
    }
    expectFigure(most, routine.stated->mostOverRecursion, "the most beyond the recursion");
    // A word's uncertainty either way moves the crossing by a level.
    EXPECT_LE(lessFrom, routine.stated->lessFrom + 1);
    EXPECT_GE(lessFrom + 1, routine.stated->lessFrom);
    std::printf("stack: %s at most %zu B beyond the recursion, less from %zu levels on\n", routine.name, most,
                lessFrom);
}

INSTANTIATE_TEST_SUITE_P(Routines, StackOf, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<Routine> &info) { return info.param.name; });

// Ten million levels would take the recursion a gigabyte of stack; each
// routine takes no more than at ten thousand, at any optimisation, and at
// its default the ceiling stated.
TEST_F(Stack, StaysAtItsCeilingForTenMillionLevels)
{
    constexpr std::size_t kStackBytes = std::size_t{64} * 1024;
    measuredChains(); // which starts the CSV file this test adds a line to
    std::size_t tenMillion[std::size(kRoutines)];
    for (const Routine &routine : kRoutines) {
        std::size_t tenThousand = stackOfChain(routine.release, 10000, kStackBytes);
        std::size_t &measured = tenMillion[indexOf(routine)];
        measured = stackOfChain(routine.release, 10'000'000, kStackBytes);
        EXPECT_LE(measured, tenThousand + sizeof(void *))
            << routine.name << ": ten million levels beside ten thousand";
        if (kFiguresHold) {
            std::size_t ceiling = routine.stated->fromStep[kSteps - 1];
            expectFigure(tenThousand, ceiling, std::string(routine.name) + ", ten thousand levels");
            expectFigure(measured, ceiling, std::string(routine.name) + ", ten million levels");
        }
        std::printf("stack: %s %zu B for ten thousand levels, %zu B for ten million\n", routine.name,
                    tenThousand, measured);
    }
    CsvFile(false).write(10'000'000, "", tenMillion[0], tenMillion[1]);
}

struct NestingCase {
    const char *name;
    std::size_t levels; // of each nested tree
    std::size_t figure; // which of a routine's perNestedSubquery
};

void PrintTo(const NestingCase &nesting, std::ostream *out)
{
    *out << nesting.name;
}

class NestedStack : public Stack, public testing::WithParamInterface<std::tuple<Routine, NestingCase>> {};

// Each nesting level costs one comparison's frame and the frames the inner
// release takes at the height of its tree, the same for each level, and at
// the default optimisation as stated; a 64 KiB thread holds a hundred,
// a 128 KiB one on s390x, whose frames begin with a 160-byte save area.
// Where the figures do not hold (unoptimised, each inlined level of the
// top ones has slots of its own) they run on a larger stack.
#if defined(__s390x__)
constexpr std::size_t kFiguredNestingStackBytes = std::size_t{128} * 1024;
#else
constexpr std::size_t kFiguredNestingStackBytes = std::size_t{64} * 1024;
#endif

TEST_P(NestedStack, TakesTheStatedFigureForEachLevel)
{
    constexpr std::size_t kStackBytes = kFiguresHold ? kFiguredNestingStackBytes : std::size_t{1024} * 1024;
    constexpr std::size_t kFew = 10;
    constexpr std::size_t kMany = 100;
    const auto &[routine, nesting] = GetParam();
    std::size_t few = stackOf(routine.release, nestedChains(kFew, nesting.levels), kStackBytes);
    std::size_t many = stackOf(routine.release, nestedChains(kMany, nesting.levels), kStackBytes);
    ASSERT_GT(many, few);
    std::size_t perLevel = (many - few) / (kMany - kFew);
    std::size_t recursive =
        stackOf(recursiveRelease, nestedChains(kMany, nesting.levels), kRecursionStackBytes);
    if (kFiguresHold)
        expectFigure(perLevel, routine.stated->perNestedSubquery[nesting.figure], "each nesting level");
    std::printf("stack: %s, %zu nested trees of %zu levels: %zu B, %zu B a level (recursion %zu B)\n",
                routine.name, kMany, nesting.levels, many, perLevel, recursive);
}

INSTANTIATE_TEST_SUITE_P(Trees, NestedStack,
                         testing::Combine(testing::ValuesIn(kRoutines),
                                          testing::Values(NestingCase{"OneLevel", 1, 0},
                                                          NestingCase{"ThreeLevels", 3, 1},
                                                          NestingCase{"ThirtyLevels", 30, 2})),
                         [](const testing::TestParamInfo<std::tuple<Routine, NestingCase>> &info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

} // namespace
} // namespace zeltest
