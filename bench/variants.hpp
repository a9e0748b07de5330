// The ways of releasing trees the benchmarks compare, each on trees built
// beforehand and prepared for it outside the measured part: the shared
// library, its code linked into the program as the recursion is, and that
// code again at another address (what placement alone changes to the
// walk), the recursion, the recursion again at another address (the same
// for the recursion: the noise control), the floor, and for chains the
// floor after a plain descent, and the recursion's rivals: the static one
// in the host's own file, and the recursion compiled by clang.  Then
// zelFreeTree from the shared library, over the same trees, each node to
// the host's release function through a pointer, beside what a host
// writes for that: the recursion calling the same function through a
// pointer, and the teardown with a stack grown on the heap.  And, where the
// build was given an earlier version's source, that zelFreeCond linked in
// as linkedIn is (the baseline).
#ifndef ZELCOND_VARIANTS_HPP
#define ZELCOND_VARIANTS_HPP

#include "references.h"
#include "treeShapes.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace zelbench {

enum class Variant {
    zelFreeCond,
    linkedIn,
    linkedInCopy,
    recursive,
    control,
    floor,
    floorAfterDescent,
    hostStatic,
    clang,
    zelFreeTree,
    treeRecursion,
    heapStack,
    baseline
};

#ifdef ZELCOND_BENCH_BASELINE
constexpr std::size_t kVariantCount = 13;
#else
constexpr std::size_t kVariantCount = 12;
#endif
constexpr std::array<Variant, kVariantCount> kVariants{
    Variant::zelFreeCond, Variant::linkedIn,    Variant::linkedInCopy,      Variant::recursive,
    Variant::control,     Variant::floor,       Variant::floorAfterDescent, Variant::hostStatic,
    Variant::clang,       Variant::zelFreeTree, Variant::treeRecursion,     Variant::heapStack,
#ifdef ZELCOND_BENCH_BASELINE
    Variant::baseline,
#endif
};

// The recursions a host may write: the strongest of them in each round is
// the one zelFreeCond is set against.
constexpr std::array<Variant, 3> kRecursions{Variant::recursive, Variant::hostStatic, Variant::clang};

std::string_view variantName(Variant variant);

// A tree in which no node has two children with children of their own,
// which a descent reads from the root down: the floor after the descent is
// measured on these shapes alone.
bool isChain(zelshapes::Shape shape);

// Small trees are released many at a time, as a host releases the
// conditions of many queries.  Cold, from memory: about thirty thousand
// nodes in all, the caches flushed between their building and their
// release.  Warm, about ten thousand nodes in all, released right after
// they are built, while they are in the second-level cache: what the
// walk's code costs, apart from the memory's.
enum class Series { cold, warm };
std::size_t treesPerRound(std::size_t nodes, Series series);

// Trees of one plan (the seed counting up from the plan's, or with shapes
// set, going round that many seeds) ready to be released, one after
// another, by one variant.
class PreparedTrees {
public:
    PreparedTrees(const zelshapes::TreePlan &plan, Variant variant, Series series, std::size_t shapes = 0);
    PreparedTrees(const PreparedTrees &) = delete;
    PreparedTrees &operator=(const PreparedTrees &) = delete;
    ~PreparedTrees();

    // The measured part.
    void release();

    std::size_t nodes() const;

private:
    void floorAfterEachDescent();

    Variant variant_;
    std::vector<zelshapes::Tree> trees_;
    std::vector<ZelFloorStep> floorSteps_; // every tree's, in release order
    bool released_ = false;
};

} // namespace zelbench

#endif
