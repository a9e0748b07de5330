#include "variants.hpp"

namespace zelbench {

std::string_view variantName(Variant variant)
{
    switch (variant) {
    case Variant::zelFreeCond: return "zelFreeCond";
    case Variant::recursive: return "recursive";
    case Variant::floor: return "floor";
    }
    return "?";
}

PreparedTree::PreparedTree(const zelshapes::TreePlan &plan, Variant variant)
    : variant_(variant), tree_(zelshapes::buildTree(plan))
{
    if (variant == Variant::floor) {
        floorSteps_.reserve(tree_.postorder.size());
        for (ZelCondNode *node : tree_.postorder)
            floorSteps_.push_back({node->comparison, node});
    }
}

PreparedTree::~PreparedTree()
{
    if (!released_)
        zelFreeCond(tree_.root);
}

void PreparedTree::release()
{
    switch (variant_) {
    case Variant::zelFreeCond: zelFreeCond(tree_.root); break;
    case Variant::recursive: recursiveRelease(tree_.root); break;
    case Variant::floor: floorRelease(floorSteps_.data(), floorSteps_.size()); break;
    }
    released_ = true;
}

} // namespace zelbench
