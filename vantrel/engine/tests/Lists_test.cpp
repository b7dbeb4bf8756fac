/*
 * Checks that the object list frees an item it deletes, replaces or clears but not one it
 * extracts, and that the integer list finds and replaces values by index. Both must answer a bad
 * index with EListError.
 */
#include "vantrel/engine/base/IntegerList.h"
#include "vantrel/engine/base/ObjectList.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Records which items were freed.
struct Item {
    // Freed is a reference, so each test declares its set before the list, whose destructor still
    // writes to it.
    Item(int id, std::set<int>& freed) : Id(id), Freed(freed) {}
    ~Item() { Freed.insert(Id); }
    int Id;
    std::set<int>& Freed;
};

TEST(ObjectListTest, DeleteFreesThatItemAndKeepsOrder) {
    std::set<int> freed;
    TObjectList<Item> list;
    for (int i = 0; i < 5; ++i) list.Add(new Item(i, freed));
    list.Delete(2);
    EXPECT_EQ(freed, std::set<int>{2});
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0]->Id, 0);
    EXPECT_EQ(list[1]->Id, 1);
    EXPECT_EQ(list[2]->Id, 3);
    EXPECT_EQ(list[3]->Id, 4);
}

TEST(ObjectListTest, ClearAndDestroyFreeEveryItemAndSkipEmptySlots) {
    std::set<int> freed;
    {
        TObjectList<Item> list;
        list.Add(new Item(1, freed));
        list.Add(nullptr);
        list.Add(new Item(2, freed));
        list.Clear();
        EXPECT_EQ(freed, (std::set<int>{1, 2}));
        EXPECT_EQ(list.Count(), 0);
        // Left in the list so that the destructor, at the end of this block, has an item to free.
        list.Add(new Item(3, freed));
    }
    EXPECT_EQ(freed, (std::set<int>{1, 2, 3}));
}

TEST(ObjectListTest, PutFreesReplacedItemExtractHandsOwnershipBack) {
    std::set<int> freed;
    TObjectList<Item> list;
    list.Add(new Item(1, freed));
    list.Add(new Item(2, freed));
    list.Put(0, new Item(3, freed));
    EXPECT_EQ(freed, std::set<int>{1});
    // Ownership passes to the unique_ptr, so item 2 must not be in the freed set while taken holds
    // it.
    std::unique_ptr<Item> taken(list.Extract(list[1]));
    EXPECT_EQ(taken->Id, 2);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(freed, std::set<int>{1});
}

TEST(ObjectListTest, IndexOutOfRangeThrowsListError) {
    std::set<int> freed;
    TObjectList<Item> list;
    list.Add(new Item(1, freed));
    EXPECT_THROW(list.Get(1), EListError);
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_THROW(list.Delete(5), EListError);
    EXPECT_THROW(list.Put(1, new Item(9, freed)), EListError);
    EXPECT_TRUE(freed.count(9));  // the rejected item is not leaked
}

TEST(IntegerListTest, AddGetPutIndexOf) {
    TIntegerList list;
    EXPECT_EQ(list.Add(7), 0);
    // The lowest 32-bit int, written as a subtraction because 2147483648 does not fit an int
    // literal.
    EXPECT_EQ(list.Add(-2147483647 - 1), 1);
    EXPECT_EQ(list.Add(7), 2);
    EXPECT_EQ(list.Get(1), -2147483647 - 1);
    EXPECT_EQ(list.IndexOf(7), 0);
    EXPECT_EQ(list.IndexOf(8), -1);
    // With the 7 at index 0 replaced, the search must go on to the duplicate at index 2.
    list.Put(0, 8);
    EXPECT_EQ(list.IndexOf(7), 2);
    EXPECT_THROW(list.Get(3), EListError);
    EXPECT_THROW(list.Put(-1, 0), EListError);
}

}  // namespace
