// zelcond-instructions SHAPE NODES ORDER VARIANT
//
// Builds one tree and releases it with one variant, to be run under
// valgrind --tool=callgrind: the statistics are zeroed just before the
// release and dumped just after, so the dump counts the release alone.
#include "variants.hpp"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

std::optional<zelbench::Variant> variantNamed(std::string_view name)
{
    for (zelbench::Variant variant : zelbench::kVariants)
        if (zelbench::variantName(variant) == name)
            return variant;
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<zelshapes::Shape> shape = argc == 5 ? zelshapes::shapeNamed(argv[1]) : std::nullopt;
    char *end = nullptr;
    unsigned long nodes = argc == 5 ? std::strtoul(argv[2], &end, 10) : 0;
    std::optional<zelshapes::Order> order = argc == 5 ? zelshapes::orderNamed(argv[3]) : std::nullopt;
    std::optional<zelbench::Variant> variant = argc == 5 ? variantNamed(argv[4]) : std::nullopt;
    if (!shape || !end || *end != '\0' || !order || !variant) {
        std::fputs("usage: zelcond-instructions SHAPE NODES parser|scattered zelFreeCond|recursive|floor\n",
                   stderr);
        return 2;
    }
    zelbench::PreparedTree tree({*shape, nodes, *order, 1, 0.0}, *variant);
    CALLGRIND_ZERO_STATS;
    tree.release();
    CALLGRIND_DUMP_STATS_AT("release");
    return 0;
}
