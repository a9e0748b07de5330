/*
 * Copies the shape of a condition tree into one anonymous mapping under a chosen node layout, then
 * checks zelFreeTree against that copy. The constructor gives each node a place, its index in
 * post-order, from which its address, its byte pattern and its expected turn all follow. release()
 * hands releaseNode to the walk as callback, the callback records the first mismatch, and fault()
 * reports that or a short count. An object serves one release, since released_ is not reset.
 */
#include "hostTree.hpp"

#include "releaseLog.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zeltest {

namespace {

constexpr std::size_t kPointer = sizeof(void *);

struct RightBeforeLeft {
    void *right;
    void *left;
    std::uint32_t tag;
};

struct WideLead {
    std::uint64_t lead;
    void *left;
    void *right;
};

// A hook, its right link first, after a leading field and a few bytes, and
// more of the host's own after it.  Its members are reached by offsets.
struct Hook {
    void *right; // cppcheck-suppress unusedStructMember
    void *left;  // cppcheck-suppress unusedStructMember
};
// With 8-byte aligned pointers the hook lies at offset 16 of 40 bytes, so a link never equals the
// address of its node.
struct WithHook {
    std::uint64_t lead;
    std::uint16_t kind;
    Hook hook;
    char rest[5];
};

std::size_t pageSize()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

const HostLayout kHostLayouts[4] = {
    {"ZelCondNodes", sizeof(ZelCondNode), 0, offsetof(ZelCondNode, leftCond),
     offsetof(ZelCondNode, rightCond)},
    {"RightBeforeLeft", sizeof(RightBeforeLeft), 0, offsetof(RightBeforeLeft, left),
     offsetof(RightBeforeLeft, right)},
    {"WideLead", sizeof(WideLead), 0, offsetof(WideLead, left), offsetof(WideLead, right)},
    {"EmbeddedHook", sizeof(WithHook), offsetof(WithHook, hook), offsetof(Hook, left), offsetof(Hook, right)},
};

void PrintTo(const HostLayout &layout, std::ostream *out)
{
    *out << layout.name;
}

HostTree::HostTree(const ZelCondNode *root, const HostLayout &layout) : layout_(layout)
{
    std::vector<ZelCondNode *> postorder = postorderOf(const_cast<ZelCondNode *>(root));
    nodes_ = postorder.size();
    std::unordered_map<const ZelCondNode *, std::size_t> placeOfShape;
    for (std::size_t place = 0; place < nodes_; place++)
        placeOfShape[postorder[place]] = place;
    stride_ = (layout.size + 15) / 16 * 16;
    // One page more than the rounded size, so that an empty tree still maps something: mmap
    // refuses a length of zero.
    mapped_ = ((nodes_ * stride_ + pageSize() - 1) / pageSize() + 1) * pageSize();
    // cppcheck-suppress invalidFunctionArg ; an anonymous mapping has no file: -1, as POSIX asks
    void *mapping = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        std::abort();
    arena_ = static_cast<unsigned char *>(mapping);
    // Each node at its place in release order, its bytes a pattern of its
    // own, then its links to its children's hooks.
    std::vector<std::size_t> depth(nodes_, 1);
    // Places run downwards because a parent follows its children in post-order: for R(A, B) the
    // places are A 0, B 1, R 2. R comes first, so its depth is final before its children take
    // theirs from it.
    for (std::size_t place = nodes_; place-- > 0;) {
        unsigned char *node = nodeAt(place);
        for (std::size_t i = 0; i < layout.size; i++)
            node[i] = static_cast<unsigned char>(place * 31 + i * 7 + 1);
        const ZelCondNode *shape = postorder[place];
        void *children[2] = {nullptr, nullptr};
        const ZelCondNode *links[2] = {shape->leftCond, shape->rightCond};
        for (int side = 0; side < 2; side++) {
            if (!links[side])
                continue;
            std::size_t child = placeOfShape.at(links[side]);
            children[side] = nodeAt(child) + layout.hook;
            depth[child] = depth[place] + 1;
            height_ = std::max(height_, depth[child]);
        }
        std::memcpy(node + layout.hook + layout.left, &children[0], kPointer);
        std::memcpy(node + layout.hook + layout.right, &children[1], kPointer);
    }
    // The loop raises the height only through children, so a lone root needs this to count as 1.
    if (nodes_)
        height_ = std::max<std::size_t>(height_, 1);
    // Taken after the links are written, since asBuilt() compares them along with the pattern.
    built_.assign(arena_, arena_ + nodes_ * stride_);
}

HostTree::~HostTree()
{
    munmap(arena_, mapped_);
}

unsigned char *HostTree::nodeAt(std::size_t place) const
{
    return arena_ + place * stride_;
}

void *HostTree::root() const
{
    return nodes_ ? nodeAt(nodes_ - 1) + layout_.hook : nullptr;
}

std::size_t HostTree::placeOf(const void *hook) const
{
    // An address below the arena wraps to a huge offset. Whatever is no node's hook yields nodes_,
    // which is one past the last place.
    auto offset = static_cast<std::size_t>(static_cast<const unsigned char *>(hook) - arena_) - layout_.hook;
    return offset % stride_ == 0 && offset / stride_ < nodes_ ? offset / stride_ : nodes_;
}

bool HostTree::asBuilt(std::size_t place) const
{
    return std::memcmp(nodeAt(place), built_.data() + place * stride_, layout_.size) == 0;
}

void HostTree::releaseNode(void *node, void *context)
{
    auto *tree = static_cast<HostTree *>(context);
    std::size_t place = tree->placeOf(node);
    // After the first fault nothing more is checked or counted, so the message kept is that of the
    // earliest mismatch.
    if (!tree->fault_.empty())
        return;
    if (place != tree->released_)
        tree->fault_ = "release " + std::to_string(tree->released_) + " was of the node at place " +
                       std::to_string(place) + " in post-order";
    else if (!tree->asBuilt(place))
        tree->fault_ = "the node at place " + std::to_string(place) + " was not as built when released";
    // Post-order releases places upwards, so the nodes still live are those above this one.
    if (tree->watch_)
        for (std::size_t live = place + 1; live < tree->nodes_; live++)
            tree->liveNodeChanged_ = tree->liveNodeChanged_ || !tree->asBuilt(live);
    tree->released_++;
}

void HostTree::release(bool readOnly, bool watch)
{
    watch_ = watch;
    // The callback can run meanwhile because it only reads the arena; its records are members
    // outside the mapping.
    if (readOnly)
        mprotect(arena_, mapped_, PROT_READ);
    zelFreeTree(root(), layout_.left, layout_.right, releaseNode, this);
    if (readOnly)
        mprotect(arena_, mapped_, PROT_READ | PROT_WRITE);
}

std::string HostTree::fault() const
{
    if (!fault_.empty())
        return fault_;
    // Catches a walk that stops early, which no single callback can notice. Before release() a
    // tree of three nodes reports 0 of 3.
    if (released_ != nodes_)
        return std::to_string(released_) + " of " + std::to_string(nodes_) + " nodes released";
    return "";
}

} // namespace zeltest
