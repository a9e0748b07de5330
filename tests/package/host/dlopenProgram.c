/* A program that defines zelFreeComparison itself and loads libzelcond.so.1
 * with dlopen(RTLD_NOW), as a plug-in host does.  The library binds to the
 * program's definition only if the program exports it: built with
 * -rdynamic or -Wl,--export-dynamic-symbol=zelFreeComparison, it releases a
 * chain; built without, dlopen fails with "undefined symbol:
 * zelFreeComparison", which this prints. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <zelCond.h>

struct ZelComparison {
    long serial;
};

static long comparisonsReleased;

void zelFreeComparison(ZelComparison *comparison)
{
    comparisonsReleased++;
    free(comparison);
}

int main(int argc, char **argv)
{
    const long levels = 100000;
    void (*release)(ZelCondNode *);
    ZelCondNode *chain = NULL;
    long i;
    void *library = dlopen(argc > 1 ? argv[1] : "libzelcond.so.1", RTLD_NOW);
    if (!library) {
        fprintf(stderr, "dlopenProgram: %s\n", dlerror());
        return 1;
    }
    *(void **)&release = dlsym(library, "zelFreeCond");
    if (!release) {
        fprintf(stderr, "dlopenProgram: %s\n", dlerror());
        return 1;
    }
    for (i = 0; i < levels; i++) {
        ZelCondNode *node = malloc(sizeof *node);
        if (!node || !(node->comparison = malloc(sizeof *node->comparison)))
            abort();
        node->op = 0;
        node->leftCond = chain;
        node->rightCond = NULL;
        node->comparison->serial = i;
        chain = node;
    }
    release(chain);
    if (comparisonsReleased != levels) {
        fputs("dlopenProgram: comparisons went missing\n", stderr);
        return 1;
    }
    printf("dlopenProgram: released %ld levels\n", levels);
    return 0;
}
