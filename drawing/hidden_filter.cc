/*
 * Hides the edit-hair strands of hidden edit points, and records each point's hidden state in its
 * particle's hair root. When no point is hidden, it clears the root flags and only sets the batch
 * cache's marker. Otherwise it rewrites the host's edit-hair index buffer in place, keeping the
 * visible strands each followed by a restart index, shrinks the buffer's count, and then sets the
 * marker. While the marker is set, later calls return at once.
 */
#include "drawing/hidden_filter.h"

#include <cstdint>

#include "drawing/gpu_records.h"
#include "drawing/strand_walk.h"
#include "hostdata/draw_cache.h"
#include "hostdata/edit_cache.h"

namespace {

// The particle's hair_keys pointer identifies the root whose hidden flag is set.
void set_root_hidden(const void* system, int64_t particle, bool hidden) {
  hair_root_set_hidden(host_get(psys_particle(system, particle), Particle::hair_keys), hidden);
}

// Vertex numbers advance over every strand, hidden ones too, so each kept strand still points at
// its own vertices in the unchanged vertex buffer. Example: strands of 2 and 3 segments, the first
// hidden, give 3, 4, 5, 6 and restart, so written is 5.
template <class Index>
uint32_t rewrite(Index* out, uint32_t capacity, Index restart, const StrandRange& paths, const void* points,
                 const void* system) {
  uint32_t written = 0;
  uint32_t base = 0;
  auto put = [&](Index v) {
    // Writes past the buffer's former count are dropped, so written never exceeds capacity and
    // nothing is written beyond the old indices.
    if (written < capacity) out[written++] = v;
  };
  strand_range_each(paths, [&](const void*, int32_t segments, int64_t l) {
    const bool hidden = edit_point_hidden(host_elem(points, EditPoint::stride, l));
    if (!hidden) {
      for (int32_t k = 0; k <= segments; ++k) put(static_cast<Index>(base + static_cast<uint32_t>(k)));
      put(restart);
    }
    // Every strand's root is updated, visible or not, so a point that is no longer hidden loses
    // its flag.
    set_root_hidden(system, l, hidden);
    base += static_cast<uint32_t>(segments) + 1u;
  });
  return written;
}

}  // namespace

void hair_hide_hidden_edit_paths(void* psys) {
  const void* edit = psys_edit_cache_get(psys);
  if (edit == nullptr || host_get(edit, EditCache::path_cache) == nullptr) return;
  // A set marker means this cache was already filtered or had nothing hidden.
  if (psys_batch_cache_get_hidden_filter_marker(psys) != 0) return;

  const void* points = host_get(edit, EditCache::points);
  const void* system = host_get(edit, EditCache::particle_system);
  const int64_t point_count = host_get(edit, EditCache::point_count);
  int64_t i = 0;
  // Stops at the first hidden point; the roots before it are cleared here, and rewrite later
  // visits them again.
  for (; i < point_count && !edit_point_hidden(host_elem(points, EditPoint::stride, i)); ++i) {
    set_root_hidden(system, i, false);
  }
  // No hidden point: the index buffer is left as the host built it.
  if (i == point_count) {
    psys_batch_cache_set_hidden_filter_marker(psys, 1);
    return;
  }

  // Without a buffer to filter the marker stays clear, so a later call, once
  // the host has built the buffer, still filters it.
  void* buffer = psys_batch_cache_edit_hair_index_buffer(psys);
  if (buffer == nullptr || indexbuf_data(buffer) == nullptr) return;
  const uint32_t capacity = indexbuf_count(buffer);
  // An empty or flagged-empty buffer has nothing to filter, and the marker stays clear.
  if (capacity == 0) return;
  const StrandRange paths = strand_edit_paths(edit);
  const uint32_t written =
      indexbuf_is_16bit(buffer)
          ? rewrite(static_cast<uint16_t*>(indexbuf_data(buffer)), capacity, uint16_t{0xFFFF}, paths, points, system)
          : rewrite(static_cast<uint32_t*>(indexbuf_data(buffer)), capacity, uint32_t{0xFFFFFFFF}, paths, points,
                    system);
  // The draw then reads only the filtered indices.
  indexbuf_set_count(buffer, written);
  psys_batch_cache_set_hidden_filter_marker(psys, 1);
}
