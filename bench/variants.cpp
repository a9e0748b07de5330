#include "variants.hpp"

#include <cstddef>

// The library's source compiled into this program, and the recursion's
// rivals: the static one in the host's file (hostRecursion.c) and the
// reference recursion built by clang (bench/CMakeLists.txt).
extern "C" void zelFreeCondLinkedIn(ZelCondNode *root) noexcept;
extern "C" void zelFreeCondLinkedInCopy(ZelCondNode *root) noexcept;
extern "C" void hostRecursiveRelease(ZelCondNode *root);
extern "C" void recursiveReleaseClang(ZelCondNode *node);
extern "C" void hostReleaseConditionNode(void *node, void *context);
extern "C" void hostRecursiveReleaseThrough(ZelCondNode *root, void (*release)(void *, void *),
                                            void *context);
extern "C" void hostHeapStackRelease(ZelCondNode *root, void (*release)(void *, void *), void *context);
#ifdef ZELCOND_BENCH_BASELINE
extern "C" void zelFreeCondBaseline(ZelCondNode *root) noexcept;
#endif

namespace zelbench {

std::string_view variantName(Variant variant)
{
    switch (variant) {
    case Variant::zelFreeCond: return "zelFreeCond";
    case Variant::linkedIn: return "linkedIn";
    case Variant::linkedInCopy: return "linkedInCopy";
    case Variant::recursive: return "recursive";
    case Variant::control: return "control";
    case Variant::floor: return "floor";
    case Variant::floorAfterDescent: return "floorAfterDescent";
    case Variant::hostStatic: return "static";
    case Variant::clang: return "clang";
    case Variant::zelFreeTree: return "zelFreeTree";
    case Variant::treeRecursion: return "treeRecursion";
    case Variant::heapStack: return "heapStack";
    case Variant::baseline: return "baseline";
    }
    return "?";
}

bool isChain(zelshapes::Shape shape)
{
    return shape != zelshapes::Shape::balanced && shape != zelshapes::Shape::random;
}

std::size_t treesPerRound(std::size_t nodes, Series series)
{
    std::size_t nodesPerRound = series == Series::warm ? 10'000 : 30'000;
    return nodes < nodesPerRound ? nodesPerRound / nodes : 1;
}

// Every variant's child builds the same heap: the trees' plans and every
// vector first, then the blocks of all the trees one after another with
// nothing else allocated between them, as a parser allocates them, then
// the floor's list of calls, which the other variants do not read.
PreparedTrees::PreparedTrees(const zelshapes::TreePlan &plan, Variant variant, Series series,
                             std::size_t shapes)
    : variant_(variant)
{
    zelshapes::TreePlan each = plan;
    std::size_t count = treesPerRound(plan.nodes, series);
    std::vector<zelshapes::TreeDraft> drafts;
    drafts.reserve(count);
    for (std::size_t i = 0; i < count; i++) {
        each.seed = plan.seed + (shapes ? i % shapes : i);
        drafts.push_back(zelshapes::draftTree(each));
    }
    trees_.resize(count);
    for (zelshapes::Tree &tree : trees_)
        tree.postorder.reserve(plan.nodes);
    floorSteps_.reserve(count * plan.nodes);
    for (std::size_t i = 0; i < count; i++)
        zelshapes::growTree(drafts[i], trees_[i]);
    for (const zelshapes::Tree &tree : trees_)
        for (ZelCondNode *node : tree.postorder)
            floorSteps_.push_back({node->comparison, node});
}

PreparedTrees::~PreparedTrees()
{
    if (!released_)
        for (const zelshapes::Tree &tree : trees_)
            zelFreeCond(tree.root);
}

std::size_t PreparedTrees::nodes() const
{
    std::size_t nodes = 0;
    for (const zelshapes::Tree &tree : trees_)
        nodes += tree.postorder.size();
    return nodes;
}

namespace {

// Each tree released by Release, called directly, as a host calls it.
template <void (*Release)(ZelCondNode *)>
void releaseEach(const std::vector<zelshapes::Tree> &trees)
{
    for (const zelshapes::Tree &tree : trees)
        Release(tree.root);
}

// The same for a release that takes the host's release function.
template <void (*Release)(ZelCondNode *, void (*)(void *, void *), void *)>
void releaseEachThrough(const std::vector<zelshapes::Tree> &trees)
{
    for (const zelshapes::Tree &tree : trees)
        Release(tree.root, hostReleaseConditionNode, nullptr);
}

void zelFreeTreeOfConditions(ZelCondNode *root, void (*release)(void *, void *), void *context)
{
    zelFreeTree(root, offsetof(ZelCondNode, leftCond), offsetof(ZelCondNode, rightCond), release, context);
}

} // namespace

// Each tree descended, then given its floor's steps, which lie in the
// trees' order.
void PreparedTrees::floorAfterEachDescent()
{
    const ZelFloorStep *steps = floorSteps_.data();
    for (const zelshapes::Tree &tree : trees_) {
        floorAfterDescent(tree.root, steps, tree.postorder.size());
        steps += tree.postorder.size();
    }
}

void PreparedTrees::release()
{
    switch (variant_) {
    case Variant::zelFreeCond: releaseEach<zelFreeCond>(trees_); break;
    case Variant::linkedIn: releaseEach<zelFreeCondLinkedIn>(trees_); break;
    case Variant::linkedInCopy: releaseEach<zelFreeCondLinkedInCopy>(trees_); break;
    case Variant::recursive: releaseEach<recursiveRelease>(trees_); break;
    case Variant::control: releaseEach<recursiveReleaseControl>(trees_); break;
    case Variant::floor: floorRelease(floorSteps_.data(), floorSteps_.size()); break;
    case Variant::floorAfterDescent: floorAfterEachDescent(); break;
    case Variant::hostStatic: releaseEach<hostRecursiveRelease>(trees_); break;
    case Variant::clang: releaseEach<recursiveReleaseClang>(trees_); break;
    case Variant::zelFreeTree: releaseEachThrough<zelFreeTreeOfConditions>(trees_); break;
    case Variant::treeRecursion: releaseEachThrough<hostRecursiveReleaseThrough>(trees_); break;
    case Variant::heapStack: releaseEachThrough<hostHeapStackRelease>(trees_); break;
    case Variant::baseline:
#ifdef ZELCOND_BENCH_BASELINE
        releaseEach<zelFreeCondBaseline>(trees_);
#endif
        break;
    }
    released_ = true;
}

} // namespace zelbench
