// The three ways of releasing a tree the benchmarks compare, each on a tree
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

// A tree ready to be released by one variant.
class PreparedTree {
public:
    PreparedTree(const zelshapes::TreePlan &plan, Variant variant);
    PreparedTree(const PreparedTree &) = delete;
    PreparedTree &operator=(const PreparedTree &) = delete;
    ~PreparedTree();

    // The measured part.
    void release();

    std::size_t height() const { return tree_.height; }

private:
    Variant variant_;
    zelshapes::Tree tree_;
    std::vector<ZelFloorStep> floorSteps_;
    bool released_ = false;
};

} // namespace zelbench

#endif
