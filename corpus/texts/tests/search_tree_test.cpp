/*
 * Checks TGeneral_Tree, a search tree of item pointers whose handlers (found match, added one, in
 * order, deleting) can be overridden or bound from outside, mostly by running it beside the plain
 * LiteralTree and literalQuickSort and requiring the same handler calls, answers, in-order
 * sequences and sorted arrays. Other cases check that sorted runs keep the tree shallow, that a
 * failed search leaves nearest_find beside the missing key, building, filtering and sorting the
 * pointer array, array walks, copying between trees, approximate search, the UTF-16 flag, and
 * release through the deleting handler. Items are handed over through tree.current before Add_One,
 * Add_OnePtr, WhereIs or Add_One_To_Nearest, and the tree keeps only their pointers, so each item
 * has to outlive its use.
 */
#include <gtest/gtest.h>

#include "search_tree.h"
#include "literal_tree.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// key orders the items; id tells which of several equal-key items the tree kept; seed is what
// IsASeed answers.
struct Item {
    int key = 0;
    int id = 0;
    bool seed = false;
};

Item* asItem(void* p)
{
    return static_cast<Item*>(p);
}

// Three-way compare on key alone, so items with the same key and different ids count as
// duplicates.
int byKey(void* a, void* b)
{
    const int x = asItem(a)->key;
    const int y = asItem(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Orders by id, used where the tree must hold every item whatever its key.
int byId(void* a, void* b)
{
    const int x = asItem(a)->id;
    const int y = asItem(b)->id;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A counting descendant: it logs every handler call by the id of the item the
// handler sees ('F' found match, 'A' added one, 'I' in order, 'D' deleting).
class RecordingTree : public TGeneral_Tree {
public:
    explicit RecordingTree(TCompare2FunctOfObject compare = byKey)
        : TGeneral_Tree(std::move(compare))
    {
    }
    // The items a test stores may be gone before the tree (they are often
    // declared after it): the last clearing only frees nodes, reading no item.
    ~RecordingTree() override
    {
        // Set before Clear so Do_Deleting skips reading items that may already be destroyed.
        ending_ = true;
        Clear();
    }

    void Do_Found_Match(anything_ptr& item) override { log.push_back({ 'F', asItem(item->this_)->id }); }
    void Do_Added_One(anything_ptr& item) override { log.push_back({ 'A', asItem(item->this_)->id }); }
    void Do_In_Order(anything_ptr& item) override
    {
        inOrder.push_back(asItem(item->this_)->id);
        // Records going at each visit; a sorted run expects 1, 2, 3, ..., so going counts visits
        // starting at 1.
        goingSeen.push_back(going);
    }
    void Do_Deleting(anything_ptr& item) override
    {
        if (!ending_)
            deleted.push_back(asItem(item->this_)->id);
    }
    // Seeds are left out when the pointer array is built.
    bool IsASeed(void* a) override { return asItem(a)->seed; }

    // Puts the item into current and answers whether Add_One stored it as new.
    bool add(Item& item)
    {
        current.this_ = &item;
        return Add_One(current);
    }

    std::vector<std::pair<char, int>> log;
    std::vector<int> inOrder;
    std::vector<int64_t> goingSeen;
    std::vector<int> deleted;

private:
    bool ending_ = false;
};

std::vector<int> ids(const std::vector<void*>& items)
{
    std::vector<int> out;
    for (void* p : items)
        out.push_back(asItem(p)->id);
    return out;
}

// Checks the search order below node and answers the height (nodes on the
// longest path), walking with an explicit stack.
int checkedHeight(anything_ptr root, const TCompare2FunctOfObject& compare)
{
    // low and high are the nearest ancestors the node must lie right of and left of; nullptr means
    // no bound on that side. Under root 50, the right child 30 of 25 gets low 25 and high 50.
    struct Frame {
        anything_ptr node;
        void* low;
        void* high;
        int depth;
    };
    int height = 0;
    std::vector<Frame> stack;
    if (root)
        stack.push_back({ root, nullptr, nullptr, 1 });
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        height = std::max(height, f.depth);
        if (f.low) {
            // Strict checks, so a stored duplicate key would also fail.
            EXPECT_GT(compare(f.node->this_, f.low), 0);
        }
        if (f.high) {
            EXPECT_LT(compare(f.node->this_, f.high), 0);
        }
        if (f.node->left)
            stack.push_back({ f.node->left, f.low, f.node->this_, f.depth + 1 });
        if (f.node->right)
            stack.push_back({ f.node->right, f.node->this_, f.high, f.depth + 1 });
    }
    return height;
}

// ---------------------------------------------------------------------------
// The plain cases of an empty tree, a repeated item and a tree without compare.

TEST(GeneralTree, EmptyTreeWalksNothingAndTakesItsFirstItemAsRoot)
{
    RecordingTree tree;
    // Traverse clears the modified flag even when there is nothing to walk.
    tree.SetTreeModified(true);
    tree.Traverse();
    EXPECT_TRUE(tree.inOrder.empty());
    EXPECT_FALSE(tree.TreeModified());

    Item probe { 5, 1 };
    tree.current.this_ = &probe;
    // A search in an empty tree finds nothing and leaves nearest_find null.
    EXPECT_EQ(tree.WhereIs(tree.current), nullptr);
    EXPECT_EQ(tree.nearest_find, nullptr);

    EXPECT_TRUE(tree.add(probe));
    ASSERT_NE(tree.Root(), nullptr);
    EXPECT_EQ(tree.Root()->this_, &probe);
    EXPECT_EQ(tree.Root()->left, nullptr);
    EXPECT_EQ(tree.Root()->right, nullptr);
    EXPECT_EQ(tree.counter, 1);
    EXPECT_TRUE(tree.TreeModified());

    tree.Clear();
    EXPECT_EQ(tree.counter, 0);
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_EQ(tree.nearest_find, nullptr);
    EXPECT_TRUE(tree.TreeModified());
    // A second Clear on the empty tree calls no deleting handler, so deleted holds only id 1.
    tree.Clear();
    EXPECT_EQ(tree.deleted, std::vector<int> { 1 });
}

TEST(GeneralTree, RepeatedItemCallsFoundMatchOnTheStoredOneOnly)
{
    RecordingTree tree;
    Item a { 10, 1 }, b { 5, 2 }, again { 10, 3 };
    tree.add(a);
    tree.add(b);
    tree.Traverse(); // clears TreeModified
    tree.log.clear();

    tree.current.this_ = &again;
    // Add_OnePtr answers nullptr for a duplicate; both calls report the stored item, id 1, never
    // the new id 3, and neither counts nor marks the tree modified.
    EXPECT_EQ(tree.Add_OnePtr(tree.current), nullptr);
    EXPECT_FALSE(tree.Add_One(tree.current));
    EXPECT_EQ(tree.log, (std::vector<std::pair<char, int>> { { 'F', 1 }, { 'F', 1 } }));
    EXPECT_EQ(tree.counter, 2);
    EXPECT_FALSE(tree.TreeModified());
}

TEST(GeneralTree, WithoutCompareEveryItemMatchesTheRoot)
{
    // With no compare every item is taken as equal to the root, so only the first one is stored.
    RecordingTree tree(nullptr);
    Item a { 1, 1 }, b { 2, 2 }, c { 3, 3 };
    EXPECT_TRUE(tree.add(a));
    EXPECT_FALSE(tree.add(b));
    EXPECT_FALSE(tree.add(c));
    EXPECT_EQ(tree.log, (std::vector<std::pair<char, int>> { { 'A', 1 }, { 'F', 1 }, { 'F', 1 } }));
    EXPECT_EQ(tree.counter, 1);
}

// The added-one handler runs before the node is linked and may put another item
// (typically a copy) into it; the stored item is then the one it put there.
TEST(GeneralTree, AddedOneHandlerMayReplaceTheItem)
{
    // A deque keeps earlier copies at their addresses when more are pushed; a vector could move
    // them.
    std::deque<Item> copies;
    std::vector<int> matchedIds;
    TGeneral_Tree tree(byKey);
    tree.SetDoAddedOneFunction([&](anything_ptr& node) {
        // The handler runs before the node is linked, so it has no children yet.
        EXPECT_EQ(node->left, nullptr);
        copies.push_back(*asItem(node->this_));
        copies.back().id += 100;
        node->this_ = &copies.back();
    });
    tree.SetDoFoundMatchFunction([&](anything_ptr& node) { matchedIds.push_back(asItem(node->this_)->id); });

    Item scratch { 7, 1 };
    tree.current.this_ = &scratch;
    anything_ptr node = tree.Add_OnePtr(tree.current);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->this_, &copies.back());
    // scratch is reused for each item; because the tree holds the copies, overwriting it leaves
    // stored items unchanged, and the key-7 scratch then matches copy 101.
    scratch = Item { 3, 2 };
    tree.Add_One(tree.current);
    scratch = Item { 7, 3 };
    tree.Add_One(tree.current);
    EXPECT_EQ(matchedIds, std::vector<int> { 101 });

    tree.BuildPtrArray();
    // In key order: key 3 (copy 102) before key 7 (copy 101).
    EXPECT_EQ(ids(tree.BuiltArray()), (std::vector<int> { 102, 101 }));
}

// ---------------------------------------------------------------------------
// Long sorted runs: the walk has no depth limit and the tree stays shallow.

TEST(GeneralTree, SortedRunsOfAHundredThousandWalkInOrder)
{
    constexpr int n = 100000;
    for (const bool ascending : { true, false }) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        std::vector<Item> items(n);
        for (int i = 0; i < n; ++i)
            items[i] = Item { ascending ? i : n - 1 - i, ascending ? i : n - 1 - i };
        RecordingTree tree;
        for (Item& item : items)
            ASSERT_TRUE(tree.add(item));
        EXPECT_EQ(tree.counter, n);

        // An unbalanced tree would be 100000 nodes deep here; the walk must still finish without
        // throwing.
        ASSERT_NO_THROW(tree.Traverse());
        std::vector<int> expected(n);
        for (int i = 0; i < n; ++i)
            expected[i] = i;
        EXPECT_EQ(tree.inOrder, expected);
        std::vector<int64_t> going(n);
        for (int i = 0; i < n; ++i)
            going[i] = i + 1;
        EXPECT_EQ(tree.goingSeen, going);

        // Height within twice the least possible for n nodes.
        const int height = checkedHeight(tree.Root(), byKey);
        // bit_width(100000) is 17, so the height may be at most 34.
        EXPECT_LE(height, 2 * std::bit_width(static_cast<unsigned>(n)));

        tree.Clear();
        EXPECT_EQ(tree.deleted.size(), static_cast<size_t>(n));
        // ids equal keys in both directions, so a sorted deleted list shows Clear releases items
        // in key order.
        EXPECT_TRUE(std::is_sorted(tree.deleted.begin(), tree.deleted.end()));
    }
}

// ---------------------------------------------------------------------------
// Differential test against the plain unbalanced tree: the same operations in
// the same order give the same handler calls, answers and in-order sequence.

std::vector<int> keysFor(const std::string& shape, int n, std::mt19937& rng)
{
    // Keys for each shape; a name not listed leaves every key 0.
    std::vector<int> keys(n);
    if (shape == "random-with-duplicates") {
        // Keys 0..n/3, so each key turns up about three times.
        std::uniform_int_distribution<int> d(0, n / 3);
        for (int& k : keys)
            k = d(rng);
    } else if (shape == "ascending") {
        for (int i = 0; i < n; ++i)
            keys[i] = i;
    } else if (shape == "descending") {
        for (int i = 0; i < n; ++i)
            keys[i] = n - i;
    } else if (shape == "zigzag") {
        // Even positions rise from 0 and odd ones fall from n - 1, meeting in the middle.
        for (int i = 0; i < n; ++i)
            keys[i] = i % 2 ? n - i : i;
    } else if (shape == "organ-pipe") {
        // Rises through even values, then falls through odd ones; n = 6 gives 0 2 4 7 5 3.
        for (int i = 0; i < n; ++i)
            keys[i] = i < n / 2 ? 2 * i : 2 * (n - i) + 1;
    } else if (shape == "sawtooth-repeats") {
        // Steps of 7 modulo 97, lifted by 50 every 500 items, so neighbouring blocks share keys.
        for (int i = 0; i < n; ++i)
            keys[i] = (i * 7) % 97 + (i / 500) * 50;
    } else if (shape == "all-equal") {
        for (int& k : keys)
            k = 42;
    } else if (shape == "converging") {
        for (int i = 0; i < n; ++i)
            keys[i] = i % 2 ? 1000000 - i : i;
    }
    return keys;
}

TEST(GeneralTree, SameHandlerCallsAndOrderAsThePlainTree)
{
    struct Case {
        const char* shape;
        int n;
    };
    const Case cases[] = {
        { "random-with-duplicates", 60000 },
        { "ascending", 3000 },
        { "descending", 3000 },
        { "zigzag", 3000 },
        { "organ-pipe", 3000 },
        { "sawtooth-repeats", 20000 },
        { "all-equal", 2000 },
        { "converging", 3000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // A fixed seed per case makes every run replay the same keys and operations.
        std::mt19937 rng(20240601u + static_cast<unsigned>(c.n));
        const std::vector<int> keys = keysFor(c.shape, c.n, rng);
        std::deque<Item> items;
        for (int i = 0; i < c.n; ++i)
            items.push_back(Item { keys[i], i });

        RecordingTree tree;
        kv::test::LiteralTree literal(byKey);
        std::vector<std::pair<char, int>> literalLog;
        literal.foundMatch = [&](kv::test::LiteralNode* n) {
            literalLog.push_back({ 'F', asItem(n->item)->id });
        };
        literal.addedOne = [&](kv::test::LiteralNode* n) {
            literalLog.push_back({ 'A', asItem(n->item)->id });
        };

        // 0 adds plainly, 1 searches and on a miss adds from where the search stopped, 2 adds
        // through Add_OnePtr.
        std::uniform_int_distribution<int> op(0, 2);
        std::vector<int> answers, literalAnswers;
        for (Item& item : items) {
            tree.current.this_ = &item;
            switch (op(rng)) {
            case 0:
                answers.push_back(tree.Add_One(tree.current));
                literalAnswers.push_back(literal.addOne(&item));
                break;
            case 1: {
                // Search first; add from where the search stopped when absent.
                anything_ptr found = tree.WhereIs(tree.current);
                kv::test::LiteralNode* literalFound = literal.whereIs(&item);
                // -1 stands for a search that found nothing.
                answers.push_back(found ? asItem(found->this_)->id : -1);
                literalAnswers.push_back(literalFound ? asItem(literalFound->item)->id : -1);
                if (!found) {
                    answers.push_back(tree.Add_One_To_Nearest(tree.current));
                    literalAnswers.push_back(literal.addOneToNearest(&item));
                }
                break;
            }
            default: {
                anything_ptr node = tree.Add_OnePtr(tree.current);
                answers.push_back(node ? asItem(node->this_)->id : -1);
                const bool added = literal.addOne(&item);
                // A LiteralTree insertion stores the item itself, so its id is the answer
                // Add_OnePtr must give; a duplicate gives -1 on both sides.
                literalAnswers.push_back(added ? item.id : -1);
            }
            }
        }
        EXPECT_EQ(answers, literalAnswers);
        EXPECT_EQ(tree.log, literalLog);
        EXPECT_EQ(tree.counter, literal.counter);
        tree.Traverse();
        EXPECT_EQ(tree.inOrder, ids(literal.inOrder()));
        const int height = checkedHeight(tree.Root(), byKey);
        // For the all-equal case counter is 1 and bit_width(1) is 1, so the height may be at most
        // 3.
        EXPECT_LE(height, 2 * std::bit_width(static_cast<unsigned>(tree.counter)) + 1);
    }
}

// A search that finds nothing stops at the item just before or just after the
// one searched for, whatever the tree's shape.
TEST(GeneralTree, FailedSearchStopsBesideTheMissingItem)
{
    RecordingTree tree;
    std::vector<Item> items;
    for (int i = 0; i < 2000; ++i)
        items.push_back(Item { i * 2, i });
    for (Item& item : items)
        tree.add(item);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> odd(0, 2000);
    for (int trial = 0; trial < 500; ++trial) {
        // odd(rng) * 2 - 1 ranges over -1..3999; at -1 the only neighbour is 0, at 3999 it is
        // 3998.
        Item probe { odd(rng) * 2 - 1, -1 };
        tree.current.this_ = &probe;
        ASSERT_EQ(tree.WhereIs(tree.current), nullptr);
        ASSERT_NE(tree.nearest_find, nullptr);
        const int near = asItem(tree.nearest_find->this_)->key;
        EXPECT_TRUE(near == probe.key - 1 || near == probe.key + 1) << probe.key << " stopped at " << near;
    }
}

TEST(GeneralTree, AddToNearestAfterAnInsertionOrClearStillFindsItsPlace)
{
    // Keys 0..3999 arrive in a shuffled order; for some, other keys are inserted
    // between the search and the insertion from where it stopped, which may
    // rebuild the part of the tree the search went through.
    constexpr int n = 4000;
    std::vector<Item> items(n);
    for (int i = 0; i < n; ++i)
        items[i] = Item { i, i };
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);

    RecordingTree tree;
    std::vector<bool> stored(n, false);
    std::uniform_int_distribution<int> coin(0, 2);
    std::size_t next = 0;
    while (next < order.size()) {
        Item& wanted = items[order[next++]];
        if (stored[wanted.key])
            continue;
        tree.current.this_ = &wanted;
        // The wanted key is never stored yet, so this search must fail and set nearest_find.
        ASSERT_EQ(tree.WhereIs(tree.current), nullptr);
        if (coin(rng) == 0) {
            // Up to three other keys go in between the search and the insertion; they are marked
            // stored and skipped when their turn comes.
            for (int extra = 0; extra < 3 && next < order.size(); ++extra) {
                Item& other = items[order[next++]];
                EXPECT_TRUE(tree.add(other));
                stored[other.key] = true;
            }
        }
        tree.current.this_ = &wanted;
        EXPECT_TRUE(tree.Add_One_To_Nearest(tree.current));
        stored[wanted.key] = true;
    }
    EXPECT_EQ(tree.counter, n);
    // The height is not used; the call is made for the search-order checks inside it.
    checkedHeight(tree.Root(), byKey);
    tree.Traverse();
    std::vector<int> all(n);
    for (int i = 0; i < n; ++i)
        all[i] = i;
    EXPECT_EQ(tree.inOrder, all);

    tree.Clear();
    Item first { 5, 5 };
    tree.current.this_ = &first;
    // After Clear there is no nearest node, and the insertion must make the item the root.
    EXPECT_TRUE(tree.Add_One_To_Nearest(tree.current));
    EXPECT_EQ(tree.Root()->this_, &first);
}

// ---------------------------------------------------------------------------
// Gathering, sorting and reordering.

class SeededTree : public RecordingTree {
public:
    SeededTree()
    {
        // Seeds have keys 50, 25 and 75, ids 1050, 1025 and 1075; the deque keeps their addresses
        // fixed.
        for (int k : { 50, 25, 75 })
            seeds.push_back(Item { k, 1000 + k, true });
    }
    void Seed_Tree() override
    {
        for (Item& s : seeds)
            add(s);
    }
    std::deque<Item> seeds;
};

TEST(GeneralTree, BuiltArrayLeavesOutSeedsAndFilteredItems)
{
    SeededTree tree;
    tree.Seed_Tree();
    std::vector<Item> items;
    for (int k : { 60, 10, 90, 30, 75 }) // 75 meets a seed: the seed stays stored
        items.push_back(Item { k, k });
    for (Item& item : items)
        tree.add(item);
    // Three seeds plus five items, less the duplicate 75: 7 stored.
    EXPECT_EQ(tree.counter, 7);

    // BuildPtrArray answers the number of items it put in the array: the four non-seeds in key
    // order.
    EXPECT_EQ(tree.BuildPtrArray(), 4);
    EXPECT_EQ(ids(tree.BuiltArray()), (std::vector<int> { 10, 30, 60, 90 }));
    EXPECT_EQ(tree.built_len, 4);

    // A filter answering true leaves the item out, so keys above 40 are dropped and 10 and 30
    // remain.
    auto keepSmall = [](anything_ptr& node) { return asItem(node->this_)->key > 40; };
    std::vector<int> afterwards;
    EXPECT_EQ(tree.BuildPtrArray(
                  keepSmall, [&](anything_ptr& node) { afterwards.push_back(asItem(node->this_)->id); }),
        2);
    EXPECT_EQ(ids(tree.BuiltArray()), (std::vector<int> { 10, 30 }));
    EXPECT_EQ(afterwards, (std::vector<int> { 10, 30 }));
    EXPECT_TRUE(static_cast<bool>(tree.FilteredOut()));
    // The handler given afterwards stays the in-order handler.
    afterwards.clear();
    tree.Traverse();
    // As the in-order handler it now sees all 7 nodes, seeds included.
    EXPECT_EQ(afterwards.size(), 7u);

    // A filter that drops everything leaves an empty array and built_len 0.
    EXPECT_EQ(tree.BuildPtrArray([](anything_ptr&) { return true; }), 0);
    EXPECT_TRUE(tree.BuiltArray().empty());
    EXPECT_EQ(tree.built_len, 0);
}

// Items a..e with keys 1 0 1 0 1, sorted by key: the quicksort's own tie order.
TEST(GeneralTree, SortBuiltArrayKeepsTheQuicksortTieOrder)
{
    // Stored by id, so the built array starts as ids 0 1 2 3 4 with keys 1 0 1 0 1.
    std::vector<Item> items { { 1, 0 }, { 0, 1 }, { 1, 2 }, { 0, 3 }, { 1, 4 } };
    RecordingTree tree(byId);
    for (Item& item : items)
        tree.add(item);
    tree.BuildPtrArray();
    tree.SortBuiltArray(byKey);
    // Pivot id 2 (key 1): swapping ids 0 and 4, then 2 and 3 gives 4 1 3 2 0; the left part 4 1 3
    // sorts to 3 1 4 and the right part 2 0 to 0 2.
    EXPECT_EQ(ids(tree.BuiltArray()), (std::vector<int> { 3, 1, 4, 0, 2 }));

    // The new compare stays; sorting again moves ties as the quicksort does.
    tree.SortBuiltArray();
    EXPECT_EQ(ids(tree.BuiltArray()), (std::vector<int> { 1, 3, 2, 0, 4 }));

    std::vector<int> visited;
    // Restores the id compare, since the previous sort left byKey in place.
    tree.SetCompareFunctionOfObject(byId);
    // Sorts by key starting from the id-ordered array and calls the handler in that order, so the
    // result matches the first sort; going ends at 5.
    tree.TraverseReordering(byKey, [&](anything_ptr& node) { visited.push_back(asItem(node->this_)->id); });
    EXPECT_EQ(visited, (std::vector<int> { 3, 1, 4, 0, 2 }));
    EXPECT_EQ(tree.going, 5);
}

TEST(GeneralTree, SortsMatchThePlainQuicksortOnTies)
{
    struct Case {
        const char* name;
        int n;
        int distinctKeys;
        bool sortedKeys;
    };
    const Case cases[] = {
        { "many ties", 100000, 50, false },
        { "all tied", 5000, 1, false },
        { "few ties", 20000, 15000, false },
        { "sorted keys", 20000, 20000, true },
        { "two items", 2, 1, false },
        { "pairs", 3000, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(99u + static_cast<unsigned>(c.n));
        std::uniform_int_distribution<int> key(0, c.distinctKeys - 1);
        std::vector<Item> items(c.n);
        for (int i = 0; i < c.n; ++i)
            items[i] = Item { c.sortedKeys ? i % c.distinctKeys : key(rng), i };
        // Shuffled insertion, but the tree is keyed by id, so the built array and expected start
        // from the same id order.
        std::shuffle(items.begin(), items.end(), rng);

        RecordingTree tree(byId);
        for (Item& item : items)
            tree.add(item);
        tree.BuildPtrArray();
        std::vector<void*> expected = tree.BuiltArray();
        // high is the last index, size - 1; for the two-item case that is 1.
        kv::test::literalQuickSort(expected, 0, static_cast<int64_t>(expected.size()) - 1, byKey);

        tree.SortBuiltArray(byKey);
        EXPECT_EQ(tree.BuiltArray(), expected);

        std::vector<void*> reordered;
        tree.TraverseReordering(byKey, [&](anything_ptr& node) { reordered.push_back(node->this_); });
        EXPECT_EQ(reordered, expected);
    }
}

TEST(GeneralTree, NodeArrayWalkHandsOverTheElementsThemselves)
{
    Item a { 1, 1 }, b { 2, 2 };
    anything na { &a, nullptr, nullptr }, nb { &b, nullptr, nullptr };
    Tarray_of_anything_ptr nodes { &na, nullptr, &nb };
    RecordingTree tree;
    std::vector<int64_t> going;
    // The handler gets the array element by reference, so setting node to nullptr clears the
    // element itself.
    tree.SetDoInOrderFunction([&](anything_ptr& node) {
        going.push_back(tree.going);
        node = nullptr;
    });
    tree.TraverseArray(nodes);
    // going follows the array position (1 and 3); the null element gets no call but still counts.
    EXPECT_EQ(going, (std::vector<int64_t> { 1, 3 }));
    EXPECT_EQ(nodes, (Tarray_of_anything_ptr { nullptr, nullptr, nullptr }));

    // Item pointers arrive in a scratch node with nil links.
    TTreeArrayOfPointer plain { &b, nullptr, &a };
    std::vector<int> seen;
    tree.SetDoInOrderFunction([&](anything_ptr& node) {
        EXPECT_EQ(node->left, nullptr);
        EXPECT_EQ(node->right, nullptr);
        seen.push_back(asItem(node->this_)->id);
    });
    tree.TraverseArray(plain);
    EXPECT_EQ(seen, (std::vector<int> { 2, 1 }));
}

// ---------------------------------------------------------------------------
// Copying, approximate search, text width.

TEST(GeneralTree, CopyFromAddsTheOtherTreesItems)
{
    std::vector<Item> items;
    for (int k : { 5, 3, 8, 1 })
        items.push_back(Item { k, k });
    RecordingTree source;
    for (Item& item : items)
        source.add(item);
    Item already { 3, 30 };
    RecordingTree target;
    target.add(already);

    auto adder = [&target](anything_ptr& node) {
        target.current.this_ = node->this_;
        target.Add_One(target.current);
    };
    // As the two calls show, the third argument clears the target before copying and the fourth
    // clears the source after; the adder runs for each source item in key order.
    target.CopyFrom(source, adder, false, true);
    EXPECT_EQ(source.counter, 0);
    EXPECT_EQ(source.deleted, (std::vector<int> { 1, 3, 5, 8 }));
    EXPECT_EQ(target.counter, 4);
    EXPECT_EQ(target.log.back(), (std::pair<char, int> { 'A', 8 }));
    target.Traverse();
    // The key-3 item already in the target is kept, so id 30 stands where 3 would.
    EXPECT_EQ(target.inOrder, (std::vector<int> { 1, 30, 5, 8 }));
    // The adder stays the source's in-order handler.
    source.add(items[0]);
    source.Traverse();
    // Walking the source again calls the adder, which finds key 5 already in the target.
    EXPECT_EQ(target.log.back(), (std::pair<char, int> { 'F', 5 }));

    target.CopyFrom(source, adder, true, false);
    EXPECT_EQ(target.counter, 1);
    EXPECT_EQ(source.counter, 1);
}

class DecadeTree : public RecordingTree {
public:
    // Keys are compared by tens, so any key of the same decade matches.
    int ApproxCompare(void* a, void* b) override
    {
        const int x = asItem(a)->key / 10;
        const int y = asItem(b)->key / 10;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

TEST(GeneralTree, ApproximateSearchUsesItsOwnCompare)
{
    DecadeTree tree;
    std::vector<Item> items;
    for (int k : { 45, 12, 78, 33, 91, 5 })
        items.push_back(Item { k, k });
    for (Item& item : items)
        tree.add(item);
    Item stale { 0, -1 };
    tree.current.this_ = &stale;
    // An exact search sets nearest_find; the approximate searches below must leave it as it is.
    tree.WhereIs(tree.current);
    anything_ptr nearest = tree.nearest_find;

    // Pairs of probe key and expected id: 37 finds 33, 40 finds 45; decades 6 and 2 hold nothing,
    // giving -1.
    const int probes[][2] = { { 37, 33 }, { 40, 45 }, { 99, 91 }, { 1, 5 }, { 60, -1 }, { 25, -1 } };
    for (const auto& p : probes) {
        Item probe { p[0], 0 };
        tree.current.this_ = &probe;
        anything_ptr found = tree.WhereIsApproxMatch(tree.current);
        EXPECT_EQ(found ? asItem(found->this_)->id : -1, p[1]) << p[0];
    }
    EXPECT_EQ(tree.nearest_find, nearest);
}

class WidthTree : public RecordingTree {
public:
    void ConvertTreeToUnicode() override
    {
        ++calls;
        if (already_converted_to_Unicode)
            return;
        already_converted_to_Unicode = true;
        ++conversions;
    }
    int calls = 0;
    int conversions = 0;
};

TEST(GeneralTree, SwitchingToUtf16ConvertsAFilledTreeOnce)
{
    WidthTree empty;
    // An empty tree changes the flag without calling ConvertTreeToUnicode.
    empty.SetTreeUnicode(true);
    EXPECT_EQ(empty.calls, 0);
    EXPECT_TRUE(empty.TreeInUnicode());

    WidthTree tree;
    Item a { 1, 1 };
    tree.add(a);
    tree.SetTreeUnicode(false);
    EXPECT_EQ(tree.calls, 1);
    EXPECT_FALSE(tree.TreeInUnicode());
    tree.SetTreeUnicode(true);
    EXPECT_EQ(tree.calls, 2);
    EXPECT_EQ(tree.conversions, 1);
    // Setting the same value again, and clearing, call no conversion: calls stays 2.
    tree.SetTreeUnicode(true);
    tree.Clear();
    EXPECT_TRUE(tree.TreeInUnicode());
    EXPECT_EQ(tree.calls, 2);
}

// ---------------------------------------------------------------------------
// Releasing: the deleting handler sees every item once.

class OwningTree : public TGeneral_Tree {
public:
    explicit OwningTree(int* released)
        : TGeneral_Tree(byKey)
        , released_(released)
    {
    }
    // Cleared here so the freeing override runs; once the base destructor is running, a virtual
    // call no longer reaches this class.
    ~OwningTree() override { Clear(); }
    void Do_Deleting(anything_ptr& item) override
    {
        delete asItem(item->this_);
        ++*released_;
    }
    void Do_Found_Match(anything_ptr&) override { ++matches; }
    // Counts a key: a new item is made only when the key is not stored yet.
    void count(int key)
    {
        // The probe lives on the stack and is used only for the search.
        Item probe { key, 0 };
        current.this_ = &probe;
        if (!WhereIs(current)) {
            // A new item is made only for a missing key and is added from where the search
            // stopped.
            current.this_ = new Item { key, key };
            Add_One_To_Nearest(current);
        } else {
            // For a stored key, the probe goes through Add_One only to raise the found-match
            // handler; it is not stored.
            Add_One(current);
        }
    }
    int matches = 0;

private:
    int* released_;
};

TEST(GeneralTree, DeletingHandlerSeesEveryItemOnce)
{
    int released = 0;
    {
        OwningTree tree(&released);
        for (int i = 0; i < 5000; ++i)
            tree.count((i * 37) % 1000);
        EXPECT_EQ(tree.counter, 1000);
        EXPECT_EQ(tree.matches, 4000);
        tree.Clear();
        EXPECT_EQ(released, 1000);
        // Clear also resets going to 0.
        EXPECT_EQ(tree.going, 0);
        // The 300 new items are freed by the destructor, bringing the total to 1300.
        for (int i = 0; i < 300; ++i)
            tree.count(300 - i);
    }
    EXPECT_EQ(released, 1300);

    // A deleting handler bound from outside runs when the base tree goes.
    std::vector<int> seen;
    std::vector<Item> items { { 2, 2 }, { 1, 1 }, { 3, 3 } };
    {
        TGeneral_Tree tree(byKey);
        // Bound from outside, the handler runs when the plain tree is destroyed, in key order.
        tree.SetDoDeletingFunction([&](anything_ptr& node) { seen.push_back(asItem(node->this_)->id); });
        for (Item& item : items) {
            tree.current.this_ = &item;
            tree.Add_One(tree.current);
        }
    }
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3 }));
}

TEST(GeneralTree, ClearLeavesAnEmptyTreeWhenTheDeletingHandlerThrows)
{
    std::vector<Item> items;
    for (int i = 0; i < 100; ++i)
        items.push_back(Item { i, i });
    TGeneral_Tree tree(byKey);
    for (Item& item : items) {
        tree.current.this_ = &item;
        tree.Add_One(tree.current);
    }
    int calls = 0;
    tree.SetDoDeletingFunction([&](anything_ptr&) {
        // Fails on the tenth of 100 deletions.
        if (++calls == 10)
            throw std::runtime_error("handler failed");
    });
    EXPECT_THROW(tree.Clear(), std::runtime_error);
    // Even after the failure the tree is empty and usable.
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_EQ(tree.counter, 0);
    // Unbound so neither the next Clear nor the destructor throws.
    tree.SetDoDeletingFunction(nullptr);
    tree.current.this_ = &items[0];
    EXPECT_TRUE(tree.Add_One(tree.current));
    EXPECT_EQ(tree.counter, 1);
}

} // namespace
