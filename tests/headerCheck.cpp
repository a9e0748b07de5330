// The same check as headerCheck.c, compiled as C++.
#include "headerCheck.c" // NOLINT(bugprone-suspicious-include): one check for both languages

// C++ callers are promised that the release throws nothing.
#if __cplusplus >= 201103L
static_assert(noexcept(zelFreeCond(nullptr)), "zelFreeCond is declared noexcept for C++ callers");
static_assert(noexcept(zelFreeTree(nullptr, 0, 0, nullptr, nullptr)), "zelFreeTree is declared noexcept too");

// The C++ form, instantiated.
struct HeaderCheckNode {
    int value;
    HeaderCheckNode *left;
    HeaderCheckNode *right;
};
void zelcondHeaderCheckFreeTree(HeaderCheckNode *root)
{
    zelcond::freeTree(root, &HeaderCheckNode::left, &HeaderCheckNode::right,
                      [](HeaderCheckNode *node) { delete node; });
}
#endif
