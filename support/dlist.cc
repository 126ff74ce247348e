/*
 * Implements an intrusive doubly linked list: each element begins with a DListLink holding next
 * and prev, and the DList holds first and last. Searches match a string, string pointer, pointer
 * or byte field found at a caller-given byte offset inside each element, walking from the head or
 * the tail. Insertion, removal, swapping, moving and rotation keep first, last and both link
 * directions consistent, while dlist_sort merges along next only and then rebuilds prev. Elements
 * are freed with mem_free, except in dlist_free_all_system, which uses free, so the caller must
 * match the allocator the elements came from.
 */
#include "support/dlist.h"

#include <cstdlib>
#include <cstring>

#include "support/mem.h"

namespace {

inline DListLink* as_link(void* p) { return static_cast<DListLink*>(p); }
// offset is in bytes from the start of the element, that is from its DListLink.
inline const char* field_at(const void* link, int offset) {
  return static_cast<const char*>(link) + offset;
}

// Cheap first-character test before the full comparison: most names differ early.
inline bool string_equal(const char* stored, const char* str) {
  return stored[0] == str[0] && strcmp(stored, str) == 0;
}

template <class Match>
void* find_forward(const DList* list, Match match) {
  // Returns the first element from the head for which match holds, or null.
  for (DListLink* l = as_link(list->first); l; l = l->next) {
    if (match(l)) return l;
  }
  return nullptr;
}

template <class Match>
void* find_backward(const DList* list, Match match) {
  // Same search from the tail, so with duplicates the last matching element is found.
  for (DListLink* l = as_link(list->last); l; l = l->prev) {
    if (match(l)) return l;
  }
  return nullptr;
}

// Stable merge of two next-linked runs: the earlier run wins unless it compares after.
template <class Cmp>
DListLink* merge_runs(DListLink* a, DListLink* b, Cmp& cmp) {
  // Dummy head so that the first appended link needs no special case; only its next is used.
  DListLink head{nullptr, nullptr};
  DListLink* tail = &head;
  while (a && b) {
    // Only a strictly positive compare takes from b, so equal elements keep the order they had in
    // a, the earlier run.
    if (cmp(a, b) > 0) {
      tail->next = b;
      b = b->next;
    } else {
      tail->next = a;
      a = a->next;
    }
    tail = tail->next;
  }
  // The remaining run is already sorted and is appended whole.
  tail->next = a ? a : b;
  return head.next;
}

template <class Cmp>
void sort_list(DList* list, Cmp cmp) {
  DListLink* l = as_link(list->first);
  if (!l || !l->next) return;
  // Bin i holds a sorted run of 2^i links; lower bins hold later links.
  constexpr int kBins = 59;
  // Example with links 1, 2, 3: 1 goes to bins[0]; 2 merges with it into bins[1] = (1, 2); 3 lands
  // in bins[0]. 59 bins cover 2^58 links, and the top bin absorbs anything beyond.
  DListLink* bins[kBins] = {};
  while (l) {
    DListLink* carry = l;
    l = l->next;
    // Each link becomes a one-link run; merges follow next only.
    carry->next = nullptr;
    int i = 0;
    for (; i < kBins - 1 && bins[i]; i++) {
      carry = merge_runs(bins[i], carry, cmp);
      bins[i] = nullptr;
    }
    // Reached at the top bin or at an empty bin; at the top bin the runs merge in place instead of
    // carrying further.
    if (bins[i]) carry = merge_runs(bins[i], carry, cmp);
    bins[i] = carry;
  }
  DListLink* result = nullptr;
  for (int i = 0; i < kBins; i++) {
    // Higher bins hold earlier links, so passing the bin first keeps the sort stable.
    if (bins[i]) result = merge_runs(bins[i], result, cmp);
  }
  // Merging left prev pointers stale; they are rebuilt in one pass, which also finds the new last.
  DListLink* prev = nullptr;
  list->first = result;
  for (DListLink* it = result; it; it = it->next) {
    it->prev = prev;
    prev = it;
  }
  list->last = prev;
}

}  // namespace

extern "C" {

// Each element is released with mem_free and the list is left empty.
void dlist_free_all(DList* list) {
  DListLink* l = as_link(list->first);
  while (l) {
    DListLink* next = l->next;
    mem_free(l);
    l = next;
  }
  list->last = nullptr;
  list->first = nullptr;
}

// As dlist_free_all, but for elements from the C allocator, released with free.
void dlist_free_all_system(DList* list) {
  DListLink* l = as_link(list->first);
  while (l) {
    DListLink* next = l->next;
    free(l);
    l = next;
  }
  list->last = nullptr;
  list->first = nullptr;
}

void* dlist_find_string(const DList* list, const char* str, int offset) {
  // A null string matches nothing.
  if (!str) return nullptr;
  return find_forward(list, [&](DListLink* l) { return string_equal(field_at(l, offset), str); });
}

void* dlist_find_string_from_tail(const DList* list, const char* str, int offset) {
  return find_backward(list, [&](DListLink* l) { return string_equal(field_at(l, offset), str); });
}

int dlist_find_string_index(const DList* list, const char* str, int offset) {
  int i = 0;
  // Index counted from the head; -1 when no element matches.
  for (DListLink* l = as_link(list->first); l; l = l->next, i++) {
    if (string_equal(field_at(l, offset), str)) return i;
  }
  return -1;
}

void* dlist_find_string_pointer(const DList* list, const char* str, int offset) {
  return find_forward(list, [&](DListLink* l) {
    const char* stored;
    // The field holds a string pointer; it is read with memcpy because offset need not be
    // pointer-aligned.
    memcpy(&stored, field_at(l, offset), sizeof(stored));
    return string_equal(stored, str);
  });
}

void* dlist_find_string_pointer_from_tail(const DList* list, const char* str, int offset) {
  return find_backward(list, [&](DListLink* l) {
    const char* stored;
    memcpy(&stored, field_at(l, offset), sizeof(stored));
    return string_equal(stored, str);
  });
}

void* dlist_find_pointer(const DList* list, const void* ptr, int offset) {
  return find_forward(list, [&](DListLink* l) {
    const void* stored;
    memcpy(&stored, field_at(l, offset), sizeof(stored));
    // Compares pointer identity, not what the pointers address.
    return stored == ptr;
  });
}

void* dlist_find_pointer_from_tail(const DList* list, const void* ptr, int offset) {
  return find_backward(list, [&](DListLink* l) {
    const void* stored;
    memcpy(&stored, field_at(l, offset), sizeof(stored));
    return stored == ptr;
  });
}

void* dlist_find_bytes(const DList* list, const void* bytes, size_t len, int offset) {
  // Raw byte comparison of len bytes, so padding inside the field counts too.
  return find_forward(list, [&](DListLink* l) { return memcmp(field_at(l, offset), bytes, len) == 0; });
}

void* dlist_find_bytes_from_tail(const DList* list, const void* bytes, size_t len, int offset) {
  return find_backward(list, [&](DListLink* l) { return memcmp(field_at(l, offset), bytes, len) == 0; });
}

void dlist_add_head(DList* list, void* vlink) {
  DListLink* link = as_link(vlink);
  if (!link) return;
  link->next = as_link(list->first);
  link->prev = nullptr;
  if (list->first) as_link(list->first)->prev = link;
  // On an empty list the link becomes both first and last.
  if (!list->last) list->last = link;
  list->first = link;
}

void dlist_add_tail(DList* list, void* vlink) {
  DListLink* link = as_link(vlink);
  if (!link) return;
  link->next = nullptr;
  link->prev = as_link(list->last);
  if (list->last) as_link(list->last)->next = link;
  if (!list->first) list->first = link;
  list->last = link;
}

void dlist_insert_after(DList* list, void* vexisting, void* vlink) {
  DListLink* existing = as_link(vexisting);
  DListLink* link = as_link(vlink);
  if (!link) return;
  if (!list->first) {
    // The new link's pointers must not keep stale values: it is first and last.
    link->next = link->prev = nullptr;
    list->first = list->last = link;
    return;
  }
  // A null existing link with a non-empty list inserts at the head.
  if (!existing) {
    link->prev = nullptr;
    link->next = as_link(list->first);
    link->next->prev = link;
    list->first = link;
    return;
  }
  if (list->last == existing) list->last = link;
  link->next = existing->next;
  link->prev = existing;
  existing->next = link;
  if (link->next) link->next->prev = link;
}

void dlist_insert_before(DList* list, void* vexisting, void* vlink) {
  DListLink* existing = as_link(vexisting);
  DListLink* link = as_link(vlink);
  if (!link) return;
  if (!list->first) {
    link->next = link->prev = nullptr;
    list->first = list->last = link;
    return;
  }
  // A null existing link here appends at the tail, the mirror of dlist_insert_after.
  if (!existing) {
    link->next = nullptr;
    link->prev = as_link(list->last);
    link->prev->next = link;
    list->last = link;
    return;
  }
  if (list->first == existing) list->first = link;
  link->prev = existing->prev;
  link->next = existing;
  existing->prev = link;
  if (link->prev) link->prev->next = link;
}

void dlist_replace_link(DList* list, void* vold, void* vnew) {
  DListLink* old_link = as_link(vold);
  DListLink* new_link = as_link(vnew);
  // old_link's own pointers are left as they were, so it still points into the list.
  new_link->next = old_link->next;
  new_link->prev = old_link->prev;
  if (new_link->next) new_link->next->prev = new_link;
  if (new_link->prev) new_link->prev->next = new_link;
  if (list->first == old_link) list->first = new_link;
  if (list->last == old_link) list->last = new_link;
}

void dlist_remove(DList* list, void* vlink) {
  DListLink* link = as_link(vlink);
  if (!link) return;
  // The removed link keeps its next and prev; callers must not treat them as meaningful
  // afterwards.
  if (link->next) link->next->prev = link->prev;
  if (link->prev) link->prev->next = link->next;
  if (list->last == link) list->last = link->prev;
  if (list->first == link) list->first = link->next;
}

bool dlist_remove_if_member(DList* list, void* link) {
  // Walks the list to check membership, so a link of another list is left untouched and false
  // returned.
  if (!link || dlist_find_index(list, link) == -1) return false;
  dlist_remove(list, link);
  return true;
}

void dlist_remove_and_free(DList* list, void* link) {
  if (!link) return;
  dlist_remove(list, link);
  mem_free(link);
}

void* dlist_pop_head(DList* list) {
  void* link = list->first;
  if (link) dlist_remove(list, link);
  return link;
}

void* dlist_pop_tail(DList* list) {
  void* link = list->last;
  if (link) dlist_remove(list, link);
  return link;
}

// src is emptied; its elements now belong to dst, which keeps its own ones first.
void dlist_append_list(DList* dst, DList* src) {
  if (!src->first) return;
  if (!dst->first) {
    dst->first = src->first;
  } else {
    as_link(dst->last)->next = as_link(src->first);
    as_link(src->first)->prev = as_link(dst->last);
  }
  dst->last = src->last;
  src->first = src->last = nullptr;
}

void dlist_prepend_list(DList* dst, DList* src) {
  // An empty src leaves both lists unchanged.
  if (!src->first) return;
  if (!dst->first) {
    dst->last = src->last;
  } else {
    as_link(src->last)->next = as_link(dst->first);
    as_link(dst->first)->prev = as_link(src->last);
  }
  dst->first = src->first;
  src->first = src->last = nullptr;
}

void dlist_swap_links(DList* list, void* va, void* vb) {
  DListLink* a = as_link(va);
  DListLink* b = as_link(vb);
  if (a == b) return;
  // Neighbours: moving the later one in front of the earlier one is the swap.
  if (a->next == b) {
    dlist_remove(list, b);
    dlist_insert_before(list, a, b);
    return;
  }
  if (b->next == a) {
    dlist_remove(list, a);
    dlist_insert_before(list, b, a);
    return;
  }
  DListLink* a_prev = a->prev;
  DListLink* a_next = a->next;
  DListLink* b_prev = b->prev;
  DListLink* b_next = b->next;
  a->prev = b_prev;
  a->next = b_next;
  b->prev = a_prev;
  b->next = a_next;
  if (a_prev) a_prev->next = b;
  if (a_next) a_next->prev = b;
  if (b_prev) b_prev->next = a;
  if (b_next) b_next->prev = a;
  // else-if: after first changes from a to b, a second test would change it back.
  if (list->first == a) {
    list->first = b;
  } else if (list->first == b) {
    list->first = a;
  }
  if (list->last == a) {
    list->last = b;
  } else if (list->last == b) {
    list->last = a;
  }
}

void dlist_swap_links_two_lists(DList* list_a, DList* list_b, void* va, void* vb) {
  DListLink* a = as_link(va);
  DListLink* b = as_link(vb);
  // Saved before removal, as the place where a will go.
  DListLink* b_prev = b->prev;
  dlist_remove(list_b, b);
  dlist_replace_link(list_a, a, b);
  // A null neighbour inserts at the head, which is where b stood.
  dlist_insert_after(list_b, b_prev, a);
}

bool dlist_move_by_steps(DList* list, void* vlink, int steps) {
  if (steps == 0) return false;
  DListLink* link = as_link(vlink);
  DListLink* hook = link;
  const bool towards_head = steps < 0;
  // Counted in 64 bits so negating INT_MIN does not overflow.
  int64_t remaining = steps < 0 ? -int64_t(steps) : int64_t(steps);
  for (; remaining > 0; remaining--) {
    // Too many steps returns false before anything changes. Example: A B C D, moving B by +2 finds
    // hook D and gives A C D B.
    hook = towards_head ? hook->prev : hook->next;
    if (!hook) return false;
  }
  dlist_remove(list, link);
  if (towards_head) {
    dlist_insert_before(list, hook, link);
  } else {
    dlist_insert_after(list, hook, link);
  }
  return true;
}

bool dlist_move_index(DList* list, int from, int to) {
  if (from < 0 || from == to) return false;
  void* link = dlist_find_link(list, from);
  if (!link) return false;
  // A negative target gives a step count that walks past the head and fails.
  return dlist_move_by_steps(list, link, int(int64_t(to) - int64_t(from)));
}

void dlist_rotate_first(DList* list, void* vlink) {
  DListLink* link = as_link(vlink);
  if (list->first == link) return;
  // Close the ring, then cut it in front of the link.
  as_link(list->last)->next = as_link(list->first);
  as_link(list->first)->prev = as_link(list->last);
  list->first = link;
  list->last = link->prev;
  link->prev = nullptr;
  as_link(list->last)->next = nullptr;
}

void dlist_rotate_last(DList* list, void* vlink) {
  DListLink* link = as_link(vlink);
  if (list->last == link) return;
  as_link(list->last)->next = as_link(list->first);
  as_link(list->first)->prev = as_link(list->last);
  // Example: A B C D with B made last gives C D A B.
  list->first = link->next;
  list->last = link;
  link->next = nullptr;
  as_link(list->first)->prev = nullptr;
}

void dlist_reverse(DList* list) {
  DListLink* l = as_link(list->first);
  while (l) {
    DListLink* next = l->next;
    // Each link's pointers are exchanged, then the ends swap.
    l->next = l->prev;
    l->prev = next;
    l = next;
  }
  void* first = list->first;
  list->first = list->last;
  list->last = first;
}

void dlist_duplicate(DList* dst, const DList* src) {
  // dst is overwritten without freeing what it held; a copy that comes back null is skipped, so
  // dst may be shorter than src.
  dst->first = dst->last = nullptr;
  for (DListLink* l = as_link(src->first); l; l = l->next) {
    void* copy = mem_duplicate(l);
    if (copy) dlist_add_tail(dst, copy);
  }
}

void dlist_sort(DList* list, DListCompareFn cmp) {
  // A positive compare result means a belongs after b.
  sort_list(list, [cmp](DListLink* a, DListLink* b) { return cmp(a, b); });
}

void dlist_sort_with_data(DList* list, DListCompareDataFn cmp, void* data) {
  sort_list(list, [cmp, data](DListLink* a, DListLink* b) { return cmp(data, a, b); });
}

int dlist_count(const DList* list) {
  int n = 0;
  for (DListLink* l = as_link(list->first); l; l = l->next) n++;
  return n;
}

int dlist_count_at_most(const DList* list, int limit) {
  int n = 0;
  // Stops at limit, so cost is bounded by limit; a limit of zero or less gives 0.
  for (DListLink* l = as_link(list->first); l && n < limit; l = l->next) n++;
  return n;
}

void* dlist_find_link(const DList* list, int position) {
  if (position < 0) return nullptr;
  DListLink* l = as_link(list->first);
  // A position past the end gives null.
  for (; l && position > 0; position--) l = l->next;
  return l;
}

void* dlist_find_link_from_tail(const DList* list, int position) {
  if (position < 0) return nullptr;
  DListLink* l = as_link(list->last);
  // Position 0 is the last element.
  for (; l && position > 0; position--) l = l->prev;
  return l;
}

int dlist_find_index(const DList* list, const void* link) {
  if (!link) return -1;
  int i = 0;
  for (DListLink* l = as_link(list->first); l; l = l->next, i++) {
    if (l == link) return i;
  }
  return -1;
}

DListDataLink* BLI_genericNodeN(void* data) {
  // Null data or a failed allocation gives null; the link stores data's address and is zeroed
  // otherwise.
  if (!data) return nullptr;
  DListDataLink* link = static_cast<DListDataLink*>(mem_calloc(sizeof(DListDataLink), "BLI_genericNodeN"));
  if (link) link->data = data;
  return link;
}

}  // extern "C"
