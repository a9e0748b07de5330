// Distinct trees released on distinct threads at once, by zelFreeCond and
// by zelFreeTree in a host's layout.  The release has no shared state, so
// under ThreadSanitizer this must run clean, and each thread's log must
// match its own model.
#include "hostTree.hpp"
#include "releaseLog.hpp"
#include "treeShapes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zeltest {
namespace {

using zelshapes::Order;
using zelshapes::Shape;
using zelshapes::TreePlan;

// What one thread found wrong, or empty.
std::string releaseTrees(unsigned thread, std::atomic<unsigned> &waiting)
{
    const TreePlan plans[] = {
        {Shape::random, 3000, Order::scattered, thread + 1, 0.999},
        {Shape::leftConditions, 60001, Order::parser, thread + 1},
        {Shape::balanced, 4095, Order::scattered, thread + 1},
        {Shape::zigzag, 50000, Order::parser, thread + 1},
    };
    std::vector<zelshapes::Tree> trees;
    std::vector<std::unique_ptr<HostTree>> hostTrees;
    for (const TreePlan &plan : plans) {
        trees.push_back(zelshapes::buildTree(plan));
        hostTrees.push_back(
            std::make_unique<HostTree>(trees.back().root, kHostLayouts[thread % std::size(kHostLayouts)]));
    }

    waiting--;
    while (waiting > 0)
        std::this_thread::yield();

    for (zelshapes::Tree &tree : trees) {
        std::vector<Release> expected = expectedReleases(tree.postorder);
        ReleaseLog log(expected.size());
        log.release(tree.root);
        std::string difference = firstDifference(log.releases(), expected);
        if (!difference.empty())
            return difference;
        if (log.allocations() != 0)
            return "allocated during the release";
    }
    for (std::unique_ptr<HostTree> &tree : hostTrees) {
        tree->release(false);
        if (!tree->fault().empty())
            return "zelFreeTree: " + tree->fault();
    }
    return "";
}

TEST(Threads, ReleaseTheirOwnTreesAtOnce)
{
    constexpr unsigned kThreads = 8;
    std::atomic<unsigned> waiting{kThreads};
    std::vector<std::string> findings(kThreads);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] { findings[i] = releaseTrees(i, waiting); });
    for (std::thread &thread : threads)
        thread.join();
    for (unsigned i = 0; i < kThreads; i++)
        EXPECT_EQ(findings[i], "") << "thread " << i;
}

} // namespace
} // namespace zeltest
