// Hair strand buffers for the add-on's shaders: counts, point positions with
// the normalised length along the strand, per-strand first point and segment
// count, the segment index list with restarts, and the particle random table.
// Every writer stops at the destination's own capacity.
#pragma once

#include <cstdint>

// The counts of the chosen walk (see get_hair_cache_info in vistrel.h).
struct HairCacheCounts {
  int32_t points;   // point_len
  int32_t elems;    // elems_len
  int32_t strands;  // strands_len
};
// Fills `out`. False, all counts 0, without a system (address 0): there is
// nothing to count, and both interfaces refuse it.
bool hair_cache_info(const void* psys, bool use_edit, HairCacheCounts* out);

// Attribute 0 of the buffer: f32 x, y, z and length from the root / total length.
void hair_fill_positions(const void* psys, void* vertbuf);
// Attribute 0 of `first_points` (u32) and of `segments` (u16), one record per strand.
void hair_fill_strand_data(const void* psys, void* first_points, void* segments);
// Writes res vertex numbers and a restart per strand into the buffer's 32-bit
// elements; returns the number of integers written.
int32_t hair_fill_segment_indices(const void* psys, void* gpu_buffer, int32_t res);
// 1024 records of f32 base, u32 seed offset, u32 seed multiplier at attribute 0,
// which may span the attributes after it (see vertbuf_record_step).
void hair_fill_frand(void* vertbuf);
