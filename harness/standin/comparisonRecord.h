#ifndef ZEL_COMPARISON_RECORD_H
#define ZEL_COMPARISON_RECORD_H

#include "zelComparison.h"

/* Two heap blocks, the record and the text it owns (or one, with no text),
 * and the sub-query condition the record may own. */
struct ZelComparison {
    char *operand;
    ZelCondNode *subquery;
};

#endif
