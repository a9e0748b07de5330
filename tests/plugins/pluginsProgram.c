/* Two plugins, each with its own static copy of the library and its own
 * zelFreeComparison, in one process: linked with the program, or loaded
 * with dlopen(RTLD_LOCAL) (usage: zelcond_plugins_linked|zelcond_plugins_dlopen
 * PATH_ALPHA PATH_BETA).
 * Each release must reach its own plugin's zelFreeComparison, and neither
 * plugin may export either routine. */
#include <dlfcn.h>
#include <stdio.h>

typedef int (*Release)(int levels);

#ifndef PLUGINS_DLOPEN
int alpha_release(int levels);
int beta_release(int levels);
#endif

static int checkPlugin(const char *name, Release release, void *handle)
{
    const int levels = 100; /* levels - 1 comparisons */
    const char *routines[] = {"zelFreeCond", "zelFreeComparison"};
    int reached = release(levels);
    int failures = reached != levels - 1;
    int i;
    printf("%s: %d of %d comparisons released through its own zelFreeComparison\n", name, reached,
           levels - 1);
    for (i = 0; i < 2; i++) {
        int exported = dlsym(handle, routines[i]) != NULL;
        printf("%s: %s %s\n", name, routines[i], exported ? "EXPORTED" : "not exported");
        failures += exported;
    }
    return failures;
}

int main(int argc, char **argv)
{
    const char *names[] = {"alpha", "beta"};
    const char *symbols[] = {"alpha_release", "beta_release"};
#ifndef PLUGINS_DLOPEN
    Release linked[] = {alpha_release, beta_release};
    int open = RTLD_NOW | RTLD_NOLOAD;
#else
    int open = RTLD_NOW | RTLD_LOCAL;
#endif
    int failures = 0;
    int i;
    if (argc != 3) {
        fputs("usage: zelcond_plugins_linked|zelcond_plugins_dlopen PATH_ALPHA PATH_BETA\n", stderr);
        return 2;
    }
    /* alpha, beta, then alpha again: the first release set up nothing the
     * others rely on. */
    for (i = 0; i < 3; i++) {
        void *handle = dlopen(argv[1 + i % 2], open);
        Release release;
        if (!handle) {
            fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        *(void **)&release = dlsym(handle, symbols[i % 2]);
#ifndef PLUGINS_DLOPEN
        if (release != linked[i % 2])
            return 1;
#endif
        if (!release)
            return 1;
        failures += checkPlugin(names[i % 2], release, handle);
    }
    return failures ? 1 : 0;
}
