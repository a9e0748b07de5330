// Test names for tables of shapes: gtest takes letters and digits only.
#ifndef ZELCOND_TEST_NAMES_HPP
#define ZELCOND_TEST_NAMES_HPP

#include "treeShapes.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace zeltest {

inline std::string testNameOf(zelshapes::Shape shape)
{
    std::string name(zelshapes::shapeName(shape));
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

} // namespace zeltest

#endif
