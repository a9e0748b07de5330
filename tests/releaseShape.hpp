// The shape of the release in the build of the library under test: how
// many top levels it releases as the recursion does, and the entries of
// each segment of the fixed walk's path below them, which
// tests/CMakeLists.txt passes as ZELCOND_RECURSION_LEVELS and
// ZELCOND_PATH_SEGMENTS (the library's defaults, read from its source, or
// those a test builds it with); and the heights and depths that follow
// from them.  C++98, for the C++98 host.
#ifndef ZELCOND_RELEASE_SHAPE_HPP
#define ZELCOND_RELEASE_SHAPE_HPP

#include <cstddef>

namespace zeltest {

const std::size_t kRecursionLevels = ZELCOND_RECURSION_LEVELS;
const std::size_t kSegmentEntries[] = {ZELCOND_PATH_SEGMENTS};
const std::size_t kSegments = sizeof kSegmentEntries / sizeof kSegmentEntries[0];

inline std::size_t pathEntries()
{
    std::size_t entries = 0;
    for (std::size_t segment = 0; segment < kSegments; segment++)
        entries += kSegmentEntries[segment];
    return entries;
}

// The depth of the first nodes whose links the walk that lends them may
// borrow: each segment's first entry stands above the subtree it walks and
// each further one holds an ancestor, so a segment of n entries walks n
// levels and hands the non-leaf children of its deepest to the next, and
// the first segment's subtree roots lie kRecursionLevels deep.
inline std::size_t lendingDepth()
{
    return kRecursionLevels + pathEntries();
}

// How many ways back the lending walk holds in hand: the library's
// default for the target (zelFreeCond.cpp), as the hosts link it.  The
// first links it lends hold an empty way, one for each.
#if defined(__x86_64__) || defined(__i386__)
const std::size_t kWaysInHand = 3;
#else
const std::size_t kWaysInHand = 2;
#endif

// The height to which a tree is only read: the lending walk writes only
// when it goes down from a child of the subtree it is given, so two more
// levels are still only read.
inline std::size_t readOnlyHeight()
{
    return lendingDepth() + 2;
}

} // namespace zeltest

#endif
