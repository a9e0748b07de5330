// zelFreeTree: the walk of releaseWalk.hpp over a tree of the host's own
// nodes, its links where the host says they are, each node given to the
// host's release function with the host's context, through the frame that
// refuses every exception (exceptionFence.hpp).
#include "exceptionFence.hpp"
#include "releaseWalk.hpp"
#include "zelCond.h"

#include <cstddef>

namespace {

// A node is the address its links hold, a node's start or a hook inside
// it; its links lie that many bytes past it.
struct TreeAccess {
    using Node = void;

    std::size_t leftOffset;
    std::size_t rightOffset;
    HostRelease release;
    void *context;

    void **link(void *node, Side side) const
    {
        std::size_t offset = side == Side::left ? leftOffset : rightOffset;
        return reinterpret_cast<void **>(static_cast<char *>(node) + offset);
    }

    static void releaseOwned(void * /*node*/) {}

    void releaseBlock(void *node) const { callRefusing(release, node, context); }

    void releaseLinked(void *const *link) const { releaseBlock(*link); }
};

} // namespace

// Never inlined into a caller, and defined without noexcept, as
// zelcondReleaseCondition is (zelFreeCond.cpp); zelFreeTree is this
// function under its exported name.  The top levels are released in its
// own frame, not by a jump as zelFreeCond's are: five arguments cannot
// leave by a jump on s390x, whose fifth is in a register a call must keep,
// and a frame of the top levels' own would take more stack at any height.
extern "C" [[gnu::visibility("hidden"), gnu::noinline]] void
zelcondReleaseHostTree(void *root, size_t leftOffset, size_t rightOffset, HostRelease release, void *context)
{
    releaseTree(TreeAccess{leftOffset, rightOffset, release, context}, root);
}

extern "C" [[gnu::alias("zelcondReleaseHostTree")]] void
zelFreeTree(void *root, size_t leftOffset, size_t rightOffset, HostRelease release, void *context) noexcept;
