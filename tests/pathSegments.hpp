// The fixed walk's path in the build of the library under test: the
// entries of each segment, which tests/CMakeLists.txt passes as
// ZELCOND_PATH_SEGMENTS (the library's default, read from its source, or
// those a test builds it with), and the height to which a tree is only
// read.  C++98, for the C++98 host.
#ifndef ZELCOND_PATH_SEGMENTS_HPP
#define ZELCOND_PATH_SEGMENTS_HPP

#include <cstddef>

namespace zeltest {

const std::size_t kSegmentEntries[] = {ZELCOND_PATH_SEGMENTS};
const std::size_t kSegments = sizeof kSegmentEntries / sizeof kSegmentEntries[0];

inline std::size_t pathEntries()
{
    std::size_t entries = 0;
    for (std::size_t segment = 0; segment < kSegments; segment++)
        entries += kSegmentEntries[segment];
    return entries;
}

// Each segment's first entry stands above the subtree it walks and each
// further one holds an ancestor, so a segment of n entries walks n levels
// and hands the non-leaf children of its deepest to the next.  Past the
// last, the walk that lends links writes only when it goes down from a
// child of the subtree it is given: two more levels are still only read.
inline std::size_t readOnlyHeight()
{
    return pathEntries() + 2;
}

} // namespace zeltest

#endif
