// libFuzzer target: decodes the input into a condition tree, releases it
// with zelFreeCond and checks every call against the reference order, that
// nothing was allocated, that every block was intact when freed and, for
// trees the fixed stack holds, that no node changed at all; and releases
// the same shape in a host layout, chosen by the input's first byte, with
// zelFreeTree, from read-only pages up to the read-only height.
//
// The input is a program for a stack machine that builds trees bottom-up,
// as a parser does.  Each step is an opcode byte and, for the steps that
// repeat, a count byte:
//   opcode & 7   step: 0 leaf, 1 extend left, 2 extend right, 3 zigzag,
//                4 join two, 5 condition left-deep, 6 condition right-deep,
//                7 join all
//   opcode & 8   the new nodes carry comparisons
//   opcode >> 4  scale: a repeating step runs (count + 1) << min(scale, 4)
//                times, so one three-byte step reaches 4096 levels
// The ops of the nodes come from the input as well.
#include "hostTree.hpp"
#include "releaseLog.hpp"
#include "zelComparison.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxNodes = 200'000;
constexpr std::size_t kMaxPending = 64;
constexpr std::size_t kReadOnlyHeight = 1031;
constexpr std::size_t kMaxWatchedNodes = 1500;

struct Subtree {
    ZelCondNode *root;
    std::size_t height;
};

class Builder {
public:
    std::vector<ZelCondNode *> made;
    std::vector<Subtree> pending;

    Subtree node(Subtree left, Subtree right, bool compared, std::uint32_t op)
    {
        auto *node = static_cast<ZelCondNode *>(std::malloc(sizeof(ZelCondNode)));
        if (!node)
            std::abort();
        node->op = op;
        node->leftCond = left.root;
        node->rightCond = right.root;
        node->comparison = compared ? zelMakeComparison("x = 1") : nullptr;
        made.push_back(node);
        return {node, 1 + std::max(left.height, right.height)};
    }

    bool full() const { return made.size() >= kMaxNodes; }

    Subtree pop()
    {
        if (pending.empty())
            return {nullptr, 0};
        Subtree top = pending.back();
        pending.pop_back();
        return top;
    }

    void push(Subtree subtree)
    {
        if (pending.size() < kMaxPending)
            pending.push_back(subtree);
        else
            pending.back() = node(pending.back(), subtree, false, 0);
    }

    void step(std::uint8_t opcode, std::size_t repeats, std::uint32_t op)
    {
        bool compared = (opcode & 8) != 0;
        Subtree none{nullptr, 0};
        switch (opcode & 7) {
        case 0: push(node(none, none, compared, op)); break;
        case 4: {
            Subtree right = pop();
            push(node(pop(), right, compared, op));
            break;
        }
        case 7:
            while (pending.size() > 1) {
                Subtree right = pop();
                push(node(pop(), right, compared, op));
            }
            break;
        default:
            for (std::size_t i = 0; i < repeats && !full(); i++)
                push(repeated(opcode & 7, i, pop(), compared, op + static_cast<std::uint32_t>(i)));
        }
    }

private:
    Subtree repeated(int step, std::size_t i, Subtree below, bool compared, std::uint32_t op)
    {
        Subtree none{nullptr, 0};
        switch (step) {
        case 1: return node(below, none, compared, op);
        case 2: return node(none, below, compared, op);
        case 3: return i % 2 ? node(below, none, compared, op) : node(none, below, compared, op);
        case 5: {
            Subtree operand = node(none, none, true, op);
            return node(below, operand, compared, op);
        }
        default: {
            Subtree operand = node(none, none, true, op);
            return node(operand, below, compared, op);
        }
        }
    }
};

[[noreturn]] void fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "zelcond-fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Builder builder;
    for (std::size_t i = 0; i < size && !builder.full();) {
        std::uint8_t opcode = data[i++];
        std::size_t count = i < size ? data[i] : 0;
        bool repeats = (opcode & 7) != 0 && (opcode & 7) != 4 && (opcode & 7) != 7;
        i += repeats ? 1 : 0;
        std::size_t scale = std::min<std::size_t>(opcode >> 4, 4);
        builder.step(opcode, (count + 1) << scale, static_cast<std::uint32_t>(i * 2654435761u));
    }
    builder.step(7, 0, 0);

    Subtree tree = builder.pop();
    std::vector<ZelCondNode *> released = zeltest::postorderOf(tree.root);
    if (released.size() != builder.made.size())
        fail("lost nodes while building:", std::to_string(builder.made.size() - released.size()));
    std::vector<zeltest::Release> expected = zeltest::expectedReleases(released);
    std::size_t comparisons = 0;
    for (const ZelCondNode *node : released)
        comparisons += node->comparison != nullptr;

    {
        const zeltest::HostLayout &layout =
            zeltest::kHostLayouts[size ? data[0] % std::size(zeltest::kHostLayouts) : 0];
        zeltest::HostTree host(tree.root, layout);
        host.release(tree.height <= kReadOnlyHeight);
        if (!host.fault().empty())
            fail("zelFreeTree, layout", std::string(layout.name) + ": " + host.fault());
    }

    zeltest::ReleaseLog log(expected.size());
    std::vector<zeltest::NodeCopy> built;
    if (tree.height <= kReadOnlyHeight && released.size() <= kMaxWatchedNodes) {
        built = zeltest::copyNodes(released);
        log.watchLiveNodes(&built);
    }
    log.release(tree.root);

    std::string difference = zeltest::firstDifference(log.releases(), expected);
    if (!difference.empty())
        fail("wrong release:", difference);
    if (log.nodesFreed() != released.size() || log.comparisonsFreed() != comparisons)
        fail("wrong counts:", std::to_string(log.nodesFreed()) + " nodes, " +
                                  std::to_string(log.comparisonsFreed()) + " comparisons");
    if (log.allocations() != 0)
        fail("allocated during the release:", std::to_string(log.allocations()));
    if (log.liveNodesChanged() != 0)
        fail("changed live nodes in a tree of height", std::to_string(tree.height));
    return 0;
}
