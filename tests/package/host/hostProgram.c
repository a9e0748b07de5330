/* Uses the host library, linked (no arguments) or loaded with
 * dlopen(RTLD_NOW) from the path given, where every undefined symbol of it
 * and of libzelcond.so must be found at once. */
#include <dlfcn.h>
#include <stdio.h>

long hostReleaseChain(long levels);

int main(int argc, char **argv)
{
    const long levels = 100000;
    long (*release)(long) = hostReleaseChain;
    if (argc > 1) {
        void *host = dlopen(argv[1], RTLD_NOW);
        if (!host) {
            fprintf(stderr, "hostProgram: %s\n", dlerror());
            return 1;
        }
        *(void **)&release = dlsym(host, "hostReleaseChain");
        if (!release) {
            fprintf(stderr, "hostProgram: %s\n", dlerror());
            return 1;
        }
    }
    if (release(levels) != levels) {
        fputs("hostProgram: comparisons went missing\n", stderr);
        return 1;
    }
    printf("hostProgram: %s released %ld levels\n", argc > 1 ? "dlopen" : "linked", levels);
    return 0;
}
