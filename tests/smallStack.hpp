// Runs a function on a thread of its own with a small, fixed stack.
#ifndef ZELCOND_SMALL_STACK_HPP
#define ZELCOND_SMALL_STACK_HPP

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace zeltest {

// Returns false when the thread could not be started.
inline bool runWithStack(std::size_t stackBytes, const std::function<void()> &work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                   pthread_create(&thread, &attributes,
                                  [](void *function) -> void * {
                                      (*static_cast<const std::function<void()> *>(function))();
                                      return nullptr;
                                  },
                                  const_cast<std::function<void()> *>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    return started && pthread_join(thread, nullptr) == 0;
}

} // namespace zeltest

#endif
