// Runs a function on a thread whose stack is a block of known size, and
// tells how much of that stack the thread used at its deepest.
#ifndef ZELCOND_STACK_RUN_HPP
#define ZELCOND_STACK_RUN_HPP

#include <cstddef>
#include <functional>
#include <optional>

namespace zeltest {

// The peak stack use in bytes, thread start-up included; nothing when the
// thread could not be started.
std::optional<std::size_t> runOnStack(std::size_t stackBytes, const std::function<void()> &work);

// The same, with warmUp run first on the same thread and left out of the
// count: what work alone reaches below the frame it is called from, once
// the thread's first calls into the heap have run.
std::optional<std::size_t> runOnStack(std::size_t stackBytes, const std::function<void()> &warmUp,
                                      const std::function<void()> &work);

} // namespace zeltest

#endif
