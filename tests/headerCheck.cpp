// The same check as headerCheck.c, compiled as C++.
#include "headerCheck.c" // NOLINT(bugprone-suspicious-include): one check for both languages

// C++ callers are promised that the release throws nothing.
#if __cplusplus >= 201103L
static_assert(noexcept(zelFreeCond(nullptr)), "zelFreeCond is declared noexcept for C++ callers");
#endif
