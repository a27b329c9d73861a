// Times the counting tree against the plain unbalanced tree on the same keys, and
// the tree alone on a million distinct keys in ascending, descending and random
// order, with its height and the heap it takes per node.
#include <benchmark/benchmark.h>

#include "search_tree.h"
#include "literal_tree.h"

#include <QString>

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <random>
#include <vector>

namespace {

// The shapes travel to the benchmarks as the first argument (state.range(0)) and are cast back
// there, so their values must stay the ints given here.
enum Shape { Ascending = 0, Descending = 1, Random = 2, Zipf = 3 };

// Compares the two ints that the pointers hold and answers -1, 0 or 1; comparing rather than
// subtracting keeps the sign right for any two ints.
int compareInts(void* a, void* b)
{
    const int x = *static_cast<int*>(a);
    const int y = *static_cast<int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Keys of the given shape; Zipf gives n tokens over n / 20 types.
std::vector<int> makeKeys(Shape shape, int n)
{
    // Every shape starts from the keys 0 to n-1 and a generator seeded with 42, so both trees and
    // every run get the same sequence.
    std::vector<int> keys(static_cast<size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    std::mt19937 rng(42);
    switch (shape) {
    case Ascending:
        break;
    case Descending:
        std::reverse(keys.begin(), keys.end());
        break;
    case Random:
        std::shuffle(keys.begin(), keys.end(), rng);
        break;
    case Zipf: {
        // For example, n = 20,000 gives 1,000 types, and the weight 1/(r+1) makes rank 0 come up
        // about twice as often as rank 1 and a thousand times as often as rank 999.
        const int types = std::max(1, n / 20);
        std::vector<double> weights(static_cast<size_t>(types));
        for (int r = 0; r < types; ++r)
            weights[static_cast<size_t>(r)] = 1.0 / (r + 1);
        std::discrete_distribution<int> rank(weights.begin(), weights.end());
        std::vector<int> typeKey(static_cast<size_t>(types));
        std::iota(typeKey.begin(), typeKey.end(), 0);
        // Shuffling which key each rank maps to keeps the frequent keys from being the smallest
        // ones, so they land anywhere in the tree.
        std::shuffle(typeKey.begin(), typeKey.end(), rng);
        for (int& k : keys)
            k = typeKey[static_cast<size_t>(rank(rng))];
        break;
    }
    }
    return keys;
}

// Counts each Do_Found_Match call made by the base tree; with Zipf keys, which repeat, this is
// where duplicates end up.
class CountingTree : public TGeneral_Tree {
public:
    CountingTree()
        : TGeneral_Tree(compareInts)
    {
    }
    void Do_Found_Match(anything_ptr&) override { ++matches; }
    int64_t matches = 0;
};

// Uses an explicit stack rather than recursion, so a tree as deep as its node count cannot exhaust
// the call stack. An empty tree has height 0 and a lone root has height 1.
int heightOf(anything_ptr root)
{
    int height = 0;
    std::vector<std::pair<anything_ptr, int>> stack;
    if (root)
        stack.push_back({ root, 1 });
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        height = std::max(height, depth);
        if (node->left)
            stack.push_back({ node->left, depth + 1 });
        if (node->right)
            stack.push_back({ node->right, depth + 1 });
    }
    return height;
}

// Shape and key count come from the two arguments. The counters report the last iteration's tree.
void BM_Tree(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    std::vector<int> keys = makeKeys(shape, static_cast<int>(state.range(1)));
    int64_t nodes = 0;
    int height = 0;
    double bytesPerNode = 0;
    for (auto _ : state) {
        // The heap in use before the tree is built, taken again while the tree is still alive. The
        // difference divided by the node count gives the bytes per node, with the count held at
        // least 1 so that it never divides by zero.
        const size_t before = mallinfo2().uordblks;
        CountingTree tree;
        for (int& k : keys) {
            tree.current.this_ = &k;
            tree.Add_One(tree.current);
        }
        int64_t visited = 0;
        // The traversal counts its visits into a value passed to DoNotOptimize, so the walk is
        // timed and not dropped.
        tree.Traverse([&](anything_ptr&) { ++visited; });
        benchmark::DoNotOptimize(visited);
        nodes = tree.counter;
        height = heightOf(tree.Root());
        bytesPerNode = double(mallinfo2().uordblks - before) / double(std::max<int64_t>(1, nodes));
    }
    state.counters["nodes"] = double(nodes);
    state.counters["height"] = height;
    state.counters["bytes_per_node"] = bytesPerNode;
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

// Builds the same keys into the unbalanced tree for comparison; duplicates reach foundMatch.
void BM_PlainTree(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    std::vector<int> keys = makeKeys(shape, static_cast<int>(state.range(1)));
    int64_t matches = 0;
    for (auto _ : state) {
        kv::test::LiteralTree tree(compareInts);
        tree.foundMatch = [&](kv::test::LiteralNode*) { ++matches; };
        for (int& k : keys)
            tree.addOne(&k);
        benchmark::DoNotOptimize(tree.inOrder().size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

void BM_SortBuiltArray(benchmark::State& state)
{
    // The tree is built once, outside the timed loop.
    std::vector<int> keys = makeKeys(Random, static_cast<int>(state.range(0)));
    CountingTree tree;
    for (int& k : keys) {
        tree.current.this_ = &k;
        tree.Add_One(tree.current);
    }
    for (auto _ : state) {
        // Resetting the compare function and rebuilding the pointer array happen with timing
        // paused, so only SortBuiltArray is measured.
        state.PauseTiming();
        tree.SetCompareFunctionOfObject(compareInts);
        tree.BuildPtrArray();
        state.ResumeTiming();
        // Sort by the last decimal digit: heavy ties.
        tree.SortBuiltArray(
            [](void* a, void* b) { return *static_cast<int*>(a) % 10 - *static_cast<int*>(b) % 10; });
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

// Words: distinct strings whose order is their number's, so that the shapes of
// the keys above carry over; every tree gets the 19 seed words first, as the word
// trees of the corpus engine do.
const char16_t* const kSeeds[]
    = { u"M_8z", u"F_8z", u"S_8z", u"C_8z", u"U_8z", u"\u00C0_8z", u"}_8z", u"P_8z", u"\u00E0_8z", u"J_8z",
          u"T_8z", u"m_8z", u"f_8z", u"s_8z", u"c_8z", u"u_8z", u"p_8z", u"j_8z", u"t_8z" };

// Writes each key as five base-26 letters, most significant first, so word order matches key order
// for keys below 26^5 = 11,881,376. For example, key 27 becomes "aaabb".
std::vector<QString> makeWords(Shape shape, int n)
{
    std::vector<QString> words;
    words.reserve(size_t(n));
    for (int k : makeKeys(shape, n)) {
        QString w(5, u'a');
        for (int i = 4; i >= 0; --i, k /= 26)
            w[i] = QChar(u'a' + k % 26);
        words.push_back(w);
    }
    return words;
}

// QString::compare is case-sensitive here and compares UTF-16 code units.
int compareWords(void* a, void* b)
{
    return QString::compare(*static_cast<QString*>(a), *static_cast<QString*>(b));
}

// Each seed has a '_', which no generated word holds, so no seed ever equals a word.
std::vector<QString> seedWords()
{
    std::vector<QString> seeds;
    for (const char16_t* s : kSeeds)
        seeds.push_back(QString::fromUtf16(s));
    return seeds;
}

// Seeds go in before the words. The seeds count in bytes per node, but only the words count as
// items.
void BM_WordTree(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    std::vector<QString> words = makeWords(shape, static_cast<int>(state.range(1)));
    std::vector<QString> seeds = seedWords();
    int height = 0;
    double bytesPerNode = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        CountingTree tree;
        tree.SetCompareFunctionOfObject(compareWords);
        for (QString& w : seeds) {
            tree.current.this_ = &w;
            tree.Add_One(tree.current);
        }
        for (QString& w : words) {
            tree.current.this_ = &w;
            tree.Add_One(tree.current);
        }
        height = heightOf(tree.Root());
        bytesPerNode = double(mallinfo2().uordblks - before) / double(std::max<int64_t>(1, tree.counter));
    }
    state.counters["height"] = height;
    state.counters["bytes_per_node"] = bytesPerNode;
    state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
}

void BM_PlainWordTree(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    std::vector<QString> words = makeWords(shape, static_cast<int>(state.range(1)));
    std::vector<QString> seeds = seedWords();
    for (auto _ : state) {
        kv::test::LiteralTree tree(compareWords);
        for (QString& w : seeds)
            tree.addOne(&w);
        for (QString& w : words)
            tree.addOne(&w);
        benchmark::DoNotOptimize(tree.inOrder().size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(words.size()));
}

} // namespace

// Words with the seeds: a million into the counting tree, a hundred thousand into
// the plain unbalanced tree (which is quadratic on ordered input).
BENCHMARK(BM_WordTree)
    ->ArgsProduct({ { Ascending, Descending, Random }, { 1000000 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PlainWordTree)
    ->ArgsProduct({ { Ascending, Descending, Random }, { 100000 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Same keys for both trees: the ratio of the two times is the gain.
BENCHMARK(BM_Tree)
    ->ArgsProduct({ { Ascending, Descending, Random, Zipf }, { 20000 } })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTree)
    ->ArgsProduct({ { Ascending, Descending, Random, Zipf }, { 20000 } })
    ->Unit(benchmark::kMillisecond);
// A million distinct keys, and twenty million Zipf tokens.
BENCHMARK(BM_Tree)
    ->ArgsProduct({ { Ascending, Descending, Random }, { 1000000 } })
    ->Unit(benchmark::kMillisecond);
// Twenty million tokens over a million types, with one iteration because of the size.
BENCHMARK(BM_Tree)->Args({ Zipf, 20000000 })->Unit(benchmark::kMillisecond)->Iterations(1);
// A million random keys, sorted again in each iteration.
BENCHMARK(BM_SortBuiltArray)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Supplies main, which runs every registered benchmark and accepts Google Benchmark's flags, such
// as --benchmark_filter.
BENCHMARK_MAIN();
