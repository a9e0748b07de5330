#ifndef ZEL_COMPARISON_RECORD_H
#define ZEL_COMPARISON_RECORD_H

#include "zelComparison.h"

/* Two heap blocks: the record and the text it owns. */
struct ZelComparison {
    char *operand;
};

#endif
