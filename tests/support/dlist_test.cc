/*
 * Exercises the intrusive doubly linked list, whose items carry their own next/prev links at the
 * front while the list record holds only first and last. Most tests build lists from a fixed array
 * of eight stack items. Tests that check freeing or copying use allocator blocks instead. Each
 * result is read through order(), which turns the chain into a digit string of item values and
 * checks every backward link against the forward walk. Searches take a byte offset into the item,
 * so the same functions can look at inline names, stored pointers or raw bytes.
 */
#include "support/dlist.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/no_leak_fixture.h"

namespace dlist_test {

// Laid out with next and prev first: the list functions write links into these two leading
// pointers, and order() reads them back as Item fields.
struct Item {
  Item* next;
  Item* prev;
  char name[24];
  int value;
  const char* label;
};
// Byte offset of the inline name array; the string searches compare the characters stored at this
// offset in each item, not a pointer found there.
constexpr int kNameOffset = offsetof(Item, name);

class DListTest : public NoLeakTest {
 protected:
  // Zero-initialised, so items start unlinked; SetUp gives each the name itemN and value N, which
  // order() prints as the digit N.
  Item items[8] = {};
  DList list = {nullptr, nullptr};

  void SetUp() override {
    NoLeakTest::SetUp();
    for (int i = 0; i < 8; i++) {
      snprintf(items[i].name, sizeof(items[i].name), "item%d", i);
      items[i].value = i;
    }
  }
  // Appends items[0] to items[n-1] in index order, so a fresh fill(5) reads back as 01234.
  void fill(int n) {
    for (int i = 0; i < n; i++) dlist_add_tail(&list, &items[i]);
  }
  // Order read forwards, checked against the backward links, first and last.
  std::string order() const {
    std::string fwd, bwd;
    const Item* last = nullptr;
    for (const Item* it = static_cast<Item*>(list.first); it; it = it->next) {
      // Every prev must point at the item visited just before it, so the first item's prev must be
      // null.
      EXPECT_EQ(it->prev, last);
      fwd += char('0' + it->value);
      last = it;
    }
    EXPECT_EQ(list.last, last);
    // The backward walk prepends each value, so a correct chain yields the same string in both
    // directions.
    for (const Item* it = static_cast<Item*>(list.last); it; it = it->prev) bwd.insert(bwd.begin(), char('0' + it->value));
    EXPECT_EQ(fwd, bwd);
    return fwd;
  }
};

// An empty list is accepted first; then, for one and for five allocator blocks, the in-use count
// must rise by exactly n and drop back after dlist_free_all, which also leaves first and last
// null.
TEST_F(DListTest, FreeAllReleasesEveryBlockAndEmptiesTheList) {
  dlist_free_all(&list);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  for (int n : {1, 5}) {
    const uint32_t before = mem_blocks_in_use();
    for (int i = 0; i < n; i++) dlist_add_tail(&list, mem_calloc(sizeof(Item), "test item"));
    EXPECT_EQ(mem_blocks_in_use(), before + uint32_t(n));
    dlist_free_all(&list);
    EXPECT_EQ(mem_blocks_in_use(), before);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
  }
}

TEST_F(DListTest, FindStringMatchesWholeInlineStringsAtTheOffset) {
  EXPECT_EQ(dlist_find_string(&list, "item1", kNameOffset), nullptr);  // empty list
  fill(4);
  // Gives items[1] and items[3] the same name so head-first and tail-first searches can be told
  // apart.
  strcpy(items[3].name, "item1");
  // A null search string matches nothing.
  EXPECT_EQ(dlist_find_string(&list, nullptr, kNameOffset), nullptr);
  EXPECT_EQ(dlist_find_string(&list, "item1", kNameOffset), &items[1]);  // first of two equal
  EXPECT_EQ(dlist_find_string_from_tail(&list, "item1", kNameOffset), &items[3]);
  EXPECT_EQ(dlist_find_string_index(&list, "item2", kNameOffset), 2);
  EXPECT_EQ(dlist_find_string(&list, "iXXX", kNameOffset), nullptr);   // first character only
  EXPECT_EQ(dlist_find_string(&list, "item", kNameOffset), nullptr);   // prefix only
  EXPECT_EQ(dlist_find_string_index(&list, "nope", kNameOffset), -1);
}

TEST_F(DListTest, PointerAndByteSearches) {
  fill(4);
  items[0].label = "a";
  items[1].label = "bb";
  items[2].label = "b";
  items[3].label = "b";
  char b_copy[] = "b";  // equal text at another address
  constexpr int kLabel = offsetof(Item, label);
  // The string-pointer searches follow the stored pointer and compare text, so b_copy matches
  // items[2] from the head and items[3] from the tail even though its address differs.
  EXPECT_EQ(dlist_find_string_pointer(&list, b_copy, kLabel), &items[2]);
  EXPECT_EQ(dlist_find_string_pointer_from_tail(&list, b_copy, kLabel), &items[3]);
  EXPECT_EQ(dlist_find_pointer(&list, items[2].label, kLabel), &items[2]);
  EXPECT_EQ(dlist_find_pointer_from_tail(&list, items[2].label, kLabel), &items[3]);
  int v = 2;
  // Compares sizeof(int) raw bytes at the value field; 2 sits only in items[2], and 9 is in no
  // item, so the tail search returns null.
  EXPECT_EQ(dlist_find_bytes(&list, &v, sizeof(v), offsetof(Item, value)), &items[2]);
  v = 9;
  EXPECT_EQ(dlist_find_bytes_from_tail(&list, &v, sizeof(v), offsetof(Item, value)), nullptr);
}

TEST_F(DListTest, InsertIntoEmptyListClearsStalePointers) {
  // A non-null address that is never dereferenced; both links are set to it so the checks show
  // that insertion into an empty list writes both links instead of keeping them.
  Item* garbage = reinterpret_cast<Item*>(uintptr_t(0xdeadbeef));
  // Runs once for insert-after and once for insert-before, both with a null reference item.
  for (bool after : {true, false}) {
    list = {nullptr, nullptr};
    items[0].next = items[0].prev = garbage;
    if (after) {
      dlist_insert_after(&list, nullptr, &items[0]);
    } else {
      dlist_insert_before(&list, nullptr, &items[0]);
    }
    EXPECT_EQ(items[0].next, nullptr);
    EXPECT_EQ(items[0].prev, nullptr);
    EXPECT_EQ(order(), "0");
  }
}

TEST_F(DListTest, InsertionAndRemoval) {
  fill(3);
  // Trace from 012: the head insert gives 4012, the tail insert 40125, 6 after 5 gives 401256, and
  // 7 before 4 gives 7401256.
  dlist_insert_after(&list, nullptr, &items[4]);  // null: head
  dlist_insert_before(&list, nullptr, &items[5]);  // null: tail
  dlist_insert_after(&list, &items[5], &items[6]);  // after last
  dlist_insert_before(&list, &items[4], &items[7]);  // before first
  EXPECT_EQ(order(), "7401256");
  // Adding a null link leaves the list as it was, which the 4025 check below relies on.
  dlist_add_head(&list, nullptr);
  dlist_remove(&list, &items[7]);
  dlist_remove(&list, &items[6]);
  dlist_remove(&list, &items[1]);
  EXPECT_EQ(order(), "4025");
  // items[1] was already removed, so it is not a member and nothing changes; items[2] is a member,
  // and removing it leaves 405.
  EXPECT_FALSE(dlist_remove_if_member(&list, &items[1]));
  EXPECT_FALSE(dlist_remove_if_member(&list, nullptr));
  EXPECT_TRUE(dlist_remove_if_member(&list, &items[2]));
  EXPECT_EQ(dlist_pop_head(&list), &items[4]);
  EXPECT_EQ(dlist_pop_tail(&list), &items[5]);
  EXPECT_EQ(order(), "0");
  // The sole link is swapped for items[3], which takes over both first and last.
  dlist_replace_link(&list, &items[0], &items[3]);
  EXPECT_EQ(order(), "3");
  EXPECT_EQ(dlist_pop_tail(&list), &items[3]);
  // Popping from an empty list gives null.
  EXPECT_EQ(dlist_pop_head(&list), nullptr);
  EXPECT_EQ(order(), "");
}

TEST_F(DListTest, SwapLinksNeighbouringOrNot) {
  struct Case {
    int a, b;
    const char* expect;
  };
  // The cases cover neighbours in both argument orders, the two ends, non-neighbours, and an item
  // swapped with itself, which must leave 01234.
  const Case cases[] = {{0, 1, "10234"}, {1, 0, "10234"}, {0, 4, "41230"}, {1, 3, "03214"},
                        {3, 4, "01243"}, {2, 2, "01234"}};
  for (const Case& c : cases) {
    // Each case starts from an empty record, since fill appends without clearing.
    list = {nullptr, nullptr};
    fill(5);
    dlist_swap_links(&list, &items[c.a], &items[c.b]);
    EXPECT_EQ(order(), c.expect) << c.a << "<->" << c.b;
  }
}

TEST_F(DListTest, SwapLinksBetweenTwoLists) {
  DList other = {nullptr, nullptr};
  dlist_add_tail(&list, &items[0]);
  dlist_add_tail(&list, &items[1]);
  dlist_add_tail(&other, &items[5]);
  dlist_add_tail(&other, &items[6]);
  // Each item takes the other's place in the other list: list becomes 0,5 and other becomes 1,6,
  // so items[1] is now other's first item with a null prev.
  dlist_swap_links_two_lists(&list, &other, &items[1], &items[5]);
  EXPECT_EQ(order(), "05");
  EXPECT_EQ(static_cast<Item*>(other.first), &items[1]);
  EXPECT_EQ(items[1].next, &items[6]);
  EXPECT_EQ(items[6].prev, &items[1]);
  EXPECT_EQ(items[1].prev, nullptr);
}

TEST_F(DListTest, MovesAndRotations) {
  struct Case {
    int from, to;
    bool moved;
    const char* expect;
  };
  // Moving index 0 to 2 removes item 0 from 01234 and reinserts it at index 2, giving 12034. Equal
  // indices and any index outside 0..4 return false and leave the order unchanged.
  const Case cases[] = {{0, 2, true, "12034"}, {4, 0, true, "40123"}, {1, 1, false, "01234"},
                        {-1, 2, false, "01234"}, {2, 5, false, "01234"}, {7, 1, false, "01234"}};
  for (const Case& c : cases) {
    list = {nullptr, nullptr};
    fill(5);
    EXPECT_EQ(dlist_move_index(&list, c.from, c.to), c.moved);
    EXPECT_EQ(order(), c.expect) << c.from << "->" << c.to;
  }
  list = {nullptr, nullptr};
  fill(5);
  EXPECT_FALSE(dlist_move_by_steps(&list, &items[2], 0));
  // Three steps forward from index 2 would land at index 5, past the end, so nothing moves; minus
  // two lands at index 0.
  EXPECT_FALSE(dlist_move_by_steps(&list, &items[2], 3));
  EXPECT_TRUE(dlist_move_by_steps(&list, &items[2], -2));
  EXPECT_EQ(order(), "20134");
  // Rotation keeps the cyclic order: from 20134, making 3 first gives 34201, and then making 3
  // last gives 42013.
  dlist_rotate_first(&list, &items[3]);
  EXPECT_EQ(order(), "34201");
  dlist_rotate_last(&list, &items[3]);
  EXPECT_EQ(order(), "42013");
  dlist_reverse(&list);
  EXPECT_EQ(order(), "31024");
}

TEST_F(DListTest, AppendPrependAndDuplicate) {
  DList other = {nullptr, nullptr};
  dlist_append_list(&list, &other);  // empty source: nothing
  EXPECT_EQ(order(), "");
  dlist_add_tail(&other, &items[1]);
  // Appending moves every link and leaves the source record empty, ready for the next adds.
  dlist_append_list(&list, &other);
  EXPECT_EQ(other.first, nullptr);
  dlist_add_tail(&other, &items[2]);
  dlist_add_tail(&other, &items[3]);
  dlist_append_list(&list, &other);
  dlist_add_tail(&other, &items[0]);
  // Prepending items[0] onto 123 gives 0123, and the source is again left empty.
  dlist_prepend_list(&list, &other);
  EXPECT_EQ(order(), "0123");
  EXPECT_EQ(other.last, nullptr);


  // Duplication copies allocator blocks (the host's lists hold such blocks).
  DList source = {nullptr, nullptr};
  for (int i = 0; i < 4; i++) {
    Item* block = static_cast<Item*>(mem_calloc(sizeof(Item), "test item"));
    *block = items[i];
    dlist_add_tail(&source, block);
  }
  DList copy = {&items[7], &items[7]};  // replaced, not freed
  dlist_duplicate(&copy, &source);
  ASSERT_EQ(dlist_count(&copy), 4);
  const Item* c = static_cast<Item*>(copy.first);
  const Item* s = static_cast<Item*>(source.first);
  // Each copy must be a new block, in the same order and with the same name as its source.
  for (int i = 0; i < 4; i++, c = c->next, s = s->next) {
    EXPECT_NE(c, s);
    EXPECT_STREQ(c->name, items[i].name);
  }
  dlist_free_all(&copy);
  dlist_free_all(&source);
}

TEST_F(DListTest, SortIsStable) {
  // Sort by value / 2: pairs compare equal and must keep their order.
  const int values[] = {5, 3, 1, 4, 0, 2, 7, 6};
  // The keys value/2 for items 0..7 are 2,1,0,2,0,1,3,3, so the stable result lists values 1,0
  // then 3,2 then 5,4 then 7,6, keeping insertion order inside each pair.
  for (int i = 0; i < 8; i++) items[i].value = values[i];
  fill(8);
  dlist_sort(&list, [](const void* a, const void* b) {
    return static_cast<const Item*>(a)->value / 2 - static_cast<const Item*>(b)->value / 2;
  });
  EXPECT_EQ(order(), "10325476");
  int calls = 0;
  // The data pointer reaches the comparator unchanged, so counting calls through it shows the
  // comparator was used for this descending sort.
  dlist_sort_with_data(&list, [](void* data, const void* a, const void* b) {
    ++*static_cast<int*>(data);
    return static_cast<const Item*>(b)->value - static_cast<const Item*>(a)->value;
  }, &calls);
  EXPECT_EQ(order(), "76543210");
  EXPECT_GT(calls, 0);
  // Fewer than two links: left alone.
  DList one = {nullptr, nullptr};
  dlist_add_tail(&one, &items[0]);
  dlist_sort(&one, [](const void*, const void*) { return 1; });
  EXPECT_EQ(one.first, &items[0]);
}

TEST_F(DListTest, CountsAndPositions) {
  fill(5);
  EXPECT_EQ(dlist_count(&list), 5);
  // The count stops at the limit: 3 of 5 for a limit of 3, 0 for a zero limit, and the full 5 when
  // the limit exceeds the length.
  EXPECT_EQ(dlist_count_at_most(&list, 3), 3);
  EXPECT_EQ(dlist_count_at_most(&list, 0), 0);
  EXPECT_EQ(dlist_count_at_most(&list, 9), 5);
  EXPECT_EQ(dlist_find_link(&list, 0), &items[0]);
  EXPECT_EQ(dlist_find_link(&list, 4), &items[4]);
  // Indexes outside 0..4 give null; counted from the tail, index 1 is the second-to-last item.
  EXPECT_EQ(dlist_find_link(&list, 5), nullptr);
  EXPECT_EQ(dlist_find_link(&list, -1), nullptr);
  EXPECT_EQ(dlist_find_link_from_tail(&list, 1), &items[3]);
  EXPECT_EQ(dlist_find_index(&list, &items[3]), 3);
  EXPECT_EQ(dlist_find_index(&list, &items[6]), -1);
  EXPECT_EQ(dlist_find_index(&list, nullptr), -1);
}

TEST_F(DListTest, GenericNodeAndRemoveAndFree) {
  // A null data pointer yields no node.
  EXPECT_EQ(BLI_genericNodeN(nullptr), nullptr);
  int payload = 3;
  DListDataLink* node = BLI_genericNodeN(&payload);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->data, &payload);
  // The node is a single allocator block exactly the size of DListDataLink.
  EXPECT_EQ(mem_block_len(node), sizeof(DListDataLink));
  dlist_add_tail(&list, node);
  // Unlinks the node and frees its block, which empties the list.
  dlist_remove_and_free(&list, node);
  EXPECT_EQ(list.first, nullptr);
  {
    // While allocations fail, node creation returns null.
    FailingAllocations fail;
    EXPECT_EQ(BLI_genericNodeN(&payload), nullptr);
  }
}

}  // namespace
