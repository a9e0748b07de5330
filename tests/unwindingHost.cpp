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
// Run with no argument, a host makes every check of kChecks below; with
// a check's name, that one:
//
//   throw direct|pointer|c|tree
//                           (tree: zelFreeTree, through a release
//                           function of C code's that calls the
//                           host's zelFreeComparison)
//                           the exception stops at the library: the program
//                           ends in std::terminate with it still in flight,
//                           before the throwing frame is unwound
//   thread-exit|cancel [tree]
//                           pthread_exit or cancellation there ends the
//                           thread, and runs the host's cleanups above
//                           zelFreeCond (a destructor, a pthread_cleanup_push
//                           handler); "skipped" in a build without unwind
//                           tables, where the thread ends all the same
//   remainder               a thread that ends deep in a tall tree, at an
//                           operator or at a leaf, leaves every unreleased
//                           node as built, but for the one link of each
//                           lent to the walk
//   backtrace [tree]        backtrace(3) from zelFreeComparison reaches main
//
// and for the other tests' use:
//
//   train                   releases trees without comparisons, for a
//                           profile in which zelFreeComparison is rare
//   gdb                     stops in zelFreeComparison once, for a debugger
#include "releaseShape.hpp"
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
#include <string>
#include <typeinfo>
#include <vector>

struct ZelComparison {
    int unused;
};

extern "C" void releaseFromC(ZelCondNode *root);
extern "C" void releaseTreeFromC(ZelCondNode *root);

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
// Set when the frame of zelFreeComparison that throws is unwound: the
// library must refuse the exception before any frame is.
bool throwingFrameUnwound = false;

class MarkOnDestruction {
public:
    explicit MarkOnDestruction(bool &mark) : mark_(mark) {}
    ~MarkOnDestruction() { mark_ = true; }

private:
    bool &mark_;
};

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

#ifdef ZELCOND_SMALL_COMPARISON
// Small enough for link-time optimisation to inline into the library's
// walk, its throw in a block of its own: throws only.
void zelFreeComparison(ZelComparison *comparison)
{
    std::free(comparison);
    if (++calls == actionAtCall && action == kThrow)
        throw 42;
}
#else
void zelFreeComparison(ZelComparison *comparison)
{
    std::free(comparison);
    if (++calls != actionAtCall)
        return;
    Action now = action;
    action = kNothing; // once per release
    switch (now) {
    case kThrow: {
        MarkOnDestruction unwound(throwingFrameUnwound);
        throw 42;
    }
    case kBacktrace: reachedMain = backtraceReachesMain(); break;
    case kExitThread: pthread_exit(&action);
    case kCancelThread:
        pthread_cancel(pthread_self());
        pthread_testcancel();
        break;
    case kNothing: break;
    }
}
#endif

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

// The release changes hands at the height where the walk first takes a
// frame below the top levels (kRecursionLevels + 2), at each next segment
// of its path, and past the path (the lending walk): heights on each side
// of the first and the last, and between the others.
const std::size_t kJustPastTheTop = zeltest::kRecursionLevels + 2;
const std::size_t kThrowHeights[] = {
    1, 2, 3, kJustPastTheTop, 20, 50, 150, 300, 700, zeltest::readOnlyHeight() + 4, 5000};

// Where in a chain of levels to throw: from each comparison of the chain
// just past the top levels, so that each of their depths and the walk's
// first frame is thrown through; from the first, the middle and the last
// of any other.
std::vector<std::size_t> throwingCalls(std::size_t levels)
{
    std::vector<std::size_t> calls;
    if (levels == kJustPastTheTop) {
        for (std::size_t call = 1; call <= comparisonsOf(levels); call++)
            calls.push_back(call);
    } else {
        calls.push_back(1);
        calls.push_back((comparisonsOf(levels) + 1) / 2);
        calls.push_back(comparisonsOf(levels));
    }
    return calls;
}

// Backtraces and thread ends: one chain for the fixed walk, one for the
// lending walk.
const std::size_t kHeights[] = {10, 5000};

// The runtime's own word on what is in flight, which C++98 can ask too.
void endOnTerminate()
{
    const std::type_info *thrown = abi::__cxa_current_exception_type();
    bool inFlight = thrown && *thrown == typeid(int);
    if (inFlight && throwingFrameUnwound)
        std::printf("  std::terminate, but NOT before the throwing frame was unwound\n");
    else if (!inFlight)
        std::printf("  std::terminate, NOT for the exception thrown\n");
    std::fflush(stdout);
    _exit(inFlight && !throwingFrameUnwound ? kTerminatedInFlight : kTerminatedOtherwise);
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
    else if (std::strcmp(call, "tree") == 0)
        release = releaseTreeFromC;
    else
        return 2;
    int failures = 0;
    for (std::size_t i = 0; i < sizeof kThrowHeights / sizeof kThrowHeights[0]; i++) {
        std::size_t levels = kThrowHeights[i];
        const std::vector<std::size_t> atCalls = throwingCalls(levels);
        for (std::size_t j = 0; j < atCalls.size(); j++) {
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

int checkBacktrace(Release release)
{
    int failures = 0;
    for (std::size_t i = 0; i < sizeof kHeights / sizeof kHeights[0]; i++) {
        reachedMain = false;
        takeAction(kBacktrace);
        release(chainOfConditions(kHeights[i]));
        std::printf("%lu levels: the backtrace from zelFreeComparison %s main\n",
                    static_cast<unsigned long>(kHeights[i]), reachedMain ? "reaches" : "does NOT reach");
        failures += !reachedMain;
    }
    return failures ? 1 : 0;
}

// What a thread left behind it as it ended inside the release.
struct ThreadEnd {
    ZelCondNode *tree;
    bool destructorRan;
    bool handlerRan;
    Release release;
};

void markOnCleanup(void *mark)
{
    *static_cast<bool *>(mark) = true;
}

// The cleanups sit in a frame above the C code's, which calls the release:
// a frame that calls zelFreeCond itself, declared noexcept, may have them
// left out of its call by the compiler, as for any noexcept call.
void *releaseOnThread(void *argument)
{
    ThreadEnd *end = static_cast<ThreadEnd *>(argument);
    MarkOnDestruction destructor(end->destructorRan);
    pthread_cleanup_push(markOnCleanup, &end->handlerRan);
    end->release(end->tree);
    pthread_cleanup_pop(0);
    return 0;
}

// Runs the release of tree on a thread of its own, which the action set
// ends; false if the thread could not be run.
bool releaseOnEndingThread(ThreadEnd &end, void *&result)
{
    pthread_t thread;
    return pthread_create(&thread, 0, releaseOnThread, &end) == 0 && pthread_join(thread, &result) == 0;
}

int checkThreadEnds(Action how, Release release)
{
    int failures = 0;
    for (std::size_t i = 0; i < sizeof kHeights / sizeof kHeights[0]; i++) {
        takeAction(how);
        ThreadEnd end = {chainOfConditions(kHeights[i]), false, false, release};
        void *result = 0;
        if (!releaseOnEndingThread(end, result))
            return 1;
        void *expected = how == kExitThread ? static_cast<void *>(&action) : PTHREAD_CANCELED;
        const char *cleanups = end.destructorRan && end.handlerRan     ? "ran"
                               : !end.destructorRan && !end.handlerRan ? "skipped"
                                                                       : "ran only in part";
        std::printf("%lu levels: the thread %s; the host's cleanups above zelFreeCond %s\n",
                    static_cast<unsigned long>(kHeights[i]),
                    result == expected ? "ended inside zelFreeComparison" : "did NOT end as it must",
                    cleanups);
        failures += result != expected || !end.destructorRan || !end.handlerRan;
    }
    return failures ? 1 : 0;
}

// The nodes of chainOfConditions(levels) in release order: the operator of
// each level after its right leaf, the deepest first.
std::vector<ZelCondNode *> chainInReleaseOrder(ZelCondNode *root)
{
    std::vector<ZelCondNode *> reversed;
    for (ZelCondNode *op = root; op; op = op->leftCond) {
        reversed.push_back(op);
        if (op->rightCond)
            reversed.push_back(op->rightCond);
    }
    return std::vector<ZelCondNode *>(reversed.rbegin(), reversed.rend());
}

// What a chain of levels holds after a thread ended at the stopAt-th
// release (0 the first) of chainInReleaseOrder: every node not yet
// released must be as built, but for the left link of each operator above
// the running one at a depth the top levels and the fixed walk's path do
// not reach (lendingDepth() and more levels below the root), which the
// lending walk had borrowed: each holds a value with the second bit set,
// no node's address, and the first kWaysInHand of them, the nearest the
// root, that bit alone.  A leaf's parent still holds the leaf, which is
// released in place.
bool remainderAsStated(std::size_t levels, std::size_t stopAt, const char *running)
{
    ZelCondNode *tree = chainOfConditions(levels);
    std::vector<ZelCondNode *> order = chainInReleaseOrder(tree);
    std::vector<ZelCondNode> built;
    for (std::size_t j = 0; j < order.size(); j++)
        built.push_back(*order[j]);
    // Every node's comparison is released just before the node, so the
    // stopAt-th release is the stopAt + 1-th call of zelFreeComparison.
    takeAction(kExitThread, stopAt + 1);
    ThreadEnd end = {tree, false, false, releaseFromC};
    void *result = 0;
    if (!releaseOnEndingThread(end, result))
        return false;
    // An operator has an even place in the order; its level is place / 2
    // + 1, its depth from the root levels - level.  The running operator is
    // the node itself or, for a leaf, its parent.
    const std::size_t lentFromDepth = zeltest::lendingDepth();
    const std::size_t runningOperator = stopAt % 2 == 0 ? stopAt : stopAt + 1;
    std::size_t changed = 0;
    std::size_t unexpected = 0;
    std::size_t lent = 0;
    std::size_t emptyWays = 0;
    // From the root down, so that the first lent links come first.
    for (std::size_t j = order.size(); j-- > stopAt;) {
        const ZelCondNode &now = *order[j];
        if (now.op == built[j].op && now.leftCond == built[j].leftCond &&
            now.rightCond == built[j].rightCond && now.comparison == built[j].comparison)
            continue;
        changed++;
        std::size_t depth = levels - (j / 2 + 1);
        bool lendable = j % 2 == 0 && j > runningOperator && depth >= lentFromDepth &&
                        now.op == built[j].op && now.rightCond == built[j].rightCond &&
                        now.comparison == built[j].comparison;
        if (!lendable) {
            unexpected++;
            continue;
        }
        const unsigned long lentTag = 2;
        unsigned long held = static_cast<unsigned long>(reinterpret_cast<std::size_t>(now.leftCond));
        bool emptyWay = held == lentTag;
        unexpected += (held & lentTag) == 0 || emptyWay != (lent < zeltest::kWaysInHand);
        emptyWays += emptyWay;
        lent++;
    }
    std::size_t above = levels - (runningOperator / 2 + 1);
    std::size_t expectedLent = above > lentFromDepth ? above - lentFromDepth : 0;
    bool sound = result == &action && unexpected == 0 && changed == expectedLent;
    std::printf("%lu levels, thread ended releasing %s: %lu of %lu unreleased nodes changed, %lu expected "
                "(the left link lent, %lu and more levels below the root; %lu of them the tag alone)%s\n",
                static_cast<unsigned long>(levels), running, static_cast<unsigned long>(changed),
                static_cast<unsigned long>(order.size() - stopAt), static_cast<unsigned long>(expectedLent),
                static_cast<unsigned long>(lentFromDepth), static_cast<unsigned long>(emptyWays),
                sound ? "" : ": NOT as stated");
    return sound;
}

// pthread_exit from the releases around the operator kFromBottom levels
// up, at each height: the operator's right leaf, released in place, and
// the operator itself.
int checkRemainder()
{
    const std::size_t kLevels[] = {10, 1000, 2000, 5000};
    const std::size_t kFromBottom = 5;
    // The operator of level L is released 2L - 2th, after its right leaf.
    const std::size_t kOperatorAt = 2 * kFromBottom - 2;
    int failures = 0;
    for (std::size_t i = 0; i < sizeof kLevels / sizeof kLevels[0]; i++) {
        failures += !remainderAsStated(kLevels[i], kOperatorAt - 1, "a leaf 5 levels up");
        failures += !remainderAsStated(kLevels[i], kOperatorAt, "the operator 5 levels up");
    }
    return failures ? 1 : 0;
}

int throwDirect()
{
    return checkThrow("direct");
}

int throwThroughPointer()
{
    return checkThrow("pointer");
}

int throwThroughC()
{
    return checkThrow("c");
}

int throwThroughTree()
{
    return checkThrow("tree");
}

int exitThread()
{
    return checkThreadEnds(kExitThread, releaseFromC);
}

int exitThreadInTree()
{
    return checkThreadEnds(kExitThread, releaseTreeFromC);
}

// gcc's AddressSanitizer fails a check of its own when a cancellation
// reaches a C++ cleanup, with or without the library in between.
int cancelThreadIn(Release release)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)release;
    std::printf("cancellation is not checked under AddressSanitizer\n");
    return 0;
#else
    return checkThreadEnds(kCancelThread, release);
#endif
}

int cancelThread()
{
    return cancelThreadIn(releaseFromC);
}

int cancelThreadInTree()
{
    return cancelThreadIn(releaseTreeFromC);
}

int backtraceFromCond()
{
    return checkBacktrace(releaseFromC);
}

int backtraceFromTree()
{
    return checkBacktrace(releaseTreeFromC);
}

struct Check {
    const char *name; // as the command line gives it
    int (*run)();
};

// What every host checks, in this order, when it is run with no argument.
const Check kChecks[] = {
    {"throw direct", throwDirect},
    {"throw pointer", throwThroughPointer},
    {"throw c", throwThroughC},
    {"throw tree", throwThroughTree},
    {"thread-exit", exitThread},
    {"thread-exit tree", exitThreadInTree},
    {"cancel", cancelThread},
    {"cancel tree", cancelThreadInTree},
    {"remainder", checkRemainder},
    {"backtrace", backtraceFromCond},
    {"backtrace tree", backtraceFromTree},
};

int runEveryCheck()
{
    int failed = 0;
    for (std::size_t i = 0; i < sizeof kChecks / sizeof kChecks[0]; i++) {
        std::printf("== %s\n", kChecks[i].name);
        std::fflush(stdout);
        if (kChecks[i].run() != 0) {
            std::printf("== %s FAILED\n", kChecks[i].name);
            failed++;
        }
    }
    std::printf("%d of %d checks failed\n", failed, static_cast<int>(sizeof kChecks / sizeof kChecks[0]));
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 1)
        return runEveryCheck();
    std::string name = argv[1];
    for (int i = 2; i < argc; i++)
        name += std::string(" ") + argv[i];
    for (std::size_t i = 0; i < sizeof kChecks / sizeof kChecks[0]; i++) {
        if (name == kChecks[i].name)
            return kChecks[i].run();
    }
    if (name == "train")
        return train();
    if (name == "gdb") {
        releaseFromC(chainOfConditions(kHeights[1]));
        return 0;
    }
    std::fputs(
        "usage: zelcond-unwinding-host [throw direct|pointer|c|tree | thread-exit [tree] | cancel [tree] | "
        "remainder | backtrace [tree] | train | gdb]\n",
        stderr);
    return 2;
}
