// Trees of a host's own node layout, for zelFreeTree: a ZelCondNode tree's
// shape copied into nodes laid out otherwise (links at other offsets, right
// before left, a 64-bit leading field, links into hooks embedded in the
// nodes), all in one mapped arena, as a host that keeps its trees in a pool
// has them.  The release function checks that each node it is given is the
// next in post-order and holds every byte it was built with, and gives
// nothing back: the arena goes as a whole.  The arena can be made
// read-only while the release runs, so that any write of the walk's faults.
#ifndef ZELCOND_HOST_TREE_HPP
#define ZELCOND_HOST_TREE_HPP

#include "zelCond.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace zeltest {

// Where a layout puts what a node holds: its size, the hook its links
// point at, and the links, as offsets from the hook.
struct HostLayout {
    const char *name;
    std::size_t size;
    std::size_t hook;
    std::size_t left;
    std::size_t right;
};

extern const HostLayout kHostLayouts[4];

void PrintTo(const HostLayout &layout, std::ostream *out);

class HostTree {
public:
    // The shape of the tree under root (its links alone) in layout.
    HostTree(const ZelCondNode *root, const HostLayout &layout);
    ~HostTree();
    HostTree(const HostTree &) = delete;
    HostTree &operator=(const HostTree &) = delete;

    // Releases the tree with zelFreeTree, the arena read-only while it
    // runs where asked; every release call checks the live nodes
    // against how they were built where watch is set (n squared).
    void release(bool readOnly, bool watch = false);

    // What went wrong, in words; empty if nothing did: each node given to
    // the release function once, in post-order, as built.
    std::string fault() const;
    std::size_t released() const { return released_; }
    bool liveNodeChanged() const { return liveNodeChanged_; }
    std::size_t height() const { return height_; }
    void *root() const;

    // The release function: context is the HostTree.
    static void releaseNode(void *node, void *context);

private:
    unsigned char *nodeAt(std::size_t place) const;
    std::size_t placeOf(const void *hook) const;
    bool asBuilt(std::size_t place) const;

    HostLayout layout_;
    std::size_t nodes_ = 0;
    std::size_t stride_ = 0;
    std::size_t mapped_ = 0;
    std::size_t height_ = 0;
    unsigned char *arena_ = nullptr;
    std::vector<unsigned char> built_;
    std::size_t released_ = 0;
    std::string fault_;
    bool watch_ = false;
    bool liveNodeChanged_ = false;
};

} // namespace zeltest

#endif
