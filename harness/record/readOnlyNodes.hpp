// Condition nodes kept in pages that are made read-only while a release
// runs: a write into any node then faults at the instruction that makes it,
// a link lent and given back before its node is freed included.
#ifndef ZELCOND_READ_ONLY_NODES_HPP
#define ZELCOND_READ_ONLY_NODES_HPP

#include "zelCond.h"

#include <cstddef>

namespace zeltest {

class ReadOnlyNodes {
public:
    // Room for maxNodes nodes, taken now.
    explicit ReadOnlyNodes(std::size_t maxNodes);
    ~ReadOnlyNodes();
    ReadOnlyNodes(const ReadOnlyNodes &) = delete;
    ReadOnlyNodes &operator=(const ReadOnlyNodes &) = delete;

    // Moves the tree under root into these pages, after the nodes moved in
    // before: each node is copied, links made to point at the copies, and
    // the original freed.  Returns the new root.  Aborts when there is no
    // room, as the test is then wrong.
    ZelCondNode *moveIn(ZelCondNode *root);

    bool holds(const void *block) const;

    // Makes the pages read-only, or writable again with no nodes held.
    void seal();
    void unsealAndClear();

private:
    ZelCondNode *nodes_;
    std::size_t capacity_;
    std::size_t bytes_;
    std::size_t used_ = 0;
};

} // namespace zeltest

#endif
