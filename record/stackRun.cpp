#include "stackRun.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(address, bytes) ((void)0)
#endif

namespace zeltest {
namespace {

void *runWork(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return nullptr;
}

// The stack is fresh anonymous memory, so the kernel gives each page only
// when the thread first touches it, and every byte it has not written reads
// as zero.  It grows down from the block's end: the deepest point is the
// lowest byte written in the lowest page given.  Only that page is read,
// so a large stack is measured without being touched.  (A zero written at
// the very deepest point goes unseen, which makes the count a few bytes
// short at the most.)  Memcheck takes a finished thread's stack for
// unreadable; it is a plain block again here.
std::size_t bytesUsed(unsigned char *stack, std::size_t stackBytes)
{
    auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((stackBytes + pageBytes - 1) / pageBytes);
    if (mincore(stack, stackBytes, resident.data()) != 0)
        return stackBytes;
    std::size_t page = 0;
    while (page < resident.size() && !(resident[page] & 1))
        page++;
    std::size_t first = page * pageBytes;
    VALGRIND_MAKE_MEM_DEFINED(stack + first, stackBytes - first);
    while (first < stackBytes && stack[first] == 0)
        first++;
    return stackBytes - first;
}

} // namespace

std::optional<std::size_t> runOnStack(std::size_t stackBytes, const std::function<void()> &work)
{
    void *stack =
        // cppcheck-suppress invalidFunctionArg ; an anonymous mapping has no file: -1, as POSIX asks
        mmap(nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED)
        return std::nullopt;
    std::optional<std::size_t> used;
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstack(&attributes, stack, stackBytes) == 0 &&
            pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()> *>(&work)) == 0 &&
            pthread_join(thread, nullptr) == 0)
            used = bytesUsed(static_cast<unsigned char *>(stack), stackBytes);
        pthread_attr_destroy(&attributes);
    }
    munmap(stack, stackBytes);
    return used;
}

} // namespace zeltest
