/*
 * Turns a clone preview's per-strand key arrays into the two flat arrays the exports return, and
 * frees the preview's memory on every return path through a scope guard. Flattening counts the
 * keys and segments of all strands, allocates one point array and one edge array, then copies each
 * strand's keys in order and writes an index pair for each pair of consecutive keys.
 */
#include "brush/clone_draw_result.h"

#include <cstdlib>
#include <cstring>

#include "support/scope_guard.h"

extern "C" {

void clone_draw_result_release(CloneDrawResult* result) {
  if (result->strands != nullptr) {
    for (int32_t s = 0; s < result->strand_count; s++) std::free(result->strands[s].points);
    std::free(result->strands);
  }
  // Zeroing makes a second release find null strands and a count of 0, so it frees nothing.
  std::memset(result, 0, sizeof(*result));
}

bool clone_draw_result_flatten(CloneDrawResult* result, float** points, int32_t* float_count, int32_t** edges,
                               int32_t* int_count) {
  // The preview is spent whatever the outcome.
  auto release = scope_exit([result] { clone_draw_result_release(result); });
  // For example, 2 strands holding 2 points in all are refused, because 2 >= 2.
  if (result->strand_count == 0 || result->strand_count >= result->point_count || result->strands == nullptr) {
    return false;
  }
  // Sized from the strands: an empty strand adds no point and no edge.
  int64_t key_total = 0, edge_total = 0;
  for (int32_t s = 0; s < result->strand_count; s++) {
    const int32_t k = result->strands[s].key_count;
    if (k > 0) key_total += k;
    if (k > 1) edge_total += k - 1;
  }
  // The extra element keeps the malloc size above zero when every strand is empty.
  auto* out_points = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(3 * key_total + 1)));
  auto* out_edges = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(2 * edge_total + 1)));
  if (out_points == nullptr || out_edges == nullptr) {
    std::free(out_points);
    std::free(out_edges);
    return false;
  }
  // p counts the points written so far, which is also the first global index of the next strand.
  int32_t p = 0, e = 0;
  for (int32_t s = 0; s < result->strand_count; s++) {
    const CloneDrawStrand& strand = result->strands[s];
    if (strand.key_count <= 0) continue;
    std::memcpy(out_points + 3 * p, strand.points, sizeof(float[3]) * static_cast<size_t>(strand.key_count));
    for (int32_t k = 0; k + 1 < strand.key_count; k++) {
      // Indices are global: a strand that starts at p = 5 with 3 keys adds the edges (5,6) and
      // (6,7).
      out_edges[e++] = p + k;
      out_edges[e++] = p + k + 1;
    }
    p += strand.key_count;
  }
  *points = out_points;
  *float_count = static_cast<int32_t>(3 * key_total);
  *edges = out_edges;
  *int_count = static_cast<int32_t>(2 * edge_total);
  return true;
}

}  // extern "C"
