/* zelCond.h as a host includes it: after macros of the host's own that
 * share the zel prefix, with every warning an error (the build compiles this
 * as C99, C++98 and C++17).  The header must leave no helper macro of its
 * own defined, and its version must be usable in #if. */
#define ZEL_EXPORT host_export_marker
#define ZEL_NOEXCEPT host_noexcept_marker

#include "zelCond.h"

#if defined(ZELCOND_EXPORT_) || defined(ZELCOND_NOEXCEPT_)
#error "zelCond.h leaves its helper macros defined"
#endif

#if ZELCOND_VERSION != ZELCOND_VERSION_MAJOR * 10000 + ZELCOND_VERSION_MINOR * 100 + ZELCOND_VERSION_PATCH
#error "ZELCOND_VERSION disagrees with its parts"
#endif

#if ZELCOND_VERSION < 10100
#error "ZELCOND_VERSION is older than this check"
#endif

typedef void (*ReleaseRoutine)(ZelCondNode *);
extern ReleaseRoutine zelcondHeaderCheck;
ReleaseRoutine zelcondHeaderCheck = zelFreeCond;

typedef void (*TreeRoutine)(void *, size_t, size_t, void (*)(void *, void *), void *);
extern TreeRoutine zelcondTreeHeaderCheck;
TreeRoutine zelcondTreeHeaderCheck = zelFreeTree;
