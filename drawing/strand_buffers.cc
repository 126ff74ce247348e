/*
 * Fills the hair strand buffers from the walk of strand_fill_source, visiting parent strands
 * before child strands and skipping strands without segments. Each filler writes only as many
 * records as its VertAttrStep or GPU buffer reports, but keeps counting past that, so point
 * numbers stay the same across the separate buffers. hair_cache_info gives the sizes to allocate,
 * clamped to int32.
 */
#include "drawing/strand_buffers.h"

#include <cmath>
#include <cstring>

#include "drawing/gpu_records.h"
#include "drawing/strand_walk.h"
#include "hostdata/edit_cache.h"
#include "hostdata/particle_random.h"

namespace {

namespace PK = host::HostPathCacheKey;

constexpr uint32_t kRestart = 0xFFFFFFFFu;
// Record widths: four f32 for a position, one u32 first point, one u16 segment count, and f32 plus
// two 32-bit integers for a random-table record.
constexpr uint32_t kPositionBytes = 16;
constexpr uint32_t kFirstPointBytes = 4;
constexpr uint32_t kSegmentBytes = 2;
constexpr uint32_t kFrandBytes = 12;

// Saturates rather than wraps, e.g. 3000000000 becomes 2147483647. The counts passed in are never
// negative, so there is no lower bound.
inline int32_t clamp_count(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

template <class Visit>
void walk_each(const StrandWalk& walk, Visit&& visit) {
  // Parents first, then children. The fillers line up because they all use this order.
  strand_range_each(walk.parents, visit);
  strand_range_each(walk.children, visit);
}

// Writes one strand's records from record `next` on, as far as the buffer
// holds them; returns the record after the strand.
int64_t write_strand_positions(const void* first, int32_t segments, const VertAttrStep& step, int64_t next) {
  // Kept so the second pass can divide this strand's records by the total length.
  const int64_t strand_start = next;
  float previous[3];
  // Starting from the root means point 0 adds no length.
  std::memcpy(previous, host_ptr(first, PK::location), sizeof(previous));
  float running = 0.0f;
  // A strand of s segments has s + 1 points. next advances even for points that do not fit, so the
  // returned index matches the point numbering of hair_fill_strand_data.
  for (int32_t k = 0; k <= segments; ++k, ++next) {
    const void* key = host_elem(first, PK::stride, k);
    float co[3];
    std::memcpy(co, host_ptr(key, PK::location), sizeof(co));
    if (k > 0) {
      const float dx = co[0] - previous[0], dy = co[1] - previous[1], dz = co[2] - previous[2];
      running += std::sqrt(dx * dx + dy * dy + dz * dz);
      std::memcpy(previous, co, sizeof(co));
    }
    // A point past the buffer's capacity is dropped, but its length still counts toward the total.
    if (next < step.records) {
      const float record[4] = {co[0], co[1], co[2], running};
      std::memcpy(step.start + next * step.stride, record, sizeof(record));
    }
  }
  // The second pass steps by the format's stride too, over the records written.
  if (running > 0.0f) {
    // Only records that were actually written are rescaled.
    const int64_t written_end = next < step.records ? next : step.records;
    for (int64_t r = strand_start; r < written_end; ++r) {
      // The length is the fourth float, at byte 12 of the record.
      unsigned char* length = step.start + r * step.stride + 3 * sizeof(float);
      float value;
      std::memcpy(&value, length, sizeof(value));
      value /= running;
      std::memcpy(length, &value, sizeof(value));
    }
  }
  return next;
}

}  // namespace

bool hair_cache_info(const void* psys, bool use_edit, HairCacheCounts* out) {
  *out = {};
  if (psys == nullptr) return false;
  StrandCounts counts = {};
  const void* edit = psys_edit_cache_get(psys);
  if (use_edit) {
    // With use_edit and no edit cache, the counts stay 0 but the call still succeeds.
    if (edit != nullptr) strand_counts_add(strand_edit_paths(edit), &counts);
  } else {
    // Counted from the original whenever either side is in edit mode; the
    // fillers choose differently (see strand_fill_source).
    const void* system = edit != nullptr ? psys_orig_get(psys) : psys;
    const StrandWalk walk = strand_walk_of(system, false);
    strand_counts_add(walk.parents, &counts);
    strand_counts_add(walk.children, &counts);
  }
  out->points = clamp_count(counts.points);
  out->elems = clamp_count(counts.elems);
  out->strands = clamp_count(counts.strands);
  return true;
}

void hair_fill_positions(const void* psys, void* vertbuf) {
  VertAttrStep step;
  vertbuf_attr_step(vertbuf, 0, kPositionBytes, &step);
  const StrandWalk walk = strand_walk_of(strand_fill_source(psys), false);
  // Runs over the points of all strands, so each strand continues where the previous one stopped.
  int64_t next = 0;
  walk_each(walk, [&](const void* first, int32_t segments, int64_t) {
    next = write_strand_positions(first, segments, step, next);
  });
}

void hair_fill_strand_data(const void* psys, void* first_points, void* segments_buffer) {
  VertAttrStep firsts, segments;
  vertbuf_attr_step(first_points, 0, kFirstPointBytes, &firsts);
  vertbuf_attr_step(segments_buffer, 0, kSegmentBytes, &segments);
  const StrandWalk walk = strand_walk_of(strand_fill_source(psys), false);
  int64_t strand = 0;
  // The running first-point index. Strands of 3 and 2 segments get first points 0 and 4.
  uint32_t point = 0;
  walk_each(walk, [&](const void*, int32_t count, int64_t) {
    if (strand < firsts.records) std::memcpy(firsts.start + strand * firsts.stride, &point, sizeof(point));
    if (strand < segments.records) {
      // Only the low 16 bits of the segment count fit the u16 record.
      const uint16_t low = static_cast<uint16_t>(count);
      std::memcpy(segments.start + strand * segments.stride, &low, sizeof(low));
    }
    ++strand;
    // Advances even when the record did not fit, so later indices still match the position buffer.
    point += static_cast<uint32_t>(count) + 1u;
  });
}

int32_t hair_fill_segment_indices(const void* psys, void* gpu_buffer, int32_t res) {
  const int64_t capacity = gpu_buffer_element_count(gpu_buffer);
  uint32_t* out = static_cast<uint32_t*>(gpu_buffer_data(gpu_buffer));
  const StrandWalk walk = strand_walk_of(strand_fill_source(psys), false);
  // p counts integers written and v is the next vertex number.
  int64_t p = 0;
  uint32_t v = 0;
  walk_each(walk, [&](const void*, int32_t, int64_t) {
    // With res <= 0, each strand gets only its restart value.
    if (res > 0) {
      const int64_t room = capacity - p;
      const int64_t n = res < room ? res : room;
      uint32_t* run = out + p;
      for (int64_t i = 0; i < n; ++i) run[i] = v + static_cast<uint32_t>(i);
      p += n;
      // v advances by the full res even when the run was cut short. With res 3 and two strands,
      // the output is 0 1 2 R 3 4 5 R, and the call returns 8.
      v += static_cast<uint32_t>(res);
    }
    // The restart is written only when there is room, so p never passes capacity.
    if (p < capacity) out[p++] = kRestart;
  });
  return clamp_count(p);
}

void hair_fill_frand(void* vertbuf) {
  VertAttrStep step;
  vertbuf_record_step(vertbuf, kFrandBytes, &step);
  // The shaders draw from the same tables the other modules use.
  frand_tables_init();
  // Capped both by the buffer's records and by the table's length.
  const int64_t n = step.records < frand_table_size ? step.records : frand_table_size;
  for (int64_t i = 0; i < n; ++i) {
    unsigned char* record = step.start + i * step.stride;
    // Base at byte 0, seed offset at byte 4, seed multiplier at byte 8.
    std::memcpy(record, &frand_tables.base[i], sizeof(float));
    std::memcpy(record + 4, &frand_tables.seed_offset[i], sizeof(int32_t));
    std::memcpy(record + 8, &frand_tables.seed_multiplier[i], sizeof(int32_t));
  }
}
