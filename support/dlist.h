// Intrusive doubly linked lists in the host's list layout: the host owns many of
// the lists these functions walk and free, so header and link layouts are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// List header: first and last link, both null for an empty list.
struct DList {
  void* first;
  void* last;
};

// The first two fields of every listed record.
struct DListLink {
  DListLink* next;
  DListLink* prev;
};

// Generic link carrying a pointer ("BLI_genericNodeN").
struct DListDataLink {
  DListDataLink* next;
  DListDataLink* prev;
  void* data;
};

static_assert(sizeof(DList) == 16 && offsetof(DList, last) == 8, "host list header layout");
static_assert(sizeof(DListLink) == 16 && offsetof(DListLink, prev) == 8, "host link layout");
static_assert(sizeof(DListDataLink) == 24 && offsetof(DListDataLink, data) == 16, "data link layout");

typedef int (*DListCompareFn)(const void* a, const void* b);
typedef int (*DListCompareDataFn)(void* data, const void* a, const void* b);

// Frees every link with `mem_free` and empties the list.
void dlist_free_all(DList* list);
// Same, but each link goes back to the system allocator's `free`.
void dlist_free_all_system(DList* list);

// First link whose inline NUL-terminated string at `offset` equals `str`;
// null for a null string, an empty list or no match.
void* dlist_find_string(const DList* list, const char* str, int offset);
void* dlist_find_string_from_tail(const DList* list, const char* str, int offset);
int dlist_find_string_index(const DList* list, const char* str, int offset);
// As above for a `char*` stored at `offset`.
void* dlist_find_string_pointer(const DList* list, const char* str, int offset);
void* dlist_find_string_pointer_from_tail(const DList* list, const char* str, int offset);
// Link whose pointer field at `offset` equals `ptr`.
void* dlist_find_pointer(const DList* list, const void* ptr, int offset);
void* dlist_find_pointer_from_tail(const DList* list, const void* ptr, int offset);
// Link whose `len` bytes at `offset` equal `bytes`.
void* dlist_find_bytes(const DList* list, const void* bytes, size_t len, int offset);
void* dlist_find_bytes_from_tail(const DList* list, const void* bytes, size_t len, int offset);

// Null links are ignored by the insertion and removal operations.
void dlist_add_head(DList* list, void* link);
void dlist_add_tail(DList* list, void* link);
// A null `existing` inserts at the head (after) or at the tail (before).
void dlist_insert_after(DList* list, void* existing, void* link);
void dlist_insert_before(DList* list, void* existing, void* link);
void dlist_replace_link(DList* list, void* old_link, void* new_link);
// Removal leaves the removed link's own pointers as they were.
void dlist_remove(DList* list, void* link);
bool dlist_remove_if_member(DList* list, void* link);
void dlist_remove_and_free(DList* list, void* link);
void* dlist_pop_head(DList* list);
void* dlist_pop_tail(DList* list);
// Moves every link of `src` behind (before) those of `dst`; `src` ends empty.
void dlist_append_list(DList* dst, DList* src);
void dlist_prepend_list(DList* dst, DList* src);
void dlist_swap_links(DList* list, void* a, void* b);
void dlist_swap_links_two_lists(DList* list_a, DList* list_b, void* a, void* b);
// Positive steps move towards the tail; false when nothing moved.
bool dlist_move_by_steps(DList* list, void* link, int steps);
bool dlist_move_index(DList* list, int from, int to);
void dlist_rotate_first(DList* list, void* link);
void dlist_rotate_last(DList* list, void* link);
void dlist_reverse(DList* list);
// `dst` is emptied (not freed) and receives `mem_duplicate` copies of `src`'s links.
void dlist_duplicate(DList* dst, const DList* src);
// Stable merge sort; a positive comparison puts `a` after `b`.
void dlist_sort(DList* list, DListCompareFn cmp);
void dlist_sort_with_data(DList* list, DListCompareDataFn cmp, void* data);

int dlist_count(const DList* list);
int dlist_count_at_most(const DList* list, int limit);
void* dlist_find_link(const DList* list, int position);
void* dlist_find_link_from_tail(const DList* list, int position);
int dlist_find_index(const DList* list, const void* link);

// New zeroed data link holding `data`; null for null data or a failed allocation.
DListDataLink* BLI_genericNodeN(void* data);

}  // extern "C"
