// The three ways of releasing trees the benchmarks compare, each on trees
// built beforehand and prepared for it outside the measured part.
#ifndef ZELCOND_VARIANTS_HPP
#define ZELCOND_VARIANTS_HPP

#include "references.h"
#include "treeShapes.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace zelbench {

enum class Variant { zelFreeCond, recursive, floor };

constexpr std::array<Variant, 3> kVariants{Variant::zelFreeCond, Variant::recursive, Variant::floor};

std::string_view variantName(Variant variant);

// Small trees are released many at a time, as a host releases the
// conditions of many queries: this many to a round, below a thousand nodes.
std::size_t treesPerRound(std::size_t nodes);

// Trees of one plan (the seed counting up from the plan's) ready to be
// released, one after another, by one variant.
class PreparedTrees {
public:
    PreparedTrees(const zelshapes::TreePlan &plan, Variant variant);
    PreparedTrees(const PreparedTrees &) = delete;
    PreparedTrees &operator=(const PreparedTrees &) = delete;
    ~PreparedTrees();

    // The measured part.
    void release();

    std::size_t nodes() const;

private:
    Variant variant_;
    std::vector<zelshapes::Tree> trees_;
    std::vector<ZelFloorStep> floorSteps_; // every tree's, in release order
    bool released_ = false;
};

} // namespace zelbench

#endif
