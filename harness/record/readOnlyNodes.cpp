/*
 * Moves condition trees into page-aligned memory that can be made read-only, so that a write to a
 * node faults at once. The order is moveIn(), for one or more trees while there is room, then
 * seal(), then unsealAndClear() before the pages are filled again.
 */
#include "readOnlyNodes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The linker gives --wrap symbols this reserved name.
extern "C" void __real_free(void *block); // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace zeltest {
namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "ReadOnlyNodes: %s\n", what);
    std::abort();
}

std::size_t roundUpToPages(std::size_t bytes)
{
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

// Room for at least one node is mapped even when maxNodes is 0, as an empty mapping fails;
// capacity_ stays 0.
ReadOnlyNodes::ReadOnlyNodes(std::size_t maxNodes)
    : capacity_(maxNodes), bytes_(roundUpToPages((maxNodes ? maxNodes : 1) * sizeof(ZelCondNode)))
{
    // cppcheck-suppress invalidFunctionArg ; an anonymous mapping has no file: -1, as POSIX asks
    void *pages = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        fail("no memory for the pages");
    nodes_ = static_cast<ZelCondNode *>(pages);
}

ReadOnlyNodes::~ReadOnlyNodes()
{
    munmap(nodes_, bytes_);
}

// Takes over the nodes under root and returns the copied root. Comparisons are not copied: the new
// nodes point at the same ones.
ZelCondNode *ReadOnlyNodes::moveIn(ZelCondNode *root)
{
    if (!root)
        return nullptr;
    // Each original with the link in a copy that must point at its copy.
    struct Move {
        ZelCondNode *original;
        ZelCondNode **link;
    };
    ZelCondNode *copiedRoot = nullptr;
    std::vector<Move> pending{{root, &copiedRoot}};
    while (!pending.empty()) {
        Move move = pending.back();
        pending.pop_back();
        if (used_ == capacity_)
            fail("more nodes than room");
        ZelCondNode *copy = &nodes_[used_++];
        *copy = *move.original;
        *move.link = copy;
        // Until its child is popped, this link still holds the original's address. The pending
        // pointer to it stays valid because the pages never move. The right child is popped first,
        // so R(A, B) fills the slots as R, B, A.
        if (copy->leftCond)
            pending.push_back({copy->leftCond, &copy->leftCond});
        if (copy->rightCond)
            pending.push_back({copy->rightCond, &copy->rightCond});
        // Calls the real free directly, past any --wrap replacement.
        __real_free(move.original);
    }
    return copiedRoot;
}

bool ReadOnlyNodes::holds(const void *block) const
{
    auto address = reinterpret_cast<std::uintptr_t>(block);
    auto first = reinterpret_cast<std::uintptr_t>(nodes_);
    // Covers the whole capacity, filled or not, but not the rounding up to a page.
    return address >= first && address < first + capacity_ * sizeof(ZelCondNode);
}

void ReadOnlyNodes::seal()
{
    if (mprotect(nodes_, bytes_, PROT_READ) != 0)
        fail("cannot make the pages read-only");
}

void ReadOnlyNodes::unsealAndClear()
{
    if (mprotect(nodes_, bytes_, PROT_READ | PROT_WRITE) != 0)
        fail("cannot make the pages writable");
    used_ = 0;
}

} // namespace zeltest
