#pragma once
// Reference for the tree tests: the plain unbalanced binary search tree, written
// step by step as the tree's insertion, search and walk are meant to behave, and
// the plain recursive quicksort of item pointers. TGeneral_Tree must give the same
// handler calls, the same in-order sequence and the same sorted arrays.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kv::test {

struct LiteralNode {
    void* item = nullptr;
    LiteralNode* left = nullptr;
    LiteralNode* right = nullptr;
};

class LiteralTree {
public:
    using Compare = std::function<int(void*, void*)>;
    using Handler = std::function<void(LiteralNode*)>;

    explicit LiteralTree(Compare c)
        : compare(std::move(c))
    {
    }

    Compare compare;
    Handler foundMatch;
    Handler addedOne;
    LiteralNode* root = nullptr;
    LiteralNode* nearest = nullptr;
    int64_t counter = 0;

    bool addOne(void* item) { return addFrom(root, item); }
    // Goes on from the node where the last search stopped.
    bool addOneToNearest(void* item) { return addFrom(root ? nearest : nullptr, item); }

    LiteralNode* whereIs(void* item)
    {
        LiteralNode* node = root;
        while (node) {
            nearest = node;
            const int c = compare(item, node->item);
            if (c == 0)
                return node;
            node = c < 0 ? node->left : node->right;
        }
        return nullptr;
    }

    // In-order items with an explicit stack and no depth limit.
    std::vector<void*> inOrder() const
    {
        std::vector<void*> out;
        std::vector<LiteralNode*> stack;
        LiteralNode* cur = root;
        while (cur || !stack.empty()) {
            while (cur) {
                stack.push_back(cur);
                cur = cur->left;
            }
            LiteralNode* node = stack.back();
            stack.pop_back();
            cur = node->right;
            out.push_back(node->item);
        }
        return out;
    }

private:
    bool addFrom(LiteralNode* start, void* item)
    {
        LiteralNode* node = start;
        LiteralNode* last = nullptr;
        while (node) {
            last = node;
            const int c = compare(item, node->item);
            if (c == 0) {
                if (foundMatch)
                    foundMatch(node);
                return false;
            }
            node = c < 0 ? node->left : node->right;
        }
        nodes_.push_back(std::make_unique<LiteralNode>());
        LiteralNode* fresh = nodes_.back().get();
        fresh->item = item;
        if (addedOne)
            addedOne(fresh);
        if (!root)
            root = fresh;
        else if (compare(item, last->item) < 0)
            last->left = fresh;
        else
            last->right = fresh;
        ++counter;
        return true;
    }

    std::vector<std::unique_ptr<LiteralNode>> nodes_;
};

// Quicksort over low..high: middle pivot, i up while element < pivot, j down while
// pivot < element, swap when i <= j; then low..j and i..high.
inline void literalQuickSort(
    std::vector<void*>& a, int64_t low, int64_t high, const std::function<int(void*, void*)>& compare)
{
    int64_t i = low;
    int64_t j = high;
    void* pivot = a[static_cast<size_t>((low + high) / 2)];
    do {
        while (compare(a[static_cast<size_t>(i)], pivot) < 0)
            ++i;
        while (compare(pivot, a[static_cast<size_t>(j)]) < 0)
            --j;
        if (i <= j) {
            std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (low < j)
        literalQuickSort(a, low, j, compare);
    if (i < high)
        literalQuickSort(a, i, high, compare);
}

} // namespace kv::test
