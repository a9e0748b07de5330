/* A plugin with a comparison layout of its own, linked with its own copy of
 * libzelcond.a (ZELCOND_STATIC) and built with default visibility, as
 * plugins are.  PLUGIN names it: its one export is PLUGIN_release.  Its
 * comparisons carry its name where the other plugin's carry a count, so a
 * release that reached the other's zelFreeComparison would be seen. */
#include "zelCond.h"

#include <stdlib.h>
#include <string.h>

#define CONCAT_(a, b) a##b
#define CONCAT(a, b) CONCAT_(a, b)
#define STRING_(a) #a
#define STRING(a) STRING_(a)

#ifdef PLUGIN_SMALL_LAYOUT
struct ZelComparison {
    char name[8];
};
#else
struct ZelComparison {
    long before;
    char name[24];
    long after;
};
#endif

static int released;
static int foreign;

void zelFreeComparison(ZelComparison *comparison)
{
    if (strcmp(comparison->name, STRING(PLUGIN)) == 0)
        released++;
    else
        foreign++;
    free(comparison);
}

/* Builds and releases a chain of conditions of levels; returns how many
 * comparisons reached this plugin's zelFreeComparison, or -1 if any that
 * was not this plugin's did. */
int CONCAT(PLUGIN, _release)(int levels);

int CONCAT(PLUGIN, _release)(int levels)
{
    ZelCondNode *root = calloc(1, sizeof *root);
    int level;
    for (level = 1; root && level < levels; level++) {
        ZelCondNode *op = calloc(1, sizeof *op);
        ZelCondNode *leaf = calloc(1, sizeof *leaf);
        ZelComparison *comparison = calloc(1, sizeof *comparison);
        if (!op || !leaf || !comparison)
            abort();
        strcpy(comparison->name, STRING(PLUGIN));
        leaf->comparison = comparison;
        op->leftCond = root;
        op->rightCond = leaf;
        root = op;
    }
    released = foreign = 0;
    zelFreeCond(root);
    return foreign ? -1 : released;
}
