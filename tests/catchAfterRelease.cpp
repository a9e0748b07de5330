// A host whose one call of zelFreeCond link-time optimisation may inline
// into main, which then throws and catches an exception of its own: the
// refusing personality of the library's frames must never become main's.
#include "zelCond.h"

#include <cstdio>
#include <cstdlib>

struct ZelComparison {
    int unused;
};

void zelFreeComparison(ZelComparison *comparison)
{
    std::free(comparison);
}

namespace {

ZelCondNode *newNode(ZelCondNode *left, ZelCondNode *right)
{
    ZelCondNode *node = static_cast<ZelCondNode *>(std::calloc(1, sizeof(ZelCondNode)));
    ZelComparison *comparison = static_cast<ZelComparison *>(std::calloc(1, sizeof(ZelComparison)));
    if (!node || !comparison)
        std::abort();
    node->leftCond = left;
    node->rightCond = right;
    node->comparison = comparison;
    return node;
}

} // namespace

int main(int argc, char ** /*argv*/)
{
    // A AND b AND c ..., as tall as the arguments say, so that the
    // compiler cannot know the tree.
    ZelCondNode *tree = newNode(0, 0);
    for (int level = 1; level < 3 + argc; level++)
        tree = newNode(tree, newNode(0, 0));
    zelFreeCond(tree);
    try {
        throw 7;
    } catch (int thrown) {
        std::printf("the caller of zelFreeCond %s\n",
                    thrown == 7 ? "caught its own exception after the release" : "caught another");
        return thrown == 7 ? 0 : 1;
    }
}
