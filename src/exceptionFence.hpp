// The library's exception fence: releaseComparison calls the host's
// zelFreeComparison, and callRefusing the host's release function of
// zelFreeTree, from a frame that refuses every exception.
//
// Wherever the build has unwind tables, the library's frames carry unwind
// entries, so that debuggers, backtrace(3), profilers and crash reporters
// walk from the host's function through the walk to the host's caller.  No
// exception may pass, though: one carried out of the walk would leave
// links lent and the rest of the tree leaked.  The frame that calls the
// host names zelcondRefuseExceptions as its personality routine, which
// stops the unwinder's search for a handler there, before any frame is
// unwound, and the C++ runtime then calls std::terminate; a forced unwind
// (pthread_exit, thread cancellation) goes on through to the host's
// cleanups, as it must.  A DWARF unwinder's backtrace calls no personality
// routine; ARM's calls each frame's, asking it to unwind the frame as a
// forced unwind does, which the routine therefore lets through.
//
// Each source that includes this header gets the routine and the pieces
// of assembly as inline definitions of its own, which the linker merges.
#ifndef ZELCOND_EXCEPTION_FENCE_HPP
#define ZELCOND_EXCEPTION_FENCE_HPP

#include "zelCond.h"

#include <unistd.h>
#include <unwind.h>

#include <cstdlib>

#if !defined(__arm__) && !defined(__GCC_HAVE_DWARF2_CFI_ASM) && !defined(__x86_64__) &&                      \
    !defined(__i386__) && defined(__cpp_exceptions)
#include <cxxabi.h>
#include <exception>
#endif

// A host that releases only its own trees, with zelFreeTree, defines no
// zelFreeComparison.  So a build that exports the routines (not
// ZELCOND_STATIC) refers to it weakly, and a program that links or loads
// such a build without defining it links and loads; zelFreeCond then ends
// the process with a message as it starts on a tree, once a tree rather
// than at each comparison (zelFreeComparisonIsMissing).
#if !defined(ZELCOND_STATIC)
// NOLINTNEXTLINE(readability-redundant-declaration): the declaration that makes the reference weak
extern "C" [[gnu::weak]] void zelFreeComparison(ZelComparison *comparison);
#endif

// The personality must be that of whichever frame makes the call,
// whatever the compiler does with the walk (inlined or not, left by a tail
// call, its rare blocks moved to a section of their own by a profile), and
// only the library's code may run it: the library's entries are never
// inlined into a caller.  Each unwinder is given it in its own way.
namespace { // NOLINT(cert-dcl59-cpp,google-build-namespaces): a private header of the library's sources

// The host's release function of zelFreeTree.
using HostRelease = void (*)(void *node, void *context);

// Not declared noreturn, so that its caller may jump to it rather than
// call it: the stack of the caller's frame is then as it is without it.
[[maybe_unused, gnu::cold, gnu::noinline]] void endWithoutZelFreeComparison()
{
    static const char kMessage[] = "zelcond: zelFreeCond has no zelFreeComparison to give the tree's "
                                   "comparisons to: the program must define it, and export it where it "
                                   "loads the library itself\n";
    ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    std::abort();
}

// Whether a weak reference found no zelFreeComparison; never where the
// reference is strong.
[[maybe_unused]] bool zelFreeComparisonIsMissing()
{
#if defined(ZELCOND_STATIC)
    return false;
#else
    return !zelFreeComparison;
#endif
}

#if defined(__arm__)
// ARM's EHABI names a frame's personality in its entry of .ARM.exidx, and
// its personality routines unwind their frames themselves.  clang takes
// .personality only inside one piece of assembly with its .fnstart, so the
// calls are made by a few instructions of assembly whose entries name
// zelcondRefuseExceptions; the walk's own frames keep the compiler's
// entries, or none where the build has no unwind tables.
extern "C" _Unwind_Reason_Code __gnu_unwind_frame(_Unwind_Control_Block *,
                                                  _Unwind_Context *); // NOLINT: libgcc's

extern "C" [[gnu::visibility("hidden"), gnu::used]] inline _Unwind_Reason_Code
zelcondRefuseExceptions(_Unwind_State state, _Unwind_Control_Block *exception, _Unwind_Context *context)
{
    if ((state & _US_FORCE_UNWIND) == 0)
        return _URC_FAILURE;
    return __gnu_unwind_frame(exception, context) == _URC_OK ? _URC_CONTINUE_UNWIND : _URC_FAILURE;
}

// Each piece makes its call from a frame of its own, 8 bytes as the ABI
// aligns the stack, in the instruction set the rest of the file is
// compiled to, in a section group of its own so that each source may
// bring its copy: zelcondReleaseComparison(comparison) calls
// zelFreeComparison(comparison), zelcondCallRefusing(node, context,
// release) calls release(node, context).
#if defined(__thumb__)
#define ZELCOND_INSTRUCTION_SET ".thumb\n.thumb_func\n"
#else
#define ZELCOND_INSTRUCTION_SET ".arm\n"
#endif
#define ZELCOND_REFUSING_CALL(name, call)                                                                    \
    ".pushsection .text." name ",\"axG\",%progbits," name ",comdat\n"                                        \
    ".syntax unified\n"                                                                                      \
    ".p2align 2\n"                                                                                           \
    ".weak " name "\n"                                                                                       \
    ".hidden " name "\n"                                                                                     \
    ".type " name ", %function\n" ZELCOND_INSTRUCTION_SET name ":\n"                                         \
    ".fnstart\n"                                                                                             \
    ".personality zelcondRefuseExceptions\n"                                                                 \
    "push {r4, lr}\n"                                                                                        \
    ".save {r4, lr}\n" call "\n"                                                                             \
    "pop {r4, pc}\n"                                                                                         \
    ".fnend\n"                                                                                               \
    ".size " name ", . - " name "\n"                                                                         \
    ".popsection\n"
extern "C" [[gnu::visibility("hidden")]] void zelcondReleaseComparison(ZelComparison *comparison);
extern "C" [[gnu::visibility("hidden")]] void zelcondCallRefusing(void *node, void *context,
                                                                  HostRelease release);
__asm__(ZELCOND_REFUSING_CALL("zelcondReleaseComparison", "bl zelFreeComparison"));
__asm__(ZELCOND_REFUSING_CALL("zelcondCallRefusing", "blx r2"));

[[maybe_unused]] void releaseComparison(ZelComparison *comparison)
{
    zelcondReleaseComparison(comparison);
}

[[maybe_unused]] void callRefusing(HostRelease release, void *node, void *context)
{
    zelcondCallRefusing(node, context, release);
}

#elif defined(__GCC_HAVE_DWARF2_CFI_ASM) || defined(__x86_64__) || defined(__i386__)
// A hidden symbol rather than a static one, so that no optimisation
// renames it; it is never exported.
extern "C" [[gnu::visibility("hidden"), gnu::used]] inline _Unwind_Reason_Code
zelcondRefuseExceptions(int /*version*/, _Unwind_Action actions, _Unwind_Exception_Class /*exceptionClass*/,
                        _Unwind_Exception * /*exception*/, _Unwind_Context * /*context*/)
{
    return (actions & _UA_FORCE_UNWIND) != 0 ? _URC_CONTINUE_UNWIND : _URC_FATAL_PHASE1_ERROR;
}

#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
// The directive that names the personality (pc-relative, 4 bytes) hands
// the call the function's address: so the call cannot come before it, nor
// be inlined (link-time optimisation would otherwise put a small throwing
// host function straight into the walk, its throw in a cold block that the
// directive does not cover), and the two stay in one block.
template <typename Function, typename... Arguments>
void callFenced(Function function, Arguments... arguments)
{
    __asm__ volatile(".cfi_personality 0x1b, zelcondRefuseExceptions" : "+r"(function));
    function(arguments...);
    // Something must follow the call: made as a tail call, where this
    // function is not inlined (at -Os, say), it would leave the frame that
    // names the personality before the host's function runs.
    __asm__ volatile("");
}

[[maybe_unused]] void releaseComparison(ZelComparison *comparison)
{
    callFenced(zelFreeComparison, comparison);
}

[[maybe_unused]] void callRefusing(HostRelease release, void *node, void *context)
{
    callFenced(release, node, context);
}

#else
// No directives from the compiler to add a personality to: gcc writes the
// unwind entries itself (-fno-dwarf2-cfi-asm), or there are none at all.
// What gcc writes then depends on more than this file can ask: with debug
// information it writes an entry even for a frame asked to have none, and
// with exceptions on it names the C++ runtime's personality, whose catch
// would unwind the host's frames before refusing.  So the call is made by
// a few instructions of assembly whose entry the assembler writes from the
// directives here, naming zelcondRefuseExceptions, whatever the flags.
// zelcondCallRefusing(argument, context, function) calls
// function(argument, context) from a frame of its own, the stack aligned
// for the call as the ABI wants it, in a section group of its own so that
// each source may bring its copy.  The instructions are given as bytes,
// which read the same in either assembler syntax (-masm=intel).
extern "C" [[gnu::visibility("hidden")]] void zelcondCallRefusing(void *argument, void *context,
                                                                  HostRelease function);
#if defined(__x86_64__)
#define ZELCOND_CALL_REFUSING                                                                                \
    ".byte 0x48, 0x83, 0xec, 0x08\n" /* sub $8, %rsp */                                                      \
    ".cfi_adjust_cfa_offset 8\n"                                                                             \
    ".byte 0xff, 0xd2\n"             /* call *%rdx */                                                        \
    ".byte 0x48, 0x83, 0xc4, 0x08\n" /* add $8, %rsp */                                                      \
    ".cfi_adjust_cfa_offset -8\n"                                                                            \
    ".byte 0xc3\n" /* ret */
#else
// The arguments are copied below the return address: context, then
// argument, each 12 bytes above the stack pointer as it is pushed.
#define ZELCOND_CALL_REFUSING                                                                                \
    ".byte 0x83, 0xec, 0x04\n" /* sub $4, %esp */                                                            \
    ".cfi_adjust_cfa_offset 4\n"                                                                             \
    ".byte 0xff, 0x74, 0x24, 0x0c\n" /* push 12(%esp): context */                                            \
    ".cfi_adjust_cfa_offset 4\n"                                                                             \
    ".byte 0xff, 0x74, 0x24, 0x0c\n" /* push 12(%esp): argument */                                           \
    ".cfi_adjust_cfa_offset 4\n"                                                                             \
    ".byte 0xff, 0x54, 0x24, 0x18\n" /* call *24(%esp): function */                                          \
    ".byte 0x83, 0xc4, 0x0c\n"       /* add $12, %esp */                                                     \
    ".cfi_adjust_cfa_offset -12\n"                                                                           \
    ".byte 0xc3\n" /* ret */
#endif
__asm__(".pushsection .text.zelcondCallRefusing,\"axG\",@progbits,zelcondCallRefusing,comdat\n"
        ".p2align 4\n"
        ".weak zelcondCallRefusing\n"
        ".hidden zelcondCallRefusing\n"
        ".type zelcondCallRefusing, @function\n"
        "zelcondCallRefusing:\n"
        ".cfi_startproc\n"
        ".cfi_personality 0x1b, zelcondRefuseExceptions\n" ZELCOND_CALL_REFUSING ".cfi_endproc\n"
        ".size zelcondCallRefusing, . - zelcondCallRefusing\n"
        ".popsection\n");

[[maybe_unused]] void releaseComparison(ZelComparison *comparison)
{
    // Called by the assembly, not by C++: zelFreeComparison takes the first
    // argument the ABI passes and never looks at the second.
    zelcondCallRefusing(comparison, nullptr, reinterpret_cast<HostRelease>(zelFreeComparison));
}

[[maybe_unused]] void callRefusing(HostRelease release, void *node, void *context)
{
    zelcondCallRefusing(node, context, release);
}
#endif

#elif defined(__cpp_exceptions)
// Elsewhere, without the directives and with exceptions on, gcc writes the
// unwind entries itself (-fno-dwarf2-cfi-asm), with the C++ runtime's
// personality.  So the frame refuses in C++ what it catches, and lets a
// forced unwind go on; the host's frames above it are unwound before
// std::terminate.
template <typename Function, typename... Arguments>
void callFenced(Function function, Arguments... arguments)
{
    try {
        function(arguments...);
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        std::terminate();
    }
}

[[maybe_unused]] void releaseComparison(ZelComparison *comparison)
{
    callFenced(zelFreeComparison, comparison);
}

[[maybe_unused]] void callRefusing(HostRelease release, void *node, void *context)
{
    callFenced(release, node, context);
}

#else
// Elsewhere, without the directives and with exceptions off, the compiler
// writes no unwind entries at all (no unwind tables asked for), or gcc
// writes them itself (-fno-dwarf2-cfi-asm).  Either way the frame that
// makes the call is asked to have none, and the unwinder, finding none
// there, ends every exception in std::terminate; a forced unwind stops
// there too.  But gcc with debug information writes it one all the same,
// and an exception then passes.
#if defined(__GNUC__) && !defined(__clang__)
#define ZELCOND_NO_UNWIND_ENTRY                                                                              \
    gnu::noinline, gnu::optimize("no-asynchronous-unwind-tables", "no-unwind-tables")
#else
#define ZELCOND_NO_UNWIND_ENTRY
#endif
[[ZELCOND_NO_UNWIND_ENTRY]] [[maybe_unused]] void releaseComparison(ZelComparison *comparison)
{
    zelFreeComparison(comparison);
    __asm__ volatile(""); // no tail call: this frame is the one without an entry
}

[[ZELCOND_NO_UNWIND_ENTRY]] [[maybe_unused]] void callRefusing(HostRelease release, void *node, void *context)
{
    release(node, context);
    __asm__ volatile(""); // no tail call: this frame is the one without an entry
}
#endif

} // namespace

#endif
