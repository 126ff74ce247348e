/*
 * Triangulates a simple polygon by ear clipping. fill_ring_prepare links the points into a
 * circular doubly linked ring in the chosen direction, signs every corner as convex, collinear or
 * reflex, and puts the non-convex ones in a 2-D kd-tree. fill_clip_ears then repeatedly finds an
 * ear, writes its triangle, unlinks it and re-signs its two neighbours until three nodes remain.
 * The ring, the tree nodes and the point-to-node map all come from one Scratch, either the
 * caller's arena or a stack block, and none of them outlives the call.
 */
#include "math/polyfill.h"

#include <cstddef>
#include <cstring>

#if defined(_MSC_VER)
#include <malloc.h>
#define POLYFILL_ALLOCA _alloca
#else
#include <alloca.h>
#define POLYFILL_ALLOCA alloca
#endif

#include "math/geometry.h"
#include "support/arena.h"

namespace {

// Nodes live in one array; children and parent are array indices, and map is indexed by point
// index so a corner can be removed without searching.
struct CornerTree {
  CornerTreeNode* nodes;
  const float (*points)[2];
  uint32_t root;
  uint32_t live_count;
  uint32_t* map;  // point index -> tree node, POLYFILL_NONE without one
};

// When nonconvex_count reaches 0 every remaining corner is convex and any of them is an ear, so
// the tree is no longer consulted.
struct FillState {
  FillRingNode* head;
  const float (*points)[2];
  uint32_t ring_size;
  uint32_t nonconvex_count;  // collinear and reflex corners
  uint32_t (*triangles)[3];
  uint32_t triangle_count;
  CornerTree tree;
};

// Scratch source: the caller's arena, or a block carved from the call stack.
struct Scratch {
  MemArena* arena;
  unsigned char* stack;
};

// The stack path is a bump pointer rounded up to 8 bytes (a 20-byte take advances 24) with no
// bounds check, so the block handed in must cover every take plus its padding.
void* scratch_take(Scratch* scratch, size_t bytes) {
  if (scratch->arena) return memarena_alloc(scratch->arena, bytes);
  void* p = scratch->stack;
  scratch->stack += (bytes + 7) & ~size_t(7);
  return p;
}

// Cross product of (c - q) and (p - q); a NaN result fails both tests and is treated as reflex, so
// such a corner is never picked by the normal ear search.
int8_t corner_sign(const float c[2], const float p[2], const float q[2]) {
  const float s = (c[0] - q[0]) * (p[1] - q[1]) - (c[1] - q[1]) * (p[0] - q[0]);
  if (s > 0.0f) return CORNER_CONVEX;
  if (s == 0.0f) return CORNER_COLLINEAR;
  return CORNER_REFLEX;  // negative or NaN
}

// Reads both neighbours, so the ring links must be complete before this is called.
void ring_node_update_sign(const FillState* state, FillRingNode* node) {
  node->sign = corner_sign(state->points[node->index], state->points[node->prev->index],
                           state->points[node->next->index]);
}

// ---------------------------------------------------------------------------------
// Corner tree.

inline float tree_coord(const CornerTree* tree, const CornerTreeNode* node, int axis) {
  return tree->points[node->index][axis];
}

inline void tree_node_swap(CornerTreeNode* a, CornerTreeNode* b) {
  const uint32_t below = a->below, above = a->above, index = a->index;
  a->below = b->below; a->above = b->above; a->index = b->index;
  b->below = below; b->above = above; b->index = index;
}

// Balanced build over nodes[offset, offset + k): the element of rank k/2 on `axis`
// (quickselect) becomes the subtree root.
uint32_t corner_tree_build_range(CornerTree* tree, uint32_t offset, uint32_t k, uint8_t axis) {
  // An empty range gives no subtree, and a single node is a leaf whose children were already set
  // to POLYFILL_NONE in corner_tree_build.
  if (k == 0) return POLYFILL_NONE;
  if (k == 1) return offset;
  CornerTreeNode* el = tree->nodes + offset;
  // Rank of the subtree root; for k = 5, m = 2, so two nodes go below and two above.
  const int64_t m = k / 2;
  int64_t left = 0, right = int64_t(k) - 1;
  // Partitions around the last element and keeps only the side holding rank m until el[m] sits at
  // its sorted place.
  while (left < right) {
    const float pivot = tree_coord(tree, &el[right], axis);
    int64_t i = left - 1, j = right;
    for (;;) {
      while (tree_coord(tree, &el[++i], axis) < pivot) {
      }
      do {
        j--;
      } while (tree_coord(tree, &el[j], axis) > pivot && j > left);
      if (i >= j) break;
      tree_node_swap(&el[i], &el[j]);
    }
    // Moves the pivot into its final slot i.
    tree_node_swap(&el[i], &el[right]);
    // When i equals m both bounds move past it and the loop ends.
    if (i >= m) right = i - 1;
    if (i <= m) left = i + 1;
  }
  CornerTreeNode* node = &el[m];
  node->axis = axis;
  // Split axes alternate x, y, x, ... by depth.
  const uint8_t next_axis = axis ^ 1;
  node->below = corner_tree_build_range(tree, offset, uint32_t(m), next_axis);
  node->above = corner_tree_build_range(tree, offset + uint32_t(m) + 1, k - uint32_t(m) - 1, next_axis);
  return offset + uint32_t(m);
}

// Parent links and the point-to-node map are filled only after the build, because the selection
// swaps node contents between array slots.
void corner_tree_build(FillState* state, CornerTreeNode* nodes, uint32_t* map, uint32_t n) {
  CornerTree* tree = &state->tree;
  tree->nodes = nodes;
  tree->map = map;
  uint32_t count = 0;
  FillRingNode* node = state->head;
  for (uint32_t i = 0; i < n; i++, node = node->next) {
    if (node->sign == CORNER_CONVEX) continue;
    CornerTreeNode* t = &nodes[count++];
    t->below = POLYFILL_NONE;
    t->above = POLYFILL_NONE;
    t->index = node->index;
    t->axis = 0;
    t->removed = 0;
    t->parent = POLYFILL_NONE;
  }
  tree->live_count = count;
  tree->root = corner_tree_build_range(tree, 0, count, 0);
  for (uint32_t i = 0; i < count; i++) {
    if (nodes[i].below != POLYFILL_NONE) nodes[nodes[i].below].parent = i;
    if (nodes[i].above != POLYFILL_NONE) nodes[nodes[i].above].parent = i;
    map[nodes[i].index] = i;
  }
}

// A point with no live node (convex at preparation, or already removed) is ignored, so removing
// twice is harmless. The node stays in the array; a removed inner node keeps routing searches to
// its children.
void corner_tree_remove(CornerTree* tree, uint32_t point_index) {
  uint32_t ni = tree->map[point_index];
  if (ni == POLYFILL_NONE) return;
  tree->map[point_index] = POLYFILL_NONE;
  tree->live_count--;
  CornerTreeNode* node = &tree->nodes[ni];
  node->removed |= 1;
  // Prune removed leaves upwards so later searches skip them.
  while ((node->removed & 1) && node->below == POLYFILL_NONE && node->above == POLYFILL_NONE &&
         node->parent != POLYFILL_NONE) {
    CornerTreeNode* parent = &tree->nodes[node->parent];
    if (parent->below == ni) parent->below = POLYFILL_NONE;
    else if (parent->above == ni) parent->above = POLYFILL_NONE;
    // A live parent still has to be found by searches, so pruning stops there.
    if (!(parent->removed & 1)) break;
    ni = node->parent;
    node = parent;
  }
}

// Caches the candidate's corners, their indices, its bounding box and its centroid so the tree
// search reads them once.
struct EarTriangle {
  const float* c;
  const float* q;
  const float* p;
  uint32_t ic, iq, ip;
  float bb_min[2], bb_max[2];
  float centroid[2];
};

// Inside or on the triangle (c, q, p) of the ring's direction.
inline bool triangle_contains(const EarTriangle& tri, const float pt[2]) {
  // All three edge tests use >= 0, so a point on an edge or at a vertex counts as inside.
  const float dc[2] = {tri.c[0] - pt[0], tri.c[1] - pt[1]};
  const float dq[2] = {tri.q[0] - pt[0], tri.q[1] - pt[1]};
  const float dp[2] = {tri.p[0] - pt[0], tri.p[1] - pt[1]};
  return (dq[0] * dc[1] - dq[1] * dc[0]) >= 0.0f && (dp[0] * dq[1] - dp[1] * dq[0]) >= 0.0f &&
         (dc[0] * dp[1] - dc[1] * dp[0]) >= 0.0f;
}

bool corner_tree_hits_node(const CornerTree* tree, uint32_t ni, const EarTriangle& tri) {
  const CornerTreeNode* node = &tree->nodes[ni];
  const float* pt = tree->points[node->index];
  // Only live corners count, and only by index: a different point with the same coordinates as one
  // of the triangle's corners still counts as a hit.
  if (!(node->removed & 1) && pt[0] >= tri.bb_min[0] && pt[0] <= tri.bb_max[0] && pt[1] >= tri.bb_min[1] &&
      pt[1] <= tri.bb_max[1] && triangle_contains(tri, pt) && node->index != tri.ic && node->index != tri.iq &&
      node->index != tri.ip) {
    return true;
  }
  const int axis = node->axis;
  const float split = pt[axis];
  // A child is visited only when the bounding box reaches its side of the split; children of
  // removed nodes are still searched.
  const bool visit_above = node->above != POLYFILL_NONE && tri.bb_max[axis] >= split;
  const bool visit_below = node->below != POLYFILL_NONE && tri.bb_min[axis] <= split;
  // The side holding the centroid is searched first, where a hit is more likely to end the search
  // early.
  if (tri.centroid[axis] < split) {
    if (visit_below && corner_tree_hits_node(tree, node->below, tri)) return true;
    if (visit_above && corner_tree_hits_node(tree, node->above, tri)) return true;
  } else {
    if (visit_above && corner_tree_hits_node(tree, node->above, tri)) return true;
    if (visit_below && corner_tree_hits_node(tree, node->below, tri)) return true;
  }
  return false;
}

// True when a live non-convex corner other than the triangle's own lies inside or
// on the ear candidate's triangle.
bool corner_tree_hits_triangle(const FillState* state, const FillRingNode* c) {
  const CornerTree* tree = &state->tree;
  if (tree->root == POLYFILL_NONE) return false;
  EarTriangle tri;
  tri.ic = c->index;
  tri.iq = c->next->index;
  tri.ip = c->prev->index;
  tri.c = state->points[tri.ic];
  tri.q = state->points[tri.iq];
  tri.p = state->points[tri.ip];
  for (int a = 0; a < 2; a++) {
    float lo = tri.c[a], hi = tri.c[a];
    if (tri.q[a] < lo) lo = tri.q[a];
    if (tri.q[a] > hi) hi = tri.q[a];
    if (tri.p[a] < lo) lo = tri.p[a];
    if (tri.p[a] > hi) hi = tri.p[a];
    tri.bb_min[a] = lo;
    tri.bb_max[a] = hi;
    // 0.33333334f is the float nearest 1/3.
    tri.centroid[a] = (tri.c[a] + tri.q[a] + tri.p[a]) * 0.33333334f;
  }
  return corner_tree_hits_node(tree, tree->root, tri);
}

bool fill_is_ear(const FillState* state, const FillRingNode* c) {
  // With no non-convex corners left, every corner is convex and no corner can lie inside a
  // triangle.
  if (state->nonconvex_count == 0) return true;
  // Reflex corners are never ears; collinear ones can be when no corner lies in their triangle.
  if (c->sign == CORNER_REFLEX) return false;
  return !corner_tree_hits_triangle(state, c);
}

void fill_append(FillState* state, uint32_t a, uint32_t b, uint32_t c) {
  // The triangles array must have room for n - 2 entries.
  uint32_t* t = state->triangles[state->triangle_count++];
  t[0] = a;
  t[1] = b;
  t[2] = c;
}

void fill_clip(FillState* state, FillRingNode* c) {
  FillRingNode* p = c->prev;
  FillRingNode* q = c->next;
  if (c->sign != CORNER_CONVEX) state->nonconvex_count--;
  fill_append(state, p->index, c->index, q->index);
  // map is null when the polygon had no non-convex corner at preparation.
  if (state->tree.map) corner_tree_remove(&state->tree, c->index);
  // Moves head off the clipped node so the final triangle is read from live nodes.
  if (c == state->head) state->head = q;
  p->next = q;
  q->prev = p;
  state->ring_size--;
}

void fill_reevaluate(FillState* state, FillRingNode* node) {
  // Convex corners are never re-signed, so a node that reaches the tree removal was non-convex at
  // preparation, which means the map exists.
  if (node->sign == CORNER_CONVEX) return;
  ring_node_update_sign(state, node);
  if (node->sign == CORNER_CONVEX) {
    state->nonconvex_count--;
    corner_tree_remove(&state->tree, node->index);
  }
}

// Each pass scans at most ring_size corners for an ear; there are n - 3 clips plus the final
// triangle, so a square gives one clip and two triangles.
void fill_clip_ears(FillState* state) {
  FillRingNode* start = state->head;
  bool forward = true;
  while (state->ring_size > 3) {
    FillRingNode* ear = nullptr;
    FillRingNode* c = start;
    for (uint32_t k = 0; k < state->ring_size; k++) {
      if (fill_is_ear(state, c)) {
        ear = c;
        break;
      }
      c = forward ? c->next : c->prev;
    }
    if (!ear) {
      // No ear (degenerate input): clip the first corner that is not reflex, so
      // the triangle count still comes out n - 2.
      c = start;
      do {
        if (c->sign != CORNER_REFLEX) {
          ear = c;
          break;
        }
        c = c->next;
      } while (c != start);
      if (!ear) ear = start;
    }
    FillRingNode* p = ear->prev;
    FillRingNode* q = ear->next;
    fill_clip(state, ear);
    fill_reevaluate(state, p);
    fill_reevaluate(state, q);
    // Resume next to the clipped ear; turn round only where the neighbourhood is
    // not convex.
    if (forward) {
      // Resumes just past the new neighbour; when that corner is not convex, steps one further and
      // scans the other way.
      start = q->next;
      if (start->sign != CORNER_CONVEX) {
        start = start->next;
        forward = false;
      }
    } else {
      start = p->prev;
      if (start->sign != CORNER_CONVEX) {
        start = start->prev;
        forward = true;
      }
    }
  }
  // The three nodes left form the last triangle.
  FillRingNode* h = state->head;
  fill_append(state, h->index, h->next->index, h->next->next->index);
}

void fill_ring_prepare(FillState* state, const float (*points)[2], uint32_t n, int32_t winding,
                       uint32_t (*triangles)[3], Scratch* scratch) {
  state->points = points;
  state->ring_size = n;
  state->triangles = triangles;
  state->triangle_count = 0;
  state->tree.nodes = nullptr;
  state->tree.points = points;
  state->tree.root = POLYFILL_NONE;
  state->tree.live_count = 0;
  state->tree.map = nullptr;

  FillRingNode* ring = static_cast<FillRingNode*>(scratch_take(scratch, sizeof(FillRingNode) * n));
  // Winding 1 keeps the order, 0 lets the sign of poly2d_signed_area2 decide, and any other value
  // reverses it.
  bool keep_order = winding == 1;
  if (winding == 0) keep_order = poly2d_signed_area2(points, n) >= 0.0f;
  for (uint32_t i = 0; i < n; i++) {
    // Reversal is done in the index mapping, so the ring runs backwards through the points.
    ring[i].index = keep_order ? i : n - 1 - i;
    ring[i].next = &ring[i + 1 == n ? 0 : i + 1];
    ring[i].prev = &ring[i == 0 ? n - 1 : i - 1];
  }
  state->head = &ring[0];

  uint32_t count = 0;
  // Signs are computed only after every link is set.
  for (uint32_t i = 0; i < n; i++) {
    ring_node_update_sign(state, &ring[i]);
    if (ring[i].sign != CORNER_CONVEX) count++;
  }
  state->nonconvex_count = count;
  if (count > 0) {
    CornerTreeNode* nodes = static_cast<CornerTreeNode*>(scratch_take(scratch, sizeof(CornerTreeNode) * count));
    uint32_t* map = static_cast<uint32_t*>(scratch_take(scratch, sizeof(uint32_t) * n));
    // 0xFF bytes make every entry POLYFILL_NONE, so convex points have no tree node.
    memset(map, 0xFF, sizeof(uint32_t) * n);
    corner_tree_build(state, nodes, map, n);
  }
}

void polyfill_calc(const float (*points)[2], uint32_t n, int32_t winding, uint32_t (*triangles)[3],
                   Scratch* scratch) {
  FillState state;
  fill_ring_prepare(&state, points, n, winding, triangles, scratch);
  fill_clip_ears(&state);
}

}  // namespace

// Scratch is taken from arena and not freed here.
void polyfill_triangulate_arena(const float (*points)[2], uint32_t n, int32_t winding,
                                uint32_t (*triangles)[3], MemArena* arena) {
  // Below 3 points there is nothing to clip and no head node to read.
  if (n < 3) return;
  Scratch scratch = {arena, nullptr};
  polyfill_calc(points, n, winding, triangles, &scratch);
}

void BLI_polyfill_calc(const float (*points)[2], uint32_t n, int32_t winding, uint32_t (*triangles)[3]) {
  if (n < 3) return;
  if (n <= 8192) {
    // One ring node, tree node and map entry per point is the most the three takes can ask for,
    // and 3 * 8 covers their rounding padding.
    const size_t bytes = (sizeof(FillRingNode) + sizeof(CornerTreeNode) + sizeof(uint32_t)) * n + 3 * 8;
    Scratch scratch = {nullptr, static_cast<unsigned char*>(POLYFILL_ALLOCA(bytes))};
    polyfill_calc(points, n, winding, triangles, &scratch);
    return;
  }
  // Larger polygons use an arena that is destroyed before returning.
  MemArena* arena = memarena_create(sizeof(FillRingNode) * n, "BLI_polyfill_calc");
  Scratch scratch = {arena, nullptr};
  polyfill_calc(points, n, winding, triangles, &scratch);
  memarena_destroy(arena);
}
