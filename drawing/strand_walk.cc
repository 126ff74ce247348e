/*
 * Chooses the system to draw and the strands of it, from its parent and child path caches and its
 * display settings. strand_counts_add sums the sizes over the strands that strand_range_each
 * takes.
 */
#include "drawing/strand_walk.h"

#include "hostdata/edit_cache.h"

const void* strand_fill_source(const void* psys) {
  // Only the original has edit data: the edit cache a system is edited through
  // is then its original's.
  if (host_get(psys, Psys::edit_cache) == nullptr && psys_edit_cache_get(psys) != nullptr) return psys_orig_get(psys);
  return psys;
}

StrandWalk strand_walk_of(const void* system, bool all_children) {
  StrandWalk walk = {};
  void* const* parents = host_get(system, Psys::path_cache);
  void* const* children = host_get(system, Psys::child_path_cache);
  const void* settings = host_get(system, Psys::settings);
  const bool show_parents =
      (host_get(settings, ParticleSettings::display_flag) &
       static_cast<int32_t>(ParticleSettings::display_flag_parents)) != 0;
  // Parents are drawn alone, or alongside children only when the settings show parents.
  if (parents != nullptr && (children == nullptr || show_parents)) {
    walk.parents = {parents, host_get(system, Psys::particle_count)};
  }
  if (children != nullptr) {
    const int64_t cached = host_get(system, Psys::child_path_cache_count);
    int64_t n = cached;
    if (!all_children) {
      const int64_t percent = host_get(settings, ParticleSettings::child_display_percent);
      // A percentage of 50 with a child count of 7 gives 350 / 100 = 3.
      n = percent * host_get(system, Psys::child_count) / 100;
    }
    // Never more children than the cache holds.
    walk.children = {children, n < cached ? n : cached};
  }
  return walk;
}

StrandRange strand_edit_paths(const void* edit) {
  void* const* paths = host_get(edit, EditCache::path_cache);
  // Without an edit path cache, the range is empty.
  if (paths == nullptr) return {nullptr, 0};
  return {paths, host_get(edit, EditCache::path_cache_count)};
}

void strand_counts_add(const StrandRange& range, StrandCounts* counts) {
  strand_range_each(range, [&](const void*, int32_t segments, int64_t) {
    counts->points += int64_t{segments} + 1;
    // For each strand, elems counts one more than points: with 3 segments, 4 points and 5 elems.
    counts->elems += int64_t{segments} + 2;
    counts->strands += 1;
  });
}
