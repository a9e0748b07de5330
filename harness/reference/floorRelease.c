/*
 * Replays a listed release, comparison before node, without reading the tree itself.
 */
#include <stdlib.h>

#include "references.h"

void floorRelease(const ZelFloorStep *steps, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (steps[i].comparison)
            zelFreeComparison(steps[i].comparison);
        free(steps[i].node);
    }
}
