#include "stackRun.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(address, bytes) ((void)0)
#endif

namespace zeltest {
namespace {

// The stack is fresh anonymous memory, so the kernel gives each page only
// when the thread first touches it, and every byte it has not written reads
// as zero.  It grows down from the block's end: the deepest point is the
// lowest byte written in the lowest page given.  Only that page is read,
// so a large stack is measured without being touched.  The count is in
// whole words, the deepest word with a byte that is not zero taken as
// written in full: bytes alone would count the zero bytes of a value short,
// by how many there are, which moves with the addresses a run is given (a
// pointer's high bytes on a big-endian machine, an aligned pointer's low
// ones on a little-endian one).  Only a word of zeros written at the very
// deepest point goes unseen, a word short at the most.  Memcheck takes a
// finished thread's stack for unreadable; it is a plain block again here.
//
// Where the C library will not start a thread on a stack this small
// (arm64's glibc asks for 128 KiB), the block is as large as it asks, and
// what lies below the stack asked for is made inaccessible: the thread
// still has only that much, and faults past it.
class Stack {
    // The start of the word that byte lies in.
    static unsigned char *wordOf(unsigned char *byte)
    {
        return byte - reinterpret_cast<std::uintptr_t>(byte) % sizeof(void *);
    }

public:
    explicit Stack(std::size_t bytes)
        : bytes_(bytes), pageBytes_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          mapped_(std::max(bytes, static_cast<std::size_t>(sysconf(_SC_THREAD_STACK_MIN)))),
          resident_((bytes + pageBytes_ - 1) / pageBytes_)
    {
        void *block =
            // cppcheck-suppress invalidFunctionArg ; an anonymous mapping has no file: -1, as POSIX asks
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                 0);
        mapping_ = block == MAP_FAILED ? nullptr : static_cast<unsigned char *>(block);
        base_ = mapping_ ? mapping_ + (mapped_ - bytes_) : nullptr;
        if (mapping_ && base_ != mapping_ && mprotect(mapping_, mapped_ - bytes_, PROT_NONE) != 0)
            base_ = nullptr;
    }
    ~Stack()
    {
        if (mapping_)
            munmap(mapping_, mapped_);
    }
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;

    // What the thread is given, and where its usable part starts.
    unsigned char *mapping() const { return mapping_; }
    std::size_t mapped() const { return mapped_; }
    unsigned char *base() const { return base_; }

    // The start of the lowest page touched so far; the top when none is.
    unsigned char *lowestTouchedPage()
    {
        if (mincore(base_, bytes_, resident_.data()) != 0)
            return base_;
        std::size_t page = 0;
        while (page < resident_.size() && !(resident_[page] & 1))
            page++;
        return base_ + std::min(page * pageBytes_, bytes_);
    }

    std::size_t bytesUsed()
    {
        unsigned char *first = lowestTouchedPage();
        unsigned char *top = base_ + bytes_;
        VALGRIND_MAKE_MEM_DEFINED(first, static_cast<std::size_t>(top - first));
        while (first < top && *first == 0)
            first++;
        return first == top ? 0 : static_cast<std::size_t>(top - wordOf(first));
    }

private:
    std::size_t bytes_;
    std::size_t pageBytes_;
    std::size_t mapped_;
    std::vector<unsigned char> resident_;
    unsigned char *mapping_ = nullptr;
    unsigned char *base_ = nullptr;
};

struct Run {
    const std::function<void()> *warmUp;
    const std::function<void()> *work;
    Stack *stack;
};

// Clears what the warm-up left on the stack below this frame, so that only
// what work writes is counted.  A plain loop: a call of memset would write
// below this frame while it clears it.
[[gnu::noinline]] void forgetStackBelowHere(unsigned char *lowest)
{
    auto *here = static_cast<unsigned char *>(__builtin_frame_address(0));
    for (volatile unsigned char *byte = lowest; byte < here - 64; byte++)
        *byte = 0;
}

void *runWork(void *argument)
{
    const Run &run = *static_cast<const Run *>(argument);
    if (run.warmUp) {
        (*run.warmUp)();
        forgetStackBelowHere(run.stack->lowestTouchedPage());
    }
    (*run.work)();
    return nullptr;
}

std::optional<std::size_t> runOnStack(std::size_t stackBytes, const std::function<void()> *warmUp,
                                      const std::function<void()> &work)
{
    Stack stack(stackBytes);
    if (!stack.base())
        return std::nullopt;
    std::optional<std::size_t> used;
    Run run{warmUp, &work, &stack};
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstack(&attributes, stack.mapping(), stack.mapped()) == 0 &&
            pthread_create(&thread, &attributes, runWork, &run) == 0 && pthread_join(thread, nullptr) == 0)
            used = stack.bytesUsed();
        pthread_attr_destroy(&attributes);
    }
    return used;
}

} // namespace

std::optional<std::size_t> runOnStack(std::size_t stackBytes, const std::function<void()> &work)
{
    return runOnStack(stackBytes, nullptr, work);
}

std::optional<std::size_t> runOnStack(std::size_t stackBytes, const std::function<void()> &warmUp,
                                      const std::function<void()> &work)
{
    return runOnStack(stackBytes, &warmUp, work);
}

} // namespace zeltest
