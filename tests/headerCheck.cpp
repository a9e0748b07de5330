// The same check as headerCheck.c, compiled as C++.
#include "headerCheck.c" // NOLINT(bugprone-suspicious-include): one check for both languages
