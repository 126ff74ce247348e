// Static 3-D kd-tree in the host's own binary layout: the same searches read the
// trees the host keeps in its particle edit cache, so record and node layouts,
// field widths and the two root markers are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

constexpr uint32_t KDTREE_NONE = 0xFFFFFFFFu;
constexpr uint32_t KDTREE_NEVER_BALANCED = 0xFFFFFFFEu;

struct KDTreeNode {
  uint32_t left;
  uint32_t right;
  float co[3];
  int32_t index;  // caller's index
  uint32_t axis;  // 0 x, 1 y, 2 z
};

struct KDTree {
  KDTreeNode* nodes;
  uint32_t count;
  uint32_t root;
};

struct KDTreeResult {
  int32_t index;
  float dist;
  float co[3];
};

static_assert(sizeof(KDTreeNode) == 28, "host node layout");
static_assert(offsetof(KDTreeNode, left) == 0 && offsetof(KDTreeNode, right) == 4, "host node layout");
static_assert(offsetof(KDTreeNode, co) == 8 && offsetof(KDTreeNode, index) == 20, "host node layout");
static_assert(offsetof(KDTreeNode, axis) == 24, "host node layout");
static_assert(sizeof(KDTree) == 16, "host tree layout");
static_assert(offsetof(KDTree, nodes) == 0 && offsetof(KDTree, count) == 8, "host tree layout");
static_assert(offsetof(KDTree, root) == 12, "host tree layout");
static_assert(sizeof(KDTreeResult) == 20 && offsetof(KDTreeResult, co) == 8, "result layout");

// Distance measure of the n-nearest and range searches: must be a squared distance
// (or at least the squared difference along any one axis) for pruning to be exact.
typedef float (*KDTreeDistFn)(const float query[3], const float co[3], void* userdata);
// 1 accepts the node as the new best, 0 skips it, anything else ends the search.
typedef int (*KDTreeFilterFn)(void* userdata, int index, const float co[3], float dist_sq);
// False ends the walk.
typedef bool (*KDTreeRangeFn)(void* userdata, int index, const float co[3], float dist_sq);

float kdtree_dist_sq_default(const float query[3], const float co[3], void* userdata);

// Null when an allocation fails. Every operation treats a null tree as empty.
KDTree* kdtree_create(uint32_t capacity);
// Appends a node; inserts beyond the capacity given at creation are ignored.
void kdtree_insert(KDTree* tree, int index, const float co[3]);
void kdtree_balance(KDTree* tree);
void kdtree_destroy(KDTree* tree);

// Searches treat a root that is not a node (never balanced, or empty) as an empty
// tree. The nearest search returns the caller's index, or -1 (result untouched).
int kdtree_find_nearest(const KDTree* tree, const float query[3], KDTreeResult* result);
int kdtree_find_nearest_filtered(const KDTree* tree, const float query[3], KDTreeFilterFn filter,
                                 void* userdata, KDTreeResult* result);
// Number of results written (0..n), nearest first; ties in visiting order.
int kdtree_find_n_nearest(const KDTree* tree, const float query[3], KDTreeResult* results, uint32_t n);
int kdtree_find_n_nearest_cb(const KDTree* tree, const float query[3], KDTreeResult* results, uint32_t n,
                             KDTreeDistFn dist, void* userdata);
// Every node with measure <= radius^2, sorted by distance, in an allocator block
// the caller frees; *results is null whenever the count is 0, which is also
// what a failed growth of the result block gives.
int kdtree_range_search(const KDTree* tree, const float query[3], KDTreeResult** results, float radius,
                        KDTreeDistFn dist, void* userdata);
int kdtree_range_search_default(const KDTree* tree, const float query[3], KDTreeResult** results, float radius);
void kdtree_range_search_each(const KDTree* tree, const float query[3], float radius, KDTreeRangeFn fn,
                              void* userdata);
// Marks duplicates within `radius`: duplicates[i] (filled with -1 by the caller,
// indexed by caller index) receives the index of the node it duplicates. In index
// order the caller indices must be exactly 0..count-1, else 0 and nothing marked;
// also 0 and nothing marked when the order array cannot be had.
int kdtree_find_duplicates(const KDTree* tree, float radius, bool use_index_order, int* duplicates);
// Unbalanced trees only: sorts by x, y, z and keeps, of equal points, the one
// inserted first. Returns the new count.
int kdtree_drop_equal_points(KDTree* tree);

}  // extern "C"
