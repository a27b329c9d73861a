/*
 * Implements a binary search tree of untyped item pointers, kept balanced as a scapegoat tree,
 * with nodes drawn from a pool and all walks done with explicit stacks. An insertion records the
 * path from the root in path_, links a pooled node at the bottom and, when that node's depth
 * exceeds the log base 1.5 of the node count, rebuilds the lowest ancestor that is too high for
 * its size. WhereIs leaves path_, pathValid_ and nearest_find behind after a miss so that
 * Add_One_To_Nearest can resume from there; any insertion invalidates them. The built array and
 * the reordering array collect items during an in-order walk, sort them with the tree's own
 * quicksort and feed them to the in-order handler through TraverseArray.
 */
#include "search_tree.h"

#include "yield_process.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <utility>

namespace {

// Lets the message loop run during long counts. Called at every step, it looks at
// the clock only every 1024 calls and runs pending events at most every 25 ms, so
// a step costs a counter increment.
void yieldToMessageLoop()
{
    MyYieldProcess();
}

// 1.5^d: a new node at depth d (edges from the root) is too deep when 1.5^d
// exceeds the number of nodes, and an ancestor at distance d above it is a
// scapegoat when 1.5^d exceeds the size of its subtree.
constexpr int kDepthTableSize = 192;
// The table is built on the first call as a function-local static. Entry d holds 1.5^d, for
// example t[0] = 1, t[1] = 1.5 and t[4] = 5.0625.
const std::array<double, kDepthTableSize>& depthThresholds()
{
    static const std::array<double, kDepthTableSize> table = [] {
        std::array<double, kDepthTableSize> t {};
        double v = 1.0;
        for (double& x : t) {
            x = v;
            v *= 1.5;
        }
        return t;
    }();
    return table;
}

// Any depth past the end of the table counts as too deep. Example: with depth 5 and size 7, 1.5^5
// = 7.59 exceeds 7, so the node is too deep; with size 8 it is not.
bool tooDeep(std::size_t depth, int64_t size)
{
    if (depth >= static_cast<std::size_t>(kDepthTableSize))
        return true;
    return depthThresholds()[depth] > static_cast<double>(size);
}

// Day-Stout-Warren: turns the subtree into a right-leaning chain, then folds the
// chain into a balanced subtree, in place and without extra memory.
void compress(anything_ptr root, int64_t count)
{
    // Each step rotates left at scanner->right. This needs 2*count nodes along the right spine.
    // Example: vine 1-2-3-4 with count 2 gives pseudo->2 (left 1) -> 4 (left 3).
    anything_ptr scanner = root;
    for (int64_t i = 0; i < count; ++i) {
        anything_ptr child = scanner->right;
        scanner->right = child->right;
        scanner = scanner->right;
        child->right = scanner->left;
        scanner->left = child;
    }
}

anything_ptr rebuildBalanced(anything_ptr subtree, int64_t size)
{
    // The fields are this_, left and right in that order, so the subtree hangs on pseudo.right.
    // This lets rotations at the subtree's top go through tail->right like any other rotation.
    anything pseudo { nullptr, nullptr, subtree };
    anything_ptr tail = &pseudo;
    anything_ptr rest = tail->right;
    // Turns the subtree into a vine: right-rotates while rest has a left child, otherwise
    // advances. It ends with every node on the right spine in order and every left link null.
    while (rest) {
        if (!rest->left) {
            tail = rest;
            rest = rest->right;
        } else {
            anything_ptr temp = rest->left;
            rest->left = temp->right;
            temp->right = rest;
            rest = temp;
            tail->right = temp;
        }
    }
    // full is the largest power of two not above size+1. Example: size 10 gives 11, bit width 4,
    // full 8 and leaves 3; then m = 7 folds as compress 3 and compress 1. size must be the true
    // node count, or compress runs off the vine.
    const int64_t full = int64_t(1) << (std::bit_width(static_cast<uint64_t>(size + 1)) - 1);
    const int64_t leaves = size + 1 - full;
    compress(&pseudo, leaves);
    int64_t m = size - leaves;
    while (m > 1) {
        m /= 2;
        compress(&pseudo, m);
    }
    return pseudo.right;
}

// The handler may assign to its argument, but only the local copy changes, so the tree's links and
// the caller's pointer stay as they are.
void callHandler(const TDo_Something& handler, anything_ptr node)
{
    if (handler) {
        anything_ptr var = node;
        handler(var);
    }
}

} // namespace

TGeneral_Tree::TGeneral_Tree(TCompare2FunctOfObject ACompfunctOfObject)
{
    if (ACompfunctOfObject)
        fCompareFunctOfObject = std::move(ACompfunctOfObject);
    else
        fCompareFunctOfObject = &TGeneral_Tree::CompareAllEqual;
    // Each lambda calls a virtual member through the captured this at call time, so a descendant's
    // overrides run once construction has finished. Because this is captured, a copy would call
    // back into the source object.
    fDoFoundMatchFunct = [this](anything_ptr& item) { Do_Found_Match(item); };
    fDoInOrderFunct = [this](anything_ptr& item) { Do_In_Order(item); };
    fDoAddedOneFunct = [this](anything_ptr& item) { Do_Added_One(item); };
    fDoDeletingFunct = [this](anything_ptr& item) { Do_Deleting(item); };
}

TGeneral_Tree::~TGeneral_Tree()
{
    DeleteAllNodes();
}

void TGeneral_Tree::ConvertTreeToUnicode() { }

void TGeneral_Tree::SetTreeUnicode(bool is_Unicode)
{
    // The test reads the old flag: a non-empty tree not yet in UTF-16 converts before the flag
    // takes its new value.
    if (!fTreeInUnicode && froot)
        ConvertTreeToUnicode();
    fTreeInUnicode = is_Unicode;
}

int TGeneral_Tree::ApproxCompare(void*, void*)
{
    return 0;
}

bool TGeneral_Tree::IsASeed(void*)
{
    return false;
}

void TGeneral_Tree::Do_Found_Match(anything_ptr&) { }
void TGeneral_Tree::Do_Added_One(anything_ptr&) { }
void TGeneral_Tree::Do_In_Order(anything_ptr&) { }
void TGeneral_Tree::Do_Deleting(anything_ptr&) { }
void TGeneral_Tree::Seed_Tree() { }
void TGeneral_Tree::Do_Nowt(anything_ptr&) { }

int TGeneral_Tree::CompareAllEqual(void*, void*)
{
    return 0;
}

void TGeneral_Tree::Clear()
{
    fTreeModified = true;
    DeleteAllNodes();
    // The built array and built_len are emptied together so that BuiltArray and its length agree.
    fBuiltPtrArray.clear();
    built_len = 0;
    counter = 0;
    froot = nullptr;
}

// Block sizes run 32, 64, 128, and so on up to 65536. Example: nodes 97 to 224 live in the third
// block. Blocks are separate arrays, so a node pointer stays valid while blocks_ grows. Nodes are
// never freed one at a time.
anything_ptr TGeneral_Tree::newNode()
{
    constexpr std::size_t kFirstBlock = 32;
    constexpr std::size_t kLargestBlock = 65536;
    if (blocks_.empty() || blockUsed_ == blockSize_) {
        blockSize_ = blocks_.empty() ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
        blocks_.emplace_back(new anything[blockSize_]);
        blockUsed_ = 0;
    }
    return &blocks_.back()[blockUsed_++];
}

void TGeneral_Tree::releaseNodes()
{
    // Dropping the blocks frees every node at once; the items behind this_ are not touched.
    // nearest_find and path_ point into those blocks, so they are reset too.
    blocks_.clear();
    blocks_.shrink_to_fit();
    blockUsed_ = 0;
    blockSize_ = 0;
    froot = nullptr;
    counter = 0;
    nearest_find = nullptr;
    pathValid_ = false;
    path_.clear();
}

anything_ptr TGeneral_Tree::addOneFrom(anything& new_one, bool fromNearest, bool& added)
{
    added = false;
    anything_ptr node = froot;
    // Resuming needs path_ to run from the root to nearest_find as a missed WhereIs left it.
    // nearest_find is popped because the loop pushes it again as its first node.
    if (fromNearest && pathValid_ && nearest_find && !path_.empty() && path_.back() == nearest_find) {
        node = nearest_find;
        path_.pop_back();
    } else {
        path_.clear();
    }
    // Any insertion may reshape the tree, so the stored path is spent whether or not this call
    // resumed.
    pathValid_ = false;

    anything_ptr parent = nullptr;
    int side = 0;
    while (node) {
        yieldToMessageLoop();
        const int c = fCompareFunctOfObject(new_one.this_, node->this_);
        // On an equal item the found-match handler runs on the stored node and nothing is
        // inserted; the call answers nil.
        if (c == 0) {
            callHandler(fDoFoundMatchFunct, node);
            return nullptr;
        }
        path_.push_back(node);
        parent = node;
        side = c;
        node = c < 0 ? node->left : node->right;
    }

    anything_ptr fresh = newNode();
    *fresh = new_one;
    callHandler(fDoAddedOneFunct, fresh);
    fresh->left = nullptr;
    fresh->right = nullptr;
    if (!parent)
        froot = fresh;
    else if (side < 0)
        parent->left = fresh;
    else
        parent->right = fresh;
    ++counter;
    fTreeModified = true;
    added = true;
    // path_ now holds the root down to the parent, so its size is the new node's depth. Example:
    // counter 7 and depth 5 gives 7.59 > 7, which triggers a rebuild.
    if (tooDeep(path_.size(), counter))
        rebalanceAfterInsert(fresh);
    return fresh;
}

int64_t TGeneral_Tree::subtreeSize(anything_ptr node)
{
    int64_t size = 0;
    // Reuses the member stack's capacity across calls. The count is O(subtree size), and a nil
    // node counts as 0.
    scratchStack_.clear();
    if (node)
        scratchStack_.push_back(node);
    while (!scratchStack_.empty()) {
        anything_ptr n = scratchStack_.back();
        scratchStack_.pop_back();
        ++size;
        if (n->left)
            scratchStack_.push_back(n->left);
        if (n->right)
            scratchStack_.push_back(n->right);
    }
    return size;
}

// The new node sits deeper than the tree's size allows: rebuild the lowest
// ancestor whose subtree is too high for its size (the root always is).
void TGeneral_Tree::rebalanceAfterInsert(anything_ptr fresh)
{
    anything_ptr child = fresh;
    int64_t childSize = 1;
    // Walks up from fresh's parent. The child's size is carried along and only the sibling is
    // counted, so parentSize = child + sibling + 1. distance is fresh's height below the parent.
    // The root (k == 0) is rebuilt when no lower ancestor qualifies.
    for (std::size_t k = path_.size(); k-- > 0;) {
        anything_ptr parent = path_[k];
        anything_ptr sibling = parent->left == child ? parent->right : parent->left;
        const int64_t parentSize = childSize + subtreeSize(sibling) + 1;
        const std::size_t distance = path_.size() - k;
        if (k == 0 || tooDeep(distance, parentSize)) {
            // The rebuild keeps the in-order sequence but changes the subtree's top node, so the
            // link above (or froot) must be repointed. One rebuild per insertion suffices.
            anything_ptr rebuilt = rebuildBalanced(parent, parentSize);
            if (k == 0) {
                froot = rebuilt;
            } else {
                anything_ptr above = path_[k - 1];
                if (above->left == parent)
                    above->left = rebuilt;
                else
                    above->right = rebuilt;
            }
            return;
        }
        child = parent;
        childSize = parentSize;
    }
}

bool TGeneral_Tree::Add_One(anything& new_one)
{
    bool added = false;
    addOneFrom(new_one, false, added);
    return added;
}

bool TGeneral_Tree::Add_One_To_Nearest(anything& new_one)
{
    bool added = false;
    addOneFrom(new_one, true, added);
    return added;
}

anything_ptr TGeneral_Tree::Add_OnePtr(anything& new_one)
{
    bool added = false;
    return addOneFrom(new_one, false, added);
}

anything_ptr TGeneral_Tree::WhereIs(anything& new_one)
{
    // The path is reset on every call. pathValid_ turns true only on a miss, so Add_One_To_Nearest
    // resumes only after one. On an empty tree nearest_find keeps its old value.
    pathValid_ = false;
    path_.clear();
    anything_ptr node = froot;
    if (!node)
        return nullptr;
    yieldToMessageLoop();
    while (node) {
        yieldToMessageLoop();
        nearest_find = node;
        path_.push_back(node);
        const int c = fCompareFunctOfObject(new_one.this_, node->this_);
        if (c == 0)
            return node;
        node = c < 0 ? node->left : node->right;
    }
    pathValid_ = true;
    return nullptr;
}

anything_ptr TGeneral_Tree::WhereIsApproxMatch(anything& new_one)
{
    anything_ptr node = froot;
    yieldToMessageLoop();
    while (node) {
        // Records no path and yields once per call. Because ApproxCompare returns 0 in the base,
        // the base answers the root.
        const int c = ApproxCompare(new_one.this_, node->this_);
        if (c == 0)
            return node;
        node = c < 0 ? node->left : node->right;
    }
    return nullptr;
}

void TGeneral_Tree::Traverse()
{
    // A copy, so that a handler that rebinds the property does not pull the
    // running handler from under the walk.
    const TDo_Something handler = fDoInOrderFunct;
    Traverse(handler);
}

void TGeneral_Tree::Traverse(const TDo_Something& DoInOrder)
{
    // TreeModified is cleared even for an empty tree, while going is reset only for a non-empty
    // one.
    fTreeModified = false;
    if (!froot)
        return;
    going = 0;
    std::vector<anything_ptr> stack;
    anything_ptr cur = froot;
    while (cur || !stack.empty()) {
        yieldToMessageLoop();
        while (cur) {
            stack.push_back(cur);
            cur = cur->left;
        }
        anything_ptr node = stack.back();
        stack.pop_back();
        cur = node->right;
        // going is raised before the handler, so the handler sees positions 1 through counter.
        ++going;
        callHandler(DoInOrder, node);
    }
}

void TGeneral_Tree::DeleteAllNodes()
{
    // Nodes are released even when a handler throws, so the tree never points at
    // released memory.
    struct Release {
        TGeneral_Tree* tree;
        ~Release() { tree->releaseNodes(); }
    } release { this };

    fReorderPtrArray.clear();
    if (!froot)
        return;
    going = counter;
    const TDo_Something handler = fDoDeletingFunct;
    std::vector<anything_ptr> stack;
    anything_ptr cur = froot;
    while (cur || !stack.empty()) {
        yieldToMessageLoop();
        while (cur) {
            stack.push_back(cur);
            cur = cur->left;
        }
        anything_ptr node = stack.back();
        stack.pop_back();
        cur = node->right;
        // Counts down, so the first node deleted sees counter - 1 and the last sees 0.
        --going;
        callHandler(handler, node);
    }
}

void TGeneral_Tree::CollectBuiltItem(anything_ptr& item)
{
    if (!item)
        return;
    if (fFilterItOut && fFilterItOut(item))
        return;
    if (IsASeed(item->this_))
        return;
    fBuiltPtrArray.push_back(item->this_);
    ++built_len;
}

// FilterOutCriterion is kept in fFilterItOut after the call. Each push raises built_len, so the
// resize leaves the size unchanged. Example: 10000 nodes with 100 kept gives capacity 10000 > 264,
// so the array is shrunk.
int64_t TGeneral_Tree::BuildPtrArray(TFilterItOut FilterOutCriterion, TDo_Something DoInOrderAfterwards)
{
    built_len = 0;
    fBuiltPtrArray.clear();
    fBuiltPtrArray.reserve(static_cast<std::size_t>(counter));
    fFilterItOut = std::move(FilterOutCriterion);
    // The collecting lambda is passed for this walk only; fDoInOrderFunct is not replaced.
    Traverse([this](anything_ptr& item) { CollectBuiltItem(item); });
    fBuiltPtrArray.resize(static_cast<std::size_t>(built_len));
    if (fBuiltPtrArray.capacity() > 2 * fBuiltPtrArray.size() + 64)
        fBuiltPtrArray.shrink_to_fit();
    if (DoInOrderAfterwards) {
        fDoInOrderFunct = std::move(DoInOrderAfterwards);
        TraverseArray(fBuiltPtrArray);
    }
    return built_len;
}

void TGeneral_Tree::QuickSortPointers(TTreeArrayOfPointer& arr, int64_t low, int64_t high)
{
    // Each pass partitions low..high into two disjoint ranges that are sorted
    // independently; the smaller one recurses and the larger one loops, which
    // gives the same result as sorting both by recursion with a call depth of
    // O(log n). The bounds on i and j are never reached with a consistent compare
    // and keep an inconsistent one inside the array.
    const TCompare2FunctOfObject& compare = fCompareFunctOfObject;
    while (low < high) {
        int64_t i = low;
        int64_t j = high;
        // Example: low 0 and high 9 take the pivot from index 4. The pivot value is copied because
        // swaps move elements.
        void* const pivot = arr[static_cast<std::size_t>(low + (high - low) / 2)];
        do {
            while (i < high && compare(arr[static_cast<std::size_t>(i)], pivot) < 0)
                ++i;
            while (j > low && compare(pivot, arr[static_cast<std::size_t>(j)]) < 0)
                --j;
            if (i <= j) {
                std::swap(arr[static_cast<std::size_t>(i)], arr[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - low < high - i) {
            if (low < j)
                QuickSortPointers(arr, low, j);
            low = i;
        } else {
            if (i < high)
                QuickSortPointers(arr, i, high);
            high = j;
        }
    }
}

void TGeneral_Tree::SortBuiltArray()
{
    if (fBuiltPtrArray.size() > 1)
        QuickSortPointers(fBuiltPtrArray, 0, static_cast<int64_t>(fBuiltPtrArray.size()) - 1);
}

void TGeneral_Tree::SortBuiltArray(TCompare2FunctOfObject NewCompare)
{
    // The new compare stays, so later insertions and searches use it against nodes arranged by the
    // old one.
    fCompareFunctOfObject = std::move(NewCompare);
    SortBuiltArray();
}

void TGeneral_Tree::TraverseArray(const TTreeArrayOfPointer& arr)
{
    going = 0;
    const TDo_Something handler = fDoInOrderFunct;
    for (void* element : arr) {
        ++going;
        if (!element)
            continue;
        // Each element gets a fresh scratch node, so any change the handler makes to it is lost.
        // going counts nil elements too.
        anything scratch { element, nullptr, nullptr };
        callHandler(handler, &scratch);
    }
}

void TGeneral_Tree::TraverseArray(Tarray_of_anything_ptr& arr)
{
    going = 0;
    const TDo_Something handler = fDoInOrderFunct;
    for (anything_ptr& element : arr) {
        ++going;
        if (!element)
            continue;
        if (handler)
            handler(element);
    }
}

void TGeneral_Tree::CollectReorderItem(anything_ptr& item)
{
    if (!item || !item->this_)
        return;
    // Traverse raises going before the handler, so going - 1 runs 0 to counter - 1, within the
    // array sized to counter. current.this_ ends holding the last item visited.
    fReorderPtrArray[static_cast<std::size_t>(going - 1)] = item->this_;
    current.this_ = item->this_;
}

void TGeneral_Tree::TraverseReordering(TCompare2FunctOfObject NewCompare, TDo_Something NewDoInOrder)
{
    // Nodes whose item is nil leave nullptr in their slot; the sort compares those slots and
    // TraverseArray skips them. Traverse makes no comparisons, so setting the compare first does
    // not affect the walk.
    fReorderPtrArray.assign(static_cast<std::size_t>(counter), nullptr);
    fCompareFunctOfObject = std::move(NewCompare);
    Traverse([this](anything_ptr& item) { CollectReorderItem(item); });
    if (fReorderPtrArray.size() > 1)
        QuickSortPointers(fReorderPtrArray, 0, static_cast<int64_t>(fReorderPtrArray.size()) - 1);
    fDoInOrderFunct = std::move(NewDoInOrder);
    TraverseArray(fReorderPtrArray);
}

void TGeneral_Tree::CopyFrom(
    TGeneral_Tree& Another, TDo_Something AnothersDoInOrder, bool ClearSelf, bool ClearAnother)
{
    if (ClearSelf)
        Clear();
    // AnothersDoInOrder stays Another's in-order handler after the copy. When ClearAnother is set,
    // Another's deleting handler then runs on each of its nodes.
    Another.SetDoInOrderFunction(std::move(AnothersDoInOrder));
    Another.Traverse();
    if (ClearAnother)
        Another.Clear();
}
