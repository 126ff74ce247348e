/*
 * Builds and searches a static 3-D kd-tree stored in one node array. kdtree_insert appends nodes,
 * then kdtree_balance reorders the array in place into a median-split tree whose root and child
 * links are array indices. Every search walks that array with an explicit TreeStack instead of
 * recursion, keeps distances squared, and takes the square root only when writing results. The
 * axis field holds the split axis once balanced, but holds the insertion position while
 * kdtree_drop_equal_points sorts.
 */
#include "support/kdtree.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/mem.h"

namespace {

// Squared Euclidean distance, so comparisons need no square root; for example (0,0,0) to (1,2,2)
// gives 9, reported later as 3.
inline float len_sq(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// A balanced non-empty tree has its root at a median index below count, while both root markers
// lie near UINT32_MAX and fail this test.
inline bool searchable(const KDTree* tree) { return tree && tree->root < tree->count; }

// Search stack: room for 100 entries in the frame, grown by 100 from the allocator
// when a walk gets deeper than that.
class TreeStack {
 public:
  TreeStack() = default;
  // Copying is deleted because data_ may point into the object's own local_ buffer.
  TreeStack(const TreeStack&) = delete;
  TreeStack& operator=(const TreeStack&) = delete;
  ~TreeStack() {
    if (data_ != local_) mem_free(data_);
  }
  bool empty() const { return size_ == 0; }
  // Unchecked; it relies on make_room having left at least three free slots after the previous
  // node.
  void push(uint32_t node) { data_[size_++] = node; }
  void push_if(uint32_t node) {
    if (node != KDTREE_NONE) data_[size_++] = node;
  }
  uint32_t pop() { return data_[--size_]; }
  // Called once per processed node, which pushes at most two entries.
  void make_room() {
    // Three free slots cover the next iteration, which pops one entry and pushes up to two; for
    // example, size 98 in room 100 grows the stack to 200.
    if (size_ + 3 <= room_) return;
    uint32_t* bigger = static_cast<uint32_t*>(mem_malloc(uint64_t(room_ + 100) * sizeof(uint32_t), "KDTree.treestack"));
    // A search has no failure result; continuing would write past the stack.
    if (!bigger) abort();
    // Only the live entries are copied; the inline buffer is never freed.
    memcpy(bigger, data_, size_ * sizeof(uint32_t));
    if (data_ != local_) mem_free(data_);
    data_ = bigger;
    room_ += 100;
  }

 private:
  uint32_t local_[100];
  uint32_t* data_ = local_;
  uint32_t room_ = 100;
  uint32_t size_ = 0;
};

// Robust to inconsistent comparisons (NaN coordinates or measures): never leaves
// the array bounds.
template <class T, class Less>
void heap_sort(T* a, size_t n, Less less) {
  // Sift-down for a max-heap limited to a[0..end), so the finished array is ascending by `less`;
  // heap sort is not stable, so equal keys may change order.
  auto sift = [&](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && less(a[child], a[child + 1])) child++;
      if (!less(a[root], a[child])) return;
      std::swap(a[root], a[child]);
      root = child;
    }
  };
  // Heapifies from the last parent down to 0; the post-decrement test avoids unsigned wrap and
  // runs no iteration when n is 0 or 1.
  for (size_t i = n / 2; i-- > 0;) sift(i, n);
  for (size_t end = n; end-- > 1;) {
    std::swap(a[0], a[end]);
    sift(0, end);
  }
}

// Swaps everything but the split axis, which belongs to the slot.
inline void swap_nodes(KDTreeNode& a, KDTreeNode& b) {
  const uint32_t axis_a = a.axis;
  const uint32_t axis_b = b.axis;
  std::swap(a, b);
  a.axis = axis_a;
  b.axis = axis_b;
}

// Quickselect moves the median m = n/2 into position m along `axis`, then recurses on both halves
// with the next axis. It returns offset + m, so links index the whole array even though each call
// sees a sub-array. For n = 5: m = 2, two nodes go left, nodes 3..4 go right, and it returns
// offset + 2; for n = 2 the right subtree is empty and gets KDTREE_NONE.
uint32_t build(KDTreeNode* nodes, uint32_t n, uint32_t axis, uint32_t offset) {
  if (n == 0) return KDTREE_NONE;
  if (n == 1) return offset;
  const uint32_t m = n / 2;
  uint32_t left = 0;
  uint32_t right = n - 1;
  while (left < right) {
    const float pivot = nodes[right].co[axis];
    // When left is 0 this wraps, and the first ++i brings it back to 0; unsigned wrap is defined.
    uint32_t i = left - 1;
    uint32_t j = right;
    for (;;) {
      // The scan stops at `right` at the latest, since the pivot there is not less than itself.
      while (nodes[++i].co[axis] < pivot) {
      }
      while (nodes[--j].co[axis] > pivot && j > left) {
      }
      if (i >= j) break;
      swap_nodes(nodes[i], nodes[j]);
    }
    // Puts the pivot at its final sorted position i.
    swap_nodes(nodes[i], nodes[right]);
    // Narrows to the side holding m; when i equals m both bounds move and the loop ends.
    if (i >= m) right = i - 1;
    if (i <= m) left = i + 1;
  }
  const uint32_t child_axis = (axis + 1) % 3;
  // Leaves (n == 1) never get their axis or links written, which is why kdtree_balance clears old
  // links before rebuilding.
  nodes[m].axis = axis;
  nodes[m].left = build(nodes, m, child_axis, offset);
  nodes[m].right = build(nodes + m + 1, n - m - 1, child_axis, offset + m + 1);
  return offset + m;
}

// Near and far child of a popped node: a query on the split plane goes left first.
inline void near_far(const KDTreeNode& node, const float query[3], uint32_t* near_child, uint32_t* far_child,
                     float* d) {
  *d = node.co[node.axis] - query[node.axis];
  // d is the signed gap from the query to the split plane; d * d bounds the squared distance of
  // anything on the far side.
  if (*d < 0.0f) {
    *near_child = node.right;
    *far_child = node.left;
  } else {
    *near_child = node.left;
    *far_child = node.right;
  }
}

// At the root a query on the split plane goes right first.
inline void push_root_children(TreeStack& stack, const KDTreeNode& root, const float query[3]) {
  // The far child is pushed first, so the near one is popped first; the root itself is handled by
  // the caller as the first candidate.
  if (root.co[root.axis] > query[root.axis]) {
    stack.push_if(root.right);
    stack.push_if(root.left);
  } else {
    stack.push_if(root.left);
    stack.push_if(root.right);
  }
}

inline void fill_result(KDTreeResult* r, const KDTreeNode& node, float dist) {
  r->index = node.index;
  r->dist = dist;
  r->co[0] = node.co[0];
  r->co[1] = node.co[1];
  r->co[2] = node.co[2];
}

// Sorted insertion: equal measures go after the ones already listed.
void insert_sorted(KDTreeResult* results, uint32_t* found, uint32_t n, const KDTreeNode& node, float measure) {
  uint32_t i;
  // The list grows while fewer than n are held; once full, the last slot is overwritten, and
  // callers call only when the measure beats it.
  if (*found < n) {
    i = (*found)++;
  } else {
    i = n - 1;
  }
  // For example, with dists [1,4,9], n = 3 and a new 4: i = 2, the loop stops at the existing 4,
  // and the result is [1,4,4].
  while (i > 0 && results[i - 1].dist > measure) {
    results[i] = results[i - 1];
    i--;
  }
  fill_result(&results[i], node, measure);
}

// Visits every node whose split coordinate lies within radius of the query along its axis. A node
// farther than that along its axis is skipped and only its one reachable side is pushed. If visit
// returns false, the walk stops.
template <class Visit>
void walk_range(const KDTree* tree, const float query[3], float radius, Visit visit) {
  const KDTreeNode* nodes = tree->nodes;
  TreeStack stack;
  stack.push(tree->root);
  while (!stack.empty()) {
    const KDTreeNode& node = nodes[stack.pop()];
    const uint32_t a = node.axis;
    if (query[a] + radius < node.co[a]) {
      stack.push_if(node.left);
    } else if (query[a] - radius > node.co[a]) {
      stack.push_if(node.right);
    } else {
      if (!visit(node)) return;
      stack.push_if(node.left);
      stack.push_if(node.right);
    }
    stack.make_room();
  }
}

}  // namespace

extern "C" {

// The userdata argument is ignored.
float kdtree_dist_sq_default(const float query[3], const float co[3], void*) { return len_sq(query, co); }

KDTree* kdtree_create(uint32_t capacity) {
  KDTree* tree = static_cast<KDTree*>(mem_malloc(sizeof(KDTree), "KDTree"));
  if (!tree) return nullptr;
  // Capacity is fixed here; kdtree_insert recovers it from this block's length.
  tree->nodes = static_cast<KDTreeNode*>(mem_malloc_array(capacity, sizeof(KDTreeNode), "KDTreeNode"));
  if (!tree->nodes) {
    mem_free(tree);
    return nullptr;
  }
  tree->count = 0;
  // Searches treat the tree as empty until it is balanced.
  tree->root = KDTREE_NEVER_BALANCED;
  return tree;
}

void kdtree_insert(KDTree* tree, int index, const float co[3]) {
  if (!tree) return;
  // The node array's own length is the capacity: extra points would overrun it.
  const uint64_t capacity = mem_block_len(tree->nodes) / sizeof(KDTreeNode);
  if (tree->count >= capacity) return;
  KDTreeNode& node = tree->nodes[tree->count++];
  node.left = KDTREE_NONE;
  node.right = KDTREE_NONE;
  node.co[0] = co[0];
  node.co[1] = co[1];
  node.co[2] = co[2];
  node.index = index;
  // Placeholder until kdtree_balance assigns split axes.
  node.axis = 0;
}

void kdtree_balance(KDTree* tree) {
  if (!tree) return;
  // Rebuilding must clear links, because build never writes them for leaves; fresh inserts already
  // carry KDTREE_NONE.
  if (tree->root != KDTREE_NEVER_BALANCED && tree->count > 0) {
    for (uint32_t i = 0; i < tree->count; i++) tree->nodes[i].left = tree->nodes[i].right = KDTREE_NONE;
  }
  // With no nodes, build returns KDTREE_NONE, which searches treat as empty.
  tree->root = build(tree->nodes, tree->count, 0, 0);
}

void kdtree_destroy(KDTree* tree) {
  if (!tree) return;
  mem_free(tree->nodes);
  mem_free(tree);
}

int kdtree_find_nearest(const KDTree* tree, const float query[3], KDTreeResult* result) {
  if (!searchable(tree)) return -1;
  const KDTreeNode* nodes = tree->nodes;
  const KDTreeNode* best_node = &nodes[tree->root];
  // The root seeds the best match, so the loop starts from its children.
  float best = len_sq(best_node->co, query);
  TreeStack stack;
  push_root_children(stack, *best_node, query);
  while (!stack.empty()) {
    const KDTreeNode& node = nodes[stack.pop()];
    uint32_t near_child, far_child;
    float d;
    near_far(node, query, &near_child, &far_child, &d);
    // If the split plane is no closer than the best match, neither this node nor its far side can
    // beat it; the near side is always pushed.
    if (best > d * d) {
      const float cur = len_sq(node.co, query);
      if (cur < best) {
        best = cur;
        best_node = &node;
      }
      stack.push_if(far_child);
    }
    stack.push_if(near_child);
    stack.make_room();
  }
  if (result) fill_result(result, *best_node, sqrtf(best));
  return best_node->index;
}

int kdtree_find_nearest_filtered(const KDTree* tree, const float query[3], KDTreeFilterFn filter,
                                 void* userdata, KDTreeResult* result) {
  if (!searchable(tree)) return -1;
  const KDTreeNode* nodes = tree->nodes;
  const KDTreeNode* best_node = nullptr;
  // The largest finite float, so any candidate the filter accepts replaces it; the root gets no
  // special seeding here.
  float best = 3.4028235e38f;
  TreeStack stack;
  stack.push(tree->root);
  while (!stack.empty()) {
    const KDTreeNode& node = nodes[stack.pop()];
    uint32_t near_child, far_child;
    float d;
    near_far(node, query, &near_child, &far_child, &d);
    if (best > d * d) {
      const float cur = len_sq(node.co, query);
      if (cur < best) {
        // The filter is consulted only for nodes that beat the current best; a stop verdict keeps
        // the best found so far.
        const int verdict = filter(userdata, node.index, node.co, cur);
        if (verdict == 1) {
          best = cur;
          best_node = &node;
        } else if (verdict != 0) {
          break;
        }
      }
      stack.push_if(far_child);
    }
    stack.push_if(near_child);
    stack.make_room();
  }
  // Returns -1 when the filter accepted nothing.
  if (!best_node) return -1;
  if (result) fill_result(result, *best_node, sqrtf(best));
  return best_node->index;
}

int kdtree_find_n_nearest(const KDTree* tree, const float query[3], KDTreeResult* results, uint32_t n) {
  return kdtree_find_n_nearest_cb(tree, query, results, n, nullptr, nullptr);
}

int kdtree_find_n_nearest_cb(const KDTree* tree, const float query[3], KDTreeResult* results, uint32_t n,
                             KDTreeDistFn dist, void* userdata) {
  // With n == 0, results is never touched.
  if (!searchable(tree) || n == 0) return 0;
  if (!dist) dist = kdtree_dist_sq_default;
  const KDTreeNode* nodes = tree->nodes;
  const KDTreeNode& root = nodes[tree->root];
  uint32_t found = 0;
  insert_sorted(results, &found, n, root, dist(query, root.co, userdata));
  TreeStack stack;
  push_root_children(stack, root, query);
  while (!stack.empty()) {
    const KDTreeNode& node = nodes[stack.pop()];
    uint32_t near_child, far_child;
    float d;
    near_far(node, query, &near_child, &far_child, &d);
    // Until n results are held there is no bound, so every node is inserted and both sides are
    // searched.
    if (found < n) {
      insert_sorted(results, &found, n, node, dist(query, node.co, userdata));
      stack.push_if(far_child);
    } else if (results[found - 1].dist > d * d) {
      const float cur = dist(query, node.co, userdata);
      if (results[found - 1].dist > cur) insert_sorted(results, &found, n, node, cur);
      stack.push_if(far_child);
    }
    stack.push_if(near_child);
    stack.make_room();
  }
  // Whatever a custom measure returned is also square-rooted here.
  for (uint32_t i = 0; i < found; i++) results[i].dist = sqrtf(results[i].dist);
  return int(found);
}

int kdtree_range_search(const KDTree* tree, const float query[3], KDTreeResult** results, float radius,
                        KDTreeDistFn dist, void* userdata) {
  *results = nullptr;
  if (!searchable(tree)) return 0;
  if (!dist) dist = kdtree_dist_sq_default;
  // Measures are compared against radius squared, matching a squared-distance measure.
  const float radius_sq = radius * radius;
  KDTreeResult* list = nullptr;
  uint32_t found = 0;
  uint32_t room = 0;
  bool failed = false;
  walk_range(tree, query, radius, [&](const KDTreeNode& node) {
    const float cur = dist(query, node.co, userdata);
    if (cur <= radius_sq) {
      // The result block grows by 50 entries at a time.
      if (found == room) {
        KDTreeResult* bigger = static_cast<KDTreeResult*>(
            mem_realloc(list, uint64_t(room + 50) * sizeof(KDTreeResult), "nearest_add_in_range"));
        // A failed growth keeps the old block: release it and report nothing found.
        if (!bigger) {
          failed = true;
          return false;
        }
        list = bigger;
        room += 50;
      }
      fill_result(&list[found++], node, sqrtf(cur));
    }
    return true;
  });
  // *results stays null, so the caller frees nothing.
  if (failed) {
    if (list) mem_free(list);
    return 0;
  }
  if (found == 0) return 0;
  // Heap sort is not stable, so entries with equal distances come out in no fixed order.
  heap_sort(list, found, [](const KDTreeResult& a, const KDTreeResult& b) { return a.dist < b.dist; });
  *results = list;
  return int(found);
}

int kdtree_range_search_default(const KDTree* tree, const float query[3], KDTreeResult** results, float radius) {
  return kdtree_range_search(tree, query, results, radius, nullptr, nullptr);
}

void kdtree_range_search_each(const KDTree* tree, const float query[3], float radius, KDTreeRangeFn fn,
                              void* userdata) {
  if (!searchable(tree)) return;
  const float radius_sq = radius * radius;
  walk_range(tree, query, radius, [&](const KDTreeNode& node) {
    const float cur = len_sq(query, node.co);
    // Nodes outside the radius return true so the walk continues; only fn returning false stops
    // it.
    return cur > radius_sq || fn(userdata, node.index, node.co, cur);
  });
}

int kdtree_find_duplicates(const KDTree* tree, float radius, bool use_index_order, int* duplicates) {
  if (!searchable(tree)) return 0;
  const KDTreeNode* nodes = tree->nodes;
  const uint32_t count = tree->count;
  uint32_t* order = nullptr;
  // order maps each caller index to its array position, so points are used as centres in index
  // order.
  if (use_index_order) {
    order = static_cast<uint32_t*>(mem_malloc_array(count, sizeof(uint32_t), "kdtree_order"));
    if (!order) return 0;
    // Filling with KDTREE_NONE lets a repeated caller index be detected below.
    for (uint32_t i = 0; i < count; i++) order[i] = KDTREE_NONE;
    // Index order needs the caller indices to be exactly 0..count-1.
    for (uint32_t i = 0; i < count; i++) {
      const int32_t idx = nodes[i].index;
      if (idx < 0 || uint32_t(idx) >= count || order[idx] != KDTREE_NONE) {
        mem_free(order);
        return 0;
      }
      order[idx] = i;
    }
  }
  const float radius_sq = radius * radius;
  int found = 0;
  for (uint32_t i = 0; i < count; i++) {
    // Every point in turn is a candidate search centre; caller indices must be valid positions in
    // duplicates.
    const KDTreeNode& search = nodes[order ? order[i] : i];
    const int32_t index = search.index;
    // A point already claimed by another centre is skipped; a point marked with itself was a
    // centre and searches again.
    if (duplicates[index] != -1 && duplicates[index] != index) continue;
    const int found_before = found;
    TreeStack stack;
    stack.push(tree->root);
    while (!stack.empty()) {
      const KDTreeNode& node = nodes[stack.pop()];
      const uint32_t a = node.axis;
      if (search.co[a] + radius <= node.co[a]) {
        stack.push_if(node.left);
      } else if (search.co[a] - radius >= node.co[a]) {
        stack.push_if(node.right);
      } else {
        // Only unmarked nodes are taken, so each is counted once and keeps the first centre that
        // reached it.
        if (node.index != index && duplicates[node.index] == -1 && len_sq(node.co, search.co) <= radius_sq) {
          duplicates[node.index] = index;
          found++;
        }
        stack.push_if(node.left);
        stack.push_if(node.right);
      }
      stack.make_room();
    }
    // The centre marks itself so no later centre can claim it. For example, with A(0) and B(1)
    // within radius, A's pass sets duplicates[1] = 0 and duplicates[0] = 0, and B's pass is then
    // skipped.
    if (found != found_before) duplicates[index] = index;
  }
  if (order) mem_free(order);
  return found;
}

int kdtree_drop_equal_points(KDTree* tree) {
  if (!tree) return 0;
  KDTreeNode* nodes = tree->nodes;
  const uint32_t count = tree->count;
  // The axis slot holds the insertion position while sorting, so that of equal
  // points the one inserted first survives whatever pairs the sort compares.
  for (uint32_t i = 0; i < count; i++) nodes[i].axis = i;
  // Sorts by x, y, z, then by insertion position, so equal points end up adjacent with the
  // earliest inserted first.
  heap_sort(nodes, count, [](const KDTreeNode& a, const KDTreeNode& b) {
    for (int k = 0; k < 3; k++) {
      if (a.co[k] < b.co[k]) return true;
      if (a.co[k] > b.co[k]) return false;
    }
    return a.axis < b.axis;
  });
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (kept > 0) {
      const KDTreeNode& prev = nodes[kept - 1];
      // Compares against the last kept point; NaN coordinates never compare equal, so such points
      // are all kept.
      if (prev.co[0] == nodes[i].co[0] && prev.co[1] == nodes[i].co[1] && prev.co[2] == nodes[i].co[2]) continue;
    }
    nodes[kept++] = nodes[i];
  }
  // Restores the axis field to 0, the value kdtree_insert gives.
  for (uint32_t i = 0; i < kept; i++) nodes[i].axis = 0;
  tree->count = kept;
  return int(kept);
}

}  // extern "C"
