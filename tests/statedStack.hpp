// The stack figures the documents state for each architecture: README.md,
// docs/stack.md, zelFreeCond(3), zelFreeTree(3) and zelCond.h; kStated
// zelFreeCond's, kStatedTree zelFreeTree's, called with ZelCondNode's links
// and a release function that gives back the comparison and the node.  They are those of the
// library's source at kStatedOptimization, which must be its default
// (ZELCOND_OPTIMIZATION); CMake passes the tests the library's as
// ZELCOND_TEST_LIBRARY_OPTIMIZATION, and defines
// ZELCOND_TEST_AT_DEFAULT_OPTIMIZATION when it is the default.  At any
// other, the release is still bounded, but by other figures.
#ifndef ZELCOND_STATED_STACK_HPP
#define ZELCOND_STATED_STACK_HPP

#include <cstddef>
#include <string_view>

namespace zeltest {

// Where a tree of a chain of conditions first needs the walk below the
// five levels released as the recursion does, then each next segment of
// the path, and past it the lending walk: the heights the figures step
// at.  The walk is first needed two levels below the top ones, and each
// next segment two levels below the entries before it (32, 48, 112, 256
// and 576), as the subtree root's leaf children need none; heights 2 to 6
// take the top levels' frame alone, and a lone node less where it is
// released in a frame of its own.
constexpr std::size_t kStepHeights[] = {7, 39, 87, 199, 455, 1031};
constexpr std::size_t kSteps = sizeof kStepHeights / sizeof kStepHeights[0];

// The figures for each architecture, each checked by the stack tests at
// the value stated.
struct StatedFigures {
    std::size_t loneNode;             // height 1
    std::size_t shortTrees;           // heights 2 to 6
    std::size_t fromStep[kSteps];     // from each step height on; the last is the ceiling
    std::size_t mostOverRecursion;    // the largest excess over the recursion at any height
    std::size_t lessFrom;             // from this height on, less than the recursion at every height
    std::size_t perNestedSubquery[3]; // each nested sub-query of 1, 3 and 30 levels
};

constexpr StatedFigures kStated =
#if defined(__i386__)
    {96, 96, {304, 576, 1104, 2208, 4592, 4656}, 144, 41, {96, 96, 304}};
#elif defined(__x86_64__)
    {16, 64, {384, 832, 1792, 3904, 8576, 8624}, 2752, 671, {32, 80, 400}};
#elif defined(__aarch64__)
    {0, 32, {368, 832, 1808, 3936, 8624, 8688}, 176, 13, {64, 96, 432}};
#elif defined(__arm__)
    {8, 32, {192, 416, 896, 1952, 4296, 4320}, 664, 539, {24, 48, 208}};
#elif defined(__s390x__)
    {192, 192, {616, 1168, 2232, 4448, 9240, 9400}, 0, 1, {320, 320, 744}};
#else
    {}; // none stated: the tests of the figures are skipped
#define ZELCOND_NO_STATED_FIGURES 1
#endif

constexpr StatedFigures kStatedTree =
#if defined(__i386__)
    {192, 192, {400, 672, 1200, 2304, 4688, 4768}, 240, 91, {192, 192, 400}};
#elif defined(__x86_64__)
    {176, 176, {496, 944, 1904, 4016, 8688, 8752}, 2864, 676, {176, 176, 496}};
#elif defined(__aarch64__)
    {112, 112, {464, 944, 1936, 4080, 8784, 8848}, 272, 16, {144, 144, 496}};
#elif defined(__arm__)
    {88, 88, {256, 488, 976, 2040, 4384, 4416}, 752, 550, {96, 96, 264}};
#elif defined(__s390x__)
    {552, 552, {976, 1528, 2592, 4808, 9600, 9760}, 200, 4, {520, 520, 944}};
#else
    {};
#endif

constexpr std::size_t kCeiling = kStated.fromStep[kSteps - 1];

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELCOND_SANITIZED 1
#endif

constexpr std::string_view kStatedOptimization = "-O2";

#ifdef ZELCOND_TEST_AT_DEFAULT_OPTIMIZATION
constexpr bool kAtDefaultOptimization = true;
#else
constexpr bool kAtDefaultOptimization = false;
#endif

// Whether this build is one the figures are stated for, and why not.
constexpr bool kFiguresHold =
#if defined(ZELCOND_TEST_LIBRARY_OPTIMIZATION) && !defined(ZELCOND_SANITIZED) &&                             \
    !defined(ZELCOND_NO_STATED_FIGURES)
    std::string_view(ZELCOND_TEST_LIBRARY_OPTIMIZATION) == kStatedOptimization;
#else
    false;
#endif
constexpr const char *kFiguresDoNotHold =
    "the figures are stated for the library at -O2 (ZELCOND_OPTIMIZATION) on the architectures named, "
    "without sanitizers";

} // namespace zeltest

#endif
