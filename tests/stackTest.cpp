// The stack a release takes, measured: zelFreeCond from the shared library
// beside the plain recursion compiled as a user would (C, -O2, PIC), each on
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
#include "zelCond.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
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

constexpr bool k64Bit = sizeof(void *) == 8;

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

// The targets.  32-bit x86: never more than the recursion and a few
// entries.  Elsewhere a path entry may take more of the stack than a level
// of the recursion does (8 bytes on 64-bit targets, where gcc's recursion
// folds four levels into a frame of about forty; clang's recursion on
// armhf takes 8 a level), so past the first segments a segment's frame may
// reach twice the recursion's.  s390x begins every frame with a 160-byte
// register save area, so each frame costs that much more there.
#if defined(__i386__)
constexpr bool kStrictTarget = true;
#else
constexpr bool kStrictTarget = false;
#endif
#if defined(__s390x__)
constexpr std::size_t kSaveAreaBytes = 160;
#else
constexpr std::size_t kSaveAreaBytes = 0;
#endif

std::size_t boundAt(std::size_t height, std::size_t recursion)
{
    if (kStrictTarget)
        return recursion + 256;
    return height <= 64 ? recursion + 512 : 2 * recursion + 512;
}

// The whole path's frames, six of them with the lending walk's.
constexpr std::size_t kCeiling = (k64Bit ? 9 * 1024 : 4800) + 6 * kSaveAreaBytes;
// A segment's frame and a comparison's.
constexpr std::size_t kBytesPerNestingLevel = (k64Bit ? 512 : 256) + 2 * kSaveAreaBytes;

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
            std::fprintf(file_, "height,recursive,zelFreeCond\n");
    }
    ~CsvFile()
    {
        if (file_)
            std::fclose(file_);
    }
    CsvFile(const CsvFile &) = delete;
    CsvFile &operator=(const CsvFile &) = delete;

    void write(std::size_t height, std::size_t recursive, std::size_t library)
    {
        if (file_)
            std::fprintf(file_, "%zu,%zu,%zu\n", height, recursive, library);
    }

    void write(std::size_t height, std::size_t library)
    {
        if (file_)
            std::fprintf(file_, "%zu,,%zu\n", height, library);
    }

private:
    std::FILE *file_;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELCOND_SANITIZED 1
#endif

class Stack : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef ZELCOND_SANITIZED
        GTEST_SKIP() << "a sanitizer's frames are not the library's";
#endif
    }
};

struct Measured {
    std::size_t height;
    std::size_t recursive;
    std::size_t library;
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
            all.push_back({height, stackOfChain(recursiveRelease, height, kRecursionStackBytes),
                           stackOfChain(zelFreeCond, height, kRecursionStackBytes)});
            csv.write(height, all.back().recursive, all.back().library);
        }
        return all;
    }();
    return measured;
}

TEST_F(Stack, NeverMuchMoreThanTheRecursionAtAnyHeight)
{
    std::size_t largest = 0;
    for (const Measured &at : measuredChains()) {
        EXPECT_LE(at.library, boundAt(at.height, at.recursive))
            << "height " << at.height << ", recursion " << at.recursive;
        largest = std::max(largest, at.library);
    }
    EXPECT_LE(largest, kCeiling);
    const Measured &one = measuredChains()[0];
    const Measured &thirty = measuredChains()[29];
    std::printf("stack: one node %zu B (recursion %zu), height 30 %zu B (recursion %zu), largest %zu B\n",
                one.library, one.recursive, thirty.library, thirty.recursive, largest);
}

// The path as designed: a lone node takes no frame of the walk's, and each
// segment's frame, taken at the first height that needs it, holds its
// entries and little else; past the path, the lending walk takes a small
// frame of its own.  Each segment is first needed two levels below the
// entries before it, as the subtree root's leaf children need no entry.
constexpr std::size_t kSegmentEntries[] = {32, 48, 112, 256, 576};
constexpr std::size_t kFrameBesidesEntries = 96 + kSaveAreaBytes;

std::size_t designedStack(std::size_t height, std::size_t lone)
{
    std::size_t bytes = lone;
    std::size_t before = 0;
    for (std::size_t entries : kSegmentEntries) {
        if (height >= before + 2)
            bytes += entries * sizeof(void *) + kFrameBesidesEntries;
        before += entries;
    }
    if (height >= before + 2)
        bytes += kFrameBesidesEntries;
    return bytes;
}

TEST_F(Stack, EachSegmentTakesItsEntriesWhenTheTreeFirstNeedsThem)
{
    const std::vector<Measured> &measured = measuredChains();
    const std::size_t lone = measured[0].library;
    EXPECT_LE(lone, measured[0].recursive);
    for (const Measured &at : measured)
        EXPECT_LE(at.library, designedStack(at.height, lone)) << "height " << at.height;
}

// Ten million levels would take the recursion a gigabyte of stack; the
// library takes no more than at ten thousand.
TEST_F(Stack, StaysAtItsCeilingForTenMillionLevels)
{
    constexpr std::size_t kStackBytes = std::size_t{64} * 1024;
    std::size_t tenThousand = stackOfChain(zelFreeCond, 10000, kStackBytes);
    std::size_t tenMillion = stackOfChain(zelFreeCond, 10'000'000, kStackBytes);
    CsvFile(false).write(10'000'000, tenMillion);
    EXPECT_LE(tenMillion, tenThousand + 64);
    EXPECT_LE(tenMillion, kCeiling);
    std::printf("stack: %zu B for ten thousand levels, %zu B for ten million\n", tenThousand, tenMillion);
}

struct NestingCase {
    const char *name;
    std::size_t levels; // of each nested tree
};

void PrintTo(const NestingCase &nesting, std::ostream *out)
{
    *out << nesting.name;
}

class NestedStack : public Stack, public testing::WithParamInterface<NestingCase> {};

// Each nesting level costs one comparison's frame and the frames the inner
// release takes at the height of its tree; a 64 KiB thread holds a hundred.
TEST_P(NestedStack, TakesLittleForEachLevel)
{
    constexpr std::size_t kStackBytes = std::size_t{64} * 1024;
    constexpr std::size_t kFew = 10;
    constexpr std::size_t kMany = 100;
    std::size_t levels = GetParam().levels;
    std::size_t few = stackOf(zelFreeCond, nestedChains(kFew, levels), kStackBytes);
    std::size_t many = stackOf(zelFreeCond, nestedChains(kMany, levels), kStackBytes);
    ASSERT_GT(many, few);
    std::size_t perLevel = (many - few) / (kMany - kFew);
    std::size_t recursive = stackOf(recursiveRelease, nestedChains(kMany, levels), kRecursionStackBytes);
    EXPECT_LE(perLevel, kBytesPerNestingLevel);
    std::printf("stack: %zu nested trees of %zu levels: %zu B, %zu B a level (recursion %zu B)\n", kMany,
                levels, many, perLevel, recursive);
}

INSTANTIATE_TEST_SUITE_P(Trees, NestedStack,
                         testing::Values(NestingCase{"ThreeNodes", 2}, NestingCase{"TenLevels", 10},
                                         NestingCase{"ThirtyTwoLevels", 32}),
                         [](const testing::TestParamInfo<NestingCase> &info) { return info.param.name; });

} // namespace
} // namespace zeltest
