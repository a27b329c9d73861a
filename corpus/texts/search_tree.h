#pragma once
// Unit: General_Trees (the binary search tree)
// The one tree class of the corpus engine: a binary search tree of untyped item
// pointers, ordered by a compare handler and driven by handlers that a descendant
// overrides (found match, added one, in order, deleting). Every counting structure
// (word lists, indexes, clusters, collocates, patterns, n-grams) derives from it:
// it inserts an item for every occurrence, raises the count of the stored item in
// its found-match handler and reads the result out with an in-order walk.
//
// The tree owns its nodes and their order; the descendant owns the items. Behind
// the operations stands a scapegoat tree: the nodes are the plain three-pointer
// records below (no balance data), kept in a pool, and a subtree that grows too
// deep is rebuilt in place. The items, their in-order sequence and the handler
// calls are those of a plain unbalanced tree fed in the same order; only the shape
// differs, so input that arrives sorted costs O(log n) per item and no walk has a
// depth limit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Compare handler of items a and b: negative when a sorts before b, 0 when both are
// the same item, positive when a sorts after b. Only the sign counts.
using TCompare2FunctOfObject = std::function<int(void* a, void* b)>;
// A parameterless handler of an object.
using TProcedureOfObject = std::function<void()>;

struct anything;
using anything_ptr = anything*;

// A node of the tree: the item (never looked into by the tree) and the children.
// `this_` stands for the item field (the plain name is a C++ keyword).
struct anything {
    void* this_ = nullptr;
    anything_ptr left = nullptr;
    anything_ptr right = nullptr;
};

// A handler gets a variable holding the node pointer: it reaches the item through
// the node's this_ and may replace it.
using TDo_Something = std::function<void(anything_ptr& item)>;
// True leaves the item out of the built array.
using TFilterItOut = std::function<bool(anything_ptr& item)>;
using TTreeArrayOfPointer = std::vector<void*>;
using Tarray_of_anything_ptr = std::vector<anything_ptr>;

class TGeneral_Tree {
public:
    // Without a compare handler every item compares equal (CompareAllEqual); a
    // descendant then sets its own before the first insertion. The four handlers
    // are bound to this tree's own Do_Found_Match, Do_Added_One, Do_In_Order and
    // Do_Deleting, so overrides take effect without touching the properties.
    explicit TGeneral_Tree(TCompare2FunctOfObject ACompfunctOfObject = nullptr);
    // Releases every node through DeleteAllNodes. C++ calls no override from a base
    // destructor: a descendant that releases items in Do_Deleting, or binds a
    // deleting handler of its own, calls Clear() in its own destructor.
    virtual ~TGeneral_Tree();
    TGeneral_Tree(const TGeneral_Tree&) = delete;
    TGeneral_Tree& operator=(const TGeneral_Tree&) = delete;

    // Converts the items to UTF-16 once (a descendant tests and sets
    // already_converted_to_Unicode); the base does nothing.
    virtual void ConvertTreeToUnicode();
    // Write accessor of TreeInUnicode: a tree that is not yet in UTF-16 and holds
    // a node converts its items first, whatever the new value.
    virtual void SetTreeUnicode(bool is_Unicode);
    // The compare of WhereIsApproxMatch; 0 in the base.
    virtual int ApproxCompare(void* a, void* b);
    // True marks an item planted by Seed_Tree; such items never reach BuiltArray.
    virtual bool IsASeed(void* a);
    virtual void Do_Found_Match(anything_ptr& item);
    virtual void Do_Added_One(anything_ptr& item);
    virtual void Do_In_Order(anything_ptr& item);
    virtual void Do_Deleting(anything_ptr& item);
    // Plants pivot items before the real ones; the base plants nothing.
    virtual void Seed_Tree();

    // Sets TreeModified, releases every node (the deleting handler sees each),
    // empties the built array, counter 0, Root nil. Handlers, compare handler and
    // TreeInUnicode stay.
    void Clear();
    // Inserts the item of new_one. True when a node was added; False when an equal
    // item was found (the found-match handler ran on it; the caller keeps its item).
    bool Add_One(anything& new_one);
    // Add_One continuing from where the last WhereIs stopped; meant right after a
    // WhereIs for the same item that returned nil. When an insertion or Clear came
    // in between it starts from the root, with the same result.
    bool Add_One_To_Nearest(anything& new_one);
    // Add_One answering the new node, or nil when an equal item was found.
    anything_ptr Add_OnePtr(anything& new_one);
    // The node whose item compares equal to new_one's, or nil; records the last
    // node visited in nearest_find.
    anything_ptr WhereIs(anything& new_one);
    // The same search by ApproxCompare; nearest_find is left alone.
    anything_ptr WhereIsApproxMatch(anything& new_one);
    // In-order walk calling DoInOrder (for this walk only) or DoInOrderFunction;
    // clears TreeModified; going counts the nodes visited.
    void Traverse(const TDo_Something& DoInOrder);
    void Traverse();
    // Gathers the items in order into BuiltArray, leaving out seeds and items the
    // filter rejects; FilterOutCriterion becomes FilteredOut. When
    // DoInOrderAfterwards is set it becomes DoInOrderFunction and runs over the
    // array. Answers the number gathered.
    int64_t BuildPtrArray(
        TFilterItOut FilterOutCriterion = nullptr, TDo_Something DoInOrderAfterwards = nullptr);
    // Sorts BuiltArray by the compare handler (the second form makes NewCompare the
    // compare handler first), with the tree's own quicksort so ties come out the
    // same every time.
    void SortBuiltArray();
    void SortBuiltArray(TCompare2FunctOfObject NewCompare);
    // Calls DoInOrderFunction for each non-nil element: an item pointer arrives in
    // a scratch node with nil links, a node pointer as the array element itself.
    void TraverseArray(const TTreeArrayOfPointer& arr);
    void TraverseArray(Tarray_of_anything_ptr& arr);
    // Visits all items in the order of NewCompare, which stays the compare handler,
    // as NewDoInOrder stays the in-order handler.
    void TraverseReordering(TCompare2FunctOfObject NewCompare, TDo_Something NewDoInOrder);
    // Clears this tree when ClearSelf, makes AnothersDoInOrder (a handler that adds
    // what it is given to this tree) Another's in-order handler, walks Another,
    // then clears it when ClearAnother.
    void CopyFrom(TGeneral_Tree& Another, TDo_Something AnothersDoInOrder, bool ClearSelf, bool ClearAnother);
    // A handler that does nothing, for callers that must pass one.
    void Do_Nowt(anything_ptr& item);
    // In-order walk calling the deleting handler on each node, then releases all
    // nodes; going counts down from counter. Leaves the tree empty.
    void DeleteAllNodes();
    // The compare of a tree created without one: every pair is the same item.
    static int CompareAllEqual(void* a, void* b);

    // Properties.
    const TTreeArrayOfPointer& BuiltArray() const { return fBuiltPtrArray; }
    bool TreeInUnicode() const { return fTreeInUnicode; }
    bool TreeModified() const { return fTreeModified; }
    void SetTreeModified(bool value) { fTreeModified = value; }
    const TFilterItOut& FilteredOut() const { return fFilterItOut; }
    void SetFilteredOut(TFilterItOut value) { fFilterItOut = std::move(value); }
    const TDo_Something& DoFoundMatchFunction() const { return fDoFoundMatchFunct; }
    void SetDoFoundMatchFunction(TDo_Something value) { fDoFoundMatchFunct = std::move(value); }
    const TDo_Something& DoInOrderFunction() const { return fDoInOrderFunct; }
    void SetDoInOrderFunction(TDo_Something value) { fDoInOrderFunct = std::move(value); }
    const TDo_Something& DoAddedOneFunction() const { return fDoAddedOneFunct; }
    void SetDoAddedOneFunction(TDo_Something value) { fDoAddedOneFunct = std::move(value); }
    const TDo_Something& DoDeletingFunction() const { return fDoDeletingFunct; }
    void SetDoDeletingFunction(TDo_Something value) { fDoDeletingFunct = std::move(value); }
    const TCompare2FunctOfObject& CompareFunctionOfObject() const { return fCompareFunctOfObject; }
    void SetCompareFunctionOfObject(TCompare2FunctOfObject value)
    {
        fCompareFunctOfObject = std::move(value);
    }
    anything_ptr Root() const { return froot; }

protected:
    TTreeArrayOfPointer fBuiltPtrArray;
    TTreeArrayOfPointer fReorderPtrArray;
    bool fTreeInUnicode = false;

public:
    int64_t built_len = 0;

protected:
    bool fTreeModified = false;
    TFilterItOut fFilterItOut;
    TDo_Something fDoFoundMatchFunct;
    TDo_Something fDoInOrderFunct;
    TDo_Something fDoAddedOneFunct;
    TDo_Something fDoDeletingFunct;
    TCompare2FunctOfObject fCompareFunctOfObject;
    anything_ptr froot = nullptr;

public:
    // Once-only guard of a descendant's conversion to UTF-16.
    bool already_converted_to_Unicode = false;
    // Seed procedure a descendant chooses by text width; the base never calls it.
    TProcedureOfObject general_seedfunct;
    // Last node visited by WhereIs.
    anything_ptr nearest_find = nullptr;
    // Number of nodes.
    int64_t counter = 0;
    // Position of the running walk; progress is going * 100 / counter.
    int64_t going = 0;
    // Scratch node: a descendant puts its item into current.this_ and passes it to
    // Add_One.
    anything current {};

protected:
    // In-order handler of BuildPtrArray's walk.
    void CollectBuiltItem(anything_ptr& item);
    // In-order handler of TraverseReordering's walk.
    void CollectReorderItem(anything_ptr& item);
    // Quicksort of arr[low..high] by the compare handler: middle pivot, i up while
    // element < pivot, j down while pivot < element, swap when i <= j.
    void QuickSortPointers(TTreeArrayOfPointer& arr, int64_t low, int64_t high);

private:
    anything_ptr addOneFrom(anything& new_one, bool fromNearest, bool& added);
    void rebalanceAfterInsert(anything_ptr fresh);
    int64_t subtreeSize(anything_ptr node);
    anything_ptr newNode();
    void releaseNodes();

    // Node pool: blocks that grow geometrically, released all at once.
    std::vector<std::unique_ptr<anything[]>> blocks_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    // Nodes from the root down to nearest_find, kept by a WhereIs that found
    // nothing so that Add_One_To_Nearest can go on from there.
    std::vector<anything_ptr> path_;
    bool pathValid_ = false;
    std::vector<anything_ptr> scratchStack_;
};
