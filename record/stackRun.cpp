#include "stackRun.hpp"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(address, bytes) ((void)0)
#endif

namespace zeltest {
namespace {

// Bytes the thread never reached still hold this after it ends.
constexpr unsigned char kPaint = 0xa5;

void *runWork(void *work)
{
    (*static_cast<const std::function<void()> *>(work))();
    return nullptr;
}

// The stack grows down from the block's end, so its deepest point is the
// lowest byte that lost its paint.  Memcheck takes a finished thread's stack
// for unreadable; it is a plain block again here.
std::size_t bytesUsed(const unsigned char *stack, std::size_t stackBytes)
{
    VALGRIND_MAKE_MEM_DEFINED(stack, stackBytes);
    std::size_t untouched = 0;
    while (untouched < stackBytes && stack[untouched] == kPaint)
        untouched++;
    return stackBytes - untouched;
}

} // namespace

std::optional<std::size_t> runOnStack(std::size_t stackBytes, const std::function<void()> &work)
{
    void *stack = std::aligned_alloc(4096, stackBytes);
    if (!stack)
        return std::nullopt;
    std::memset(stack, kPaint, stackBytes);
    std::optional<std::size_t> used;
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstack(&attributes, stack, stackBytes) == 0 &&
            pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()> *>(&work)) == 0 &&
            pthread_join(thread, nullptr) == 0)
            used = bytesUsed(static_cast<const unsigned char *>(stack), stackBytes);
        pthread_attr_destroy(&attributes);
    }
    std::free(stack);
    return used;
}

} // namespace zeltest
