/* A program that defines zelFreeComparison itself (hostChain.c) and loads
 * libzelcond.so.1 with dlopen(RTLD_NOW), as a plug-in host does.  The library binds to the
 * program's definition only if the program exports it: built with
 * -rdynamic or -Wl,--export-dynamic-symbol=zelFreeComparison, it releases a
 * chain; built without, dlopen fails with "undefined symbol:
 * zelFreeComparison", which this prints. */
#include <dlfcn.h>
#include <stdio.h>

#include "hostChain.h"

int main(int argc, char **argv)
{
    const long levels = 100000;
    void (*release)(ZelCondNode *);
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
    release(hostBuildChain(levels));
    if (hostComparisonsReleased() != levels) {
        fputs("dlopenProgram: comparisons went missing\n", stderr);
        return 1;
    }
    printf("dlopenProgram: released %ld levels\n", levels);
    return 0;
}
