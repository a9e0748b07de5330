// zelcond-instructions[-light] SHAPE NODES ORDER VARIANT [one-block]
//
// (zelcond-instructions-light: the light host's trees and zelFreeComparison,
// whose comparisons are one block on every node.)
//
// Builds the trees of one benchmark round (one tree, or ten thousand small
// ones) and releases them with one variant, to be run under
// valgrind --tool=callgrind: the statistics are zeroed just before the
// release and dumped just after, so the dump counts the release alone.
// Prints the number of nodes released.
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
    bool known = argc == 5 || (argc == 6 && std::string_view(argv[5]) == "one-block");
    std::optional<zelshapes::Shape> shape = known ? zelshapes::shapeNamed(argv[1]) : std::nullopt;
    char *end = nullptr;
    unsigned long nodes = known ? std::strtoul(argv[2], &end, 10) : 0;
    std::optional<zelshapes::Order> order = known ? zelshapes::orderNamed(argv[3]) : std::nullopt;
    std::optional<zelbench::Variant> variant = known ? variantNamed(argv[4]) : std::nullopt;
    if (!shape || !end || *end != '\0' || !order || !variant) {
        std::fputs("usage: zelcond-instructions SHAPE NODES parser|scattered zelFreeCond|recursive|floor "
                   "[one-block]\n",
                   stderr);
        return 2;
    }
#ifdef ZELCOND_BENCH_LIGHT_HOST
    // The light host's trees, as zelcond-bench-light builds them.
    zelshapes::TreePlan plan{*shape, nodes, *order, 1, 0.0, true, true};
#else
    zelshapes::TreePlan plan{*shape, nodes, *order, 1, 0.0, argc == 6};
#endif
    zelbench::PreparedTrees trees(plan, *variant, zelbench::Series::cold);
    CALLGRIND_ZERO_STATS;
    trees.release();
    CALLGRIND_DUMP_STATS_AT("release");
    std::printf("%zu\n", trees.nodes());
    return 0;
}
