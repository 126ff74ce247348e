// Which particle system and which strands the drawing module draws. A strand is
// one path of a path cache: a first key whose segment count s > 0, followed by s
// more keys; strands with s <= 0 are skipped everywhere and take no room.
#pragma once

#include <cstdint>

#include "hostdata/host_layout.h"

// The system the fillers read: the passed one, or its original when the passed
// one has no edit data and the original has.
const void* strand_fill_source(const void* psys);

// Strands of one path cache, in the walk's order.
struct StrandRange {
  void* const* paths;  // one HostPathCacheKey array per strand
  int64_t count;
};

// The walk of a system S:
//   parents, when S has a parent path cache and either no child path cache or
//   the settings show parents together with children: paths 0 .. particle count - 1;
//   children, when S has a child path cache: paths 0 .. n - 1 with n the child
//   display percentage of the child count (64-bit, truncating), or the whole
//   child path count with `all_children`; n never exceeds the child path count,
//   the cache's own length.
struct StrandWalk {
  StrandRange parents;
  StrandRange children;
};
StrandWalk strand_walk_of(const void* system, bool all_children);

// The edit path cache of an edit cache (count 0 without one).
StrandRange strand_edit_paths(const void* edit);

inline int32_t strand_segments(const void* first_key) {
  return host_get(first_key, host::HostPathCacheKey::segment_count);
}

// Calls visit(first_key, segments, index) for every taken strand of the range.
template <class Visit>
inline void strand_range_each(const StrandRange& range, Visit&& visit) {
  for (int64_t i = 0; i < range.count; ++i) {
    const void* first = range.paths[i];
    const int32_t segments = strand_segments(first);
    if (segments > 0) visit(first, segments, i);
  }
}

// Point, element and strand counts of the taken strands of a range.
struct StrandCounts {
  int64_t points;   // sum of segments + 1
  int64_t elems;    // sum of segments + 2
  int64_t strands;
};
void strand_counts_add(const StrandRange& range, StrandCounts* counts);
