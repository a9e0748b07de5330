// Sizes that a slow run (valgrind, emulation, a build daemon) lowers
// through the environment.
#ifndef ZELCOND_TEST_SETTINGS_HPP
#define ZELCOND_TEST_SETTINGS_HPP

#include <cstddef>
#include <cstdlib>

namespace zeltest {

// The value of the environment variable name, or fallback where it is unset.
inline std::size_t sizeSetting(const char *name, std::size_t fallback)
{
    const char *setting = std::getenv(name);
    return setting ? std::strtoul(setting, nullptr, 10) : fallback;
}

} // namespace zeltest

#endif
