// A host as the unwinder sees it: backtraces from inside its
// zelFreeComparison, an exception thrown from there against its contract,
// and a thread that ends there.  Built as C++98, where zelCond.h declares
// no noexcept, as C++17, where it does, and against the static library;
// the release is called directly, through a pointer to a function not
// declared noexcept, and from C code built with -fexceptions, so that no
// caller's frame turns the exception into std::terminate itself.
//
// The throws come from chains of conditions of every height where the
// release changes hands: the smallest trees, which zelFreeCond releases
// itself, a height inside each segment of the fixed walk's path, and past
// it the lending walk, where links are lent; each from the first
// comparison released, one halfway, and the root's, the last.
//
//   throw direct|pointer|c  the exception stops at the library: the program
//                           ends in std::terminate with it still in flight
//   train                   releases trees without comparisons, for a
//                           profile in which zelFreeComparison is rare
//   backtrace               backtrace(3) from zelFreeComparison reaches main
//   gdb                     stops in zelFreeComparison once, for a debugger
//   thread-exit|cancel      pthread_exit or cancellation there ends the thread
#include "zelCond.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

struct ZelComparison {
    int unused;
};

extern "C" void releaseFromC(ZelCondNode *root);

namespace {

enum Action { kThrow, kBacktrace, kExitThread, kCancelThread, kNothing };
Action action = kNothing;
// action is taken at this call of zelFreeComparison, the first being 1.
std::size_t actionAtCall = 1;
std::size_t calls = 0;

// The next release takes what at its atCall-th call of zelFreeComparison.
void takeAction(Action what, std::size_t atCall = 1)
{
    action = what;
    actionAtCall = atCall;
    calls = 0;
}

// Exit statuses a child reports.
const int kTerminatedInFlight = 3;
const int kTerminatedOtherwise = 4;
const int kExceptionCameOut = 5;
const int kReturned = 6;

bool reachedMain = false;

// Whether the frames above this one, named by dladdr (the program exports
// its symbols), reach main.
bool backtraceReachesMain()
{
    void *frames[256];
    int count = backtrace(frames, 256);
    for (int i = 0; i < count; i++) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname && std::strcmp(info.dli_sname, "main") == 0)
            return true;
    }
    std::printf("  backtrace: %d frames, none in main\n", count);
    return false;
}

} // namespace

void zelFreeComparison(ZelComparison *comparison)
{
    std::free(comparison);
    if (++calls != actionAtCall)
        return;
    Action now = action;
    action = kNothing; // once per release
    switch (now) {
    case kThrow: throw 42;
    case kBacktrace: reachedMain = backtraceReachesMain(); break;
    case kExitThread: pthread_exit(&action);
    case kCancelThread:
        pthread_cancel(pthread_self());
        pthread_testcancel();
        break;
    case kNothing: break;
    }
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

// A AND b AND c ..., levels high, each operator's right a leaf, every node
// with a comparison (the root's is the last released); none when bare.
ZelCondNode *chainOfConditions(std::size_t levels, bool bare = false)
{
    ZelCondNode *root = 0;
    for (std::size_t level = 1; level <= levels; level++) {
        ZelCondNode *op = static_cast<ZelCondNode *>(allocate(sizeof(ZelCondNode)));
        if (root) {
            op->leftCond = root;
            op->rightCond = static_cast<ZelCondNode *>(allocate(sizeof(ZelCondNode)));
            if (!bare)
                op->rightCond->comparison = static_cast<ZelComparison *>(allocate(sizeof(ZelComparison)));
        }
        if (!bare)
            op->comparison = static_cast<ZelComparison *>(allocate(sizeof(ZelComparison)));
        root = op;
    }
    return root;
}

std::size_t comparisonsOf(std::size_t levels)
{
    return 2 * levels - 1;
}

// The walk changes hands at heights 3 (the first walk frame), 34, 82,
// 194 and 450 (each next segment of its path) and 1026 (the lending walk):
// heights on each side of them.
const std::size_t kThrowHeights[] = {1, 2, 3, 20, 50, 150, 300, 700, 1030, 5000};

// Backtraces and thread ends: one chain for the fixed walk, one for the
// lending walk.
const std::size_t kHeights[] = {10, 5000};

// The runtime's own word on what is in flight, which C++98 can ask too.
void endOnTerminate()
{
    const std::type_info *thrown = abi::__cxa_current_exception_type();
    bool inFlight = thrown && *thrown == typeid(int);
    std::printf("  std::terminate, %s\n",
                inFlight ? "the exception in flight" : "NOT for the exception thrown");
    std::fflush(stdout);
    _exit(inFlight ? kTerminatedInFlight : kTerminatedOtherwise);
}

// Releases a chain of levels through release in a child, throwing from
// call atCall of zelFreeComparison; returns how the child ended.
int childThrowing(Release release, std::size_t levels, std::size_t atCall)
{
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        std::set_terminate(endOnTerminate);
        ZelCondNode *tree = chainOfConditions(levels);
        takeAction(kThrow, atCall);
        int status = kReturned;
        try {
            release(tree);
        } catch (...) {
            std::printf("  the exception came out of zelFreeCond\n");
            status = kExceptionCameOut;
        }
        std::fflush(stdout);
        _exit(status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void releaseDirectly(ZelCondNode *tree)
{
    zelFreeCond(tree);
}

int checkThrow(const char *call)
{
    Release release = 0;
    if (std::strcmp(call, "direct") == 0)
        release = releaseDirectly;
    else if (std::strcmp(call, "pointer") == 0)
        // A pointer whose type promises nothing: the compiler must let an
        // exception through the call.
        release = static_cast<Release>(zelFreeCond);
    else if (std::strcmp(call, "c") == 0)
        release = releaseFromC;
    else
        return 2;
    int failures = 0;
    for (std::size_t i = 0; i < sizeof kThrowHeights / sizeof kThrowHeights[0]; i++) {
        std::size_t levels = kThrowHeights[i];
        const std::size_t atCalls[] = {1, (comparisonsOf(levels) + 1) / 2, comparisonsOf(levels)};
        for (std::size_t j = 0; j < 3; j++) {
            int ended = childThrowing(release, levels, atCalls[j]);
            bool terminated = ended == kTerminatedInFlight;
            std::printf("__cplusplus %ld, %s call, %lu levels, comparison %lu of %lu: %s (child status %d)\n",
                        static_cast<long>(__cplusplus), call, static_cast<unsigned long>(levels),
                        static_cast<unsigned long>(atCalls[j]),
                        static_cast<unsigned long>(comparisonsOf(levels)),
                        terminated ? "std::terminate with the exception in flight" : "NOT as it must", ended);
            failures += !terminated;
        }
    }
    return failures ? 1 : 0;
}

// Trees of every height thrown from, none with a comparison: a profile
// taken on these finds zelFreeComparison never called.
int train()
{
    for (int round = 0; round < 100; round++) {
        for (std::size_t i = 0; i < sizeof kThrowHeights / sizeof kThrowHeights[0]; i++)
            zelFreeCond(chainOfConditions(kThrowHeights[i], true));
    }
    return 0;
}

int checkBacktrace()
{
    int failures = 0;
    for (std::size_t i = 0; i < sizeof kHeights / sizeof kHeights[0]; i++) {
        reachedMain = false;
        takeAction(kBacktrace);
        releaseFromC(chainOfConditions(kHeights[i]));
        std::printf("%lu levels: the backtrace from zelFreeComparison %s main\n",
                    static_cast<unsigned long>(kHeights[i]), reachedMain ? "reaches" : "does NOT reach");
        failures += !reachedMain;
    }
    return failures ? 1 : 0;
}

void *releaseOnThread(void *tree)
{
    zelFreeCond(static_cast<ZelCondNode *>(tree));
    return 0;
}

int checkThreadEnds(Action how)
{
    int failures = 0;
    for (std::size_t i = 0; i < sizeof kHeights / sizeof kHeights[0]; i++) {
        takeAction(how);
        pthread_t thread;
        void *result = 0;
        if (pthread_create(&thread, 0, releaseOnThread, chainOfConditions(kHeights[i])) != 0 ||
            pthread_join(thread, &result) != 0)
            return 1;
        void *expected = how == kExitThread ? static_cast<void *>(&action) : PTHREAD_CANCELED;
        std::printf("%lu levels: the thread %s\n", static_cast<unsigned long>(kHeights[i]),
                    result == expected ? "ended inside zelFreeComparison" : "did NOT end as it must");
        failures += result != expected;
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "throw") == 0)
        return checkThrow(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "train") == 0)
        return train();
    if (argc == 2 && std::strcmp(argv[1], "backtrace") == 0)
        return checkBacktrace();
    if (argc == 2 && std::strcmp(argv[1], "gdb") == 0) {
        releaseFromC(chainOfConditions(kHeights[1]));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "thread-exit") == 0)
        return checkThreadEnds(kExitThread);
    if (argc == 2 && std::strcmp(argv[1], "cancel") == 0)
        return checkThreadEnds(kCancelThread);
    std::fputs("usage: zelcond-unwinding-host throw direct|pointer|c | train | backtrace | gdb | thread-exit "
               "| cancel\n",
               stderr);
    return 2;
}
