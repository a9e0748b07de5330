// A host whose zelFreeComparison throws, against its contract.  Built as
// C++98, where zelCond.h declares no noexcept, and as C++17, where it does;
// called directly or through a pointer to a function not declared noexcept,
// so that no caller's frame turns the exception into std::terminate.  The
// exception must still not come back out of zelFreeCond, from the fixed
// walk (a short chain) nor from the lending walk (a chain of thousands of
// levels, where links are lent): each release runs in a child process,
// which must end in std::terminate (SIGABRT) rather than catch it.
//
// usage: zelcond-throwing-host direct|pointer
#include "zelCond.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct ZelComparison {
    int unused;
};

void zelFreeComparison(ZelComparison *comparison)
{
    std::free(comparison);
    throw 42;
}

namespace {

typedef void (*Release)(ZelCondNode *);

void *allocate(std::size_t size)
{
    void *block = std::calloc(1, size);
    if (!block)
        std::abort();
    return block;
}

// A AND b AND c ..., levels high, each operator's right a compared leaf.
ZelCondNode *chainOfConditions(std::size_t levels)
{
    ZelCondNode *root = static_cast<ZelCondNode *>(allocate(sizeof(ZelCondNode)));
    for (std::size_t level = 1; level < levels; level++) {
        ZelCondNode *op = static_cast<ZelCondNode *>(allocate(sizeof(ZelCondNode)));
        ZelCondNode *leaf = static_cast<ZelCondNode *>(allocate(sizeof(ZelCondNode)));
        leaf->comparison = static_cast<ZelComparison *>(allocate(sizeof(ZelComparison)));
        op->leftCond = root;
        op->rightCond = leaf;
        root = op;
    }
    return root;
}

// Whether releasing a chain of levels through release, in a child, ends
// the child in std::terminate.
bool endsInTerminate(Release release, std::size_t levels)
{
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        ZelCondNode *tree = chainOfConditions(levels);
        try {
            release(tree);
        } catch (...) {
            std::printf("  the exception came out of zelFreeCond\n");
            _exit(1);
        }
        std::printf("  zelFreeCond returned\n");
        _exit(2);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGABRT;
}

void releaseDirectly(ZelCondNode *tree)
{
    zelFreeCond(tree);
}

} // namespace

int main(int argc, char **argv)
{
    bool direct = argc == 2 && std::strcmp(argv[1], "direct") == 0;
    if (argc != 2 || (!direct && std::strcmp(argv[1], "pointer") != 0)) {
        std::fputs("usage: zelcond-throwing-host direct|pointer\n", stderr);
        return 2;
    }
    // Called through a pointer whose type promises nothing, the compiler
    // must let an exception through the call.
    Release release = direct ? releaseDirectly : static_cast<Release>(zelFreeCond);
    const std::size_t heights[] = {10, 5000};
    int failures = 0;
    for (std::size_t i = 0; i < sizeof heights / sizeof heights[0]; i++) {
        bool terminated = endsInTerminate(release, heights[i]);
        std::printf("__cplusplus %ld, %s call, %lu levels: %s\n", static_cast<long>(__cplusplus), argv[1],
                    static_cast<unsigned long>(heights[i]), terminated ? "std::terminate" : "NOT terminated");
        failures += !terminated;
    }
    return failures ? 1 : 0;
}
