/*
 * zelCond.h - condition trees and their release, and the same release for
 * binary trees of any layout.
 *
 * A condition is a binary tree of ZelCondNode records.  The code that builds
 * a tree owns it through its root and, when done with it, hands the root to
 * zelFreeCond, which gives back every record in the tree.  zelFreeTree
 * releases a tree of the host's own nodes in the same order, each through
 * the host's own release function.
 *
 * Ownership rules, which zelFreeCond trusts and does not check:
 *  - every node is a separate block from malloc, calloc or realloc (never a
 *    static, automatic or array element), because each is handed to free;
 *  - every node and every comparison has exactly one owner: the node that
 *    links it through leftCond, rightCond or comparison or, for the root,
 *    the caller.  No record is linked twice and no link leads back up the
 *    tree, because every record reached is released unconditionally;
 *  - op owns nothing; it is never read or written by the release.
 * A tree that breaks them has blocks given to free twice, but for one
 * breach the release notices: a link back up the tree from a node 1,029
 * or more levels below the root, to that node itself or to an ancestor as
 * deep, ends the process with a message on standard error (abort) before
 * anything is released twice.
 * While a release runs, the tree is the release's alone: zelFreeComparison
 * must not unlink, change or release any node of it (the walk has read a
 * node's links before it releases the node's children).
 */
#ifndef ZEL_COND_H
#define ZEL_COND_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* This release; the build takes its version from these lines.
 * ZELCOND_VERSION is the three in one number, for #if: 10400 is 1.4.0. */
#define ZELCOND_VERSION_MAJOR 1
#define ZELCOND_VERSION_MINOR 4
#define ZELCOND_VERSION_PATCH 0
#define ZELCOND_VERSION (ZELCOND_VERSION_MAJOR * 10000 + ZELCOND_VERSION_MINOR * 100 + ZELCOND_VERSION_PATCH)

/*
 * Linked from libzelcond.so, both routines are one symbol each for the
 * whole process: the shared library exports zelFreeCond and binds to the
 * host's zelFreeComparison at load time, so that definition must be
 * exported even from code built with -fvisibility=hidden; declaring it here
 * with default visibility does that for any definition that sees this
 * header.  An executable exports its definition only when linked with
 * -rdynamic (or -Wl,--export-dynamic-symbol=zelFreeComparison), or when it
 * also links libzelcond.so: a program that only dlopens the library needs
 * one of them.  The shared library refers to it weakly, so that a program
 * of zelFreeTree alone needs none; where none is found, zelFreeCond ends
 * the process with a message as it starts on a tree.
 *
 * Linked from libzelcond.a, each program or shared library has its own
 * copy, exports neither routine and releases through its own
 * zelFreeComparison, whatever else the process loads: the archive was
 * compiled with ZELCOND_STATIC, under which both are declared hidden, and
 * the linker keeps the most restrictive visibility it meets.  The CMake
 * target zelcond::zelcond_static and zelcond-static.pc define it for the
 * code that links them too; code that compiles the library's source into
 * a library of its own must define it for that library not to export them.
 *
 * The two helper macros are undefined again at the end of this header.
 */
#if defined(__GNUC__) && defined(ZELCOND_STATIC)
#define ZELCOND_EXPORT_ __attribute__((visibility("hidden")))
#elif defined(__GNUC__)
#define ZELCOND_EXPORT_ __attribute__((visibility("default")))
#else
#define ZELCOND_EXPORT_
#endif

/* The release cannot fail and throws nothing; C++ callers may rely on it. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZELCOND_NOEXCEPT_ noexcept
#else
#define ZELCOND_NOEXCEPT_
#endif

/* The surrounding library's comparison record; opaque to this library. */
typedef struct ZelComparison ZelComparison;

typedef struct ZelCondNode ZelCondNode;
struct ZelCondNode {
    uint32_t op;               /* the node's operator, set by its builder */
    ZelCondNode *leftCond;     /* owned left sub-condition, or NULL */
    ZelCondNode *rightCond;    /* owned right sub-condition, or NULL */
    ZelComparison *comparison; /* owned comparison, or NULL */
};

/*
 * Releases the tree rooted at root: for every node, its left subtree, then
 * its right subtree, then its comparison through zelFreeComparison (never
 * called with NULL), then the node itself through free.  The root is the
 * last block freed.  A NULL root does nothing.
 *
 * Any height that fits in memory is released without allocating, on
 * little stack: a tree of up to six levels takes about what the recursive
 * release would, a taller one what its height needs, up to a ceiling that
 * no height passes (4,656 bytes on 32-bit x86, 8,624 on x86-64; docs/stack.md
 * gives the figures for each architecture).  Afterwards no pointer into the
 * tree, root included, may be used.  An inner node may be released on its
 * own once its parent no longer links it.  Distinct trees may be released
 * on distinct threads at once.
 */
ZELCOND_EXPORT_ void zelFreeCond(ZelCondNode *root) ZELCOND_NOEXCEPT_;

/*
 * Provided by the surrounding library, not by this one: gives back one
 * comparison record together with everything the record owns.  It must
 * return normally (from C++: must not throw).  Linked from libzelcond.so
 * there is one definition per process: with two host libraries that both
 * define it, every release calls whichever the dynamic linker finds first
 * (each library that links libzelcond.a with ZELCOND_STATIC has its own).
 * It may call zelFreeCond for a condition the comparison owns, a tree of
 * its own; each such nesting takes the stack of one more release.  It must
 * not touch the tree being released, as said above.  Should it throw all
 * the same, the exception stops at the library's frames and the program
 * ends in std::terminate.  pthread_exit and thread cancellation inside it
 * end the thread and run the caller's cleanups above the release (except
 * in a build of the library without unwind tables, and in the C++
 * function that calls zelFreeCond itself, a noexcept call); the rest of
 * the tree is leaked and must not be used: links to subtrees released
 * point at freed blocks, and past 1,031 levels each link the walk followed
 * down from a node 1,029 or more levels down holds a value of the walk's
 * instead, no node's address.  Do not
 * declare a C++ definition noexcept: this declaration has no noexcept
 * (C++98 has none for a C header to give) and C++ requires every
 * declaration of a function to say the same, so clang rejects it, as g++
 * does when this header is found through -I (from a system directory
 * g++ 12 lets it pass silently).  Catch inside it instead.
 */
ZELCOND_EXPORT_ void zelFreeComparison(ZelComparison *comparison);

/*
 * Releases a binary tree of the host's own nodes, in the order zelFreeCond
 * releases a condition: for every node, its left subtree, then its right
 * subtree, then release(node, context), which gives back the node and
 * whatever it owns (with free, to an arena, or not at all).  release is
 * never called with NULL, and the node it is given has every field as
 * built.  A NULL root does nothing.
 *
 * A node is the address its links hold: the start of the host's record, or
 * of a hook embedded in it.  Its left link is the pointer leftOffset bytes
 * past that address, its right link the one rightOffset bytes past it, each
 * NULL when there is no child.  What the tree must be, which zelFreeTree
 * trusts as zelFreeCond trusts its rules above:
 *  - every node has exactly one owner, the node that links it or, for the
 *    root, the caller: no node is linked twice, no link leads back up the
 *    tree (a cycle past the read-only height ends the process, as above);
 *  - the links are pointers, of pointer width and aligned as pointers are,
 *    and every address a link holds is aligned to at least 4 bytes, whose
 *    two low bits the walk uses while it runs;
 *  - while the release runs, the tree is the release's alone: release must
 *    not touch any other node of it.
 *
 * It takes what zelFreeCond takes, with the figures docs/stack.md gives for
 * it: no allocation, a stack bounded at any height, trees only read up to
 * the same height, links written past it and restored before their nodes
 * are released.  release must return normally: should it throw, the program
 * ends in std::terminate; pthread_exit and cancellation inside it end the
 * thread, as said for zelFreeComparison.  release may itself call
 * zelFreeTree or zelFreeCond on a tree of its own, and distinct trees may
 * be released on distinct threads at once.
 */
ZELCOND_EXPORT_ void zelFreeTree(void *root, size_t leftOffset, size_t rightOffset,
                                 void (*release)(void *node, void *context), void *context) ZELCOND_NOEXCEPT_;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
namespace zelcond {

/*
 * zelFreeTree for a C++ node type: the links as member pointers, the
 * release as any callable taking a Node *, which must not throw.
 *
 *     zelcond::freeTree(root, &Expr::left, &Expr::right, [&](Expr *e) { pool.give(e); });
 */
template <typename Node, typename Release>
void freeTree(Node *root, Node *Node::*left, Node *Node::*right, Release release) ZELCOND_NOEXCEPT_
{
    struct Call {
        static void release(void *node, void *context)
        {
            (*static_cast<Release *>(context))(static_cast<Node *>(node));
        }
    };
    if (!root)
        return;
    char *start = reinterpret_cast<char *>(root);
    zelFreeTree(root, static_cast<size_t>(reinterpret_cast<char *>(&(root->*left)) - start),
                static_cast<size_t>(reinterpret_cast<char *>(&(root->*right)) - start), &Call::release,
                &release);
}

} /* namespace zelcond */
#endif

#undef ZELCOND_EXPORT_
#undef ZELCOND_NOEXCEPT_

#endif
