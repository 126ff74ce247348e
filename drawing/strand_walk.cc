#include "drawing/strand_walk.h"

namespace {

namespace PS = host::ParticleSystem;

const void* edit_of(const void* psys) { return host_get(psys, PS::edit_cache); }

}  // namespace

const void* strand_fill_source(const void* psys) {
  if (edit_of(psys) == nullptr) {
    const void* original = host_get(psys, PS::original);
    if (original != nullptr && edit_of(original) != nullptr) return original;
  }
  return psys;
}

StrandWalk strand_walk_of(const void* system, bool all_children) {
  StrandWalk walk = {};
  void* const* parents = host_get(system, PS::path_cache);
  void* const* children = host_get(system, PS::child_path_cache);
  const void* settings = host_get(system, PS::settings);
  const bool show_parents =
      (host_get(settings, host::HostParticleSettings::display_flag) &
       static_cast<int32_t>(host::HostParticleSettings::display_flag_parents)) != 0;
  if (parents != nullptr && (children == nullptr || show_parents)) {
    walk.parents = {parents, host_get(system, PS::particle_count)};
  }
  if (children != nullptr) {
    const int64_t cached = host_get(system, PS::child_path_cache_count);
    int64_t n = cached;
    if (!all_children) {
      const int64_t percent = host_get(settings, host::HostParticleSettings::child_display_percent);
      n = percent * host_get(system, PS::child_count) / 100;
    }
    walk.children = {children, n < cached ? n : cached};
  }
  return walk;
}

StrandRange strand_edit_paths(const void* edit) {
  void* const* paths = host_get(edit, host::ParticleEditCache::path_cache);
  if (paths == nullptr) return {nullptr, 0};
  return {paths, host_get(edit, host::ParticleEditCache::path_cache_count)};
}

void strand_counts_add(const StrandRange& range, StrandCounts* counts) {
  strand_range_each(range, [&](const void*, int32_t segments, int64_t) {
    counts->points += int64_t{segments} + 1;
    counts->elems += int64_t{segments} + 2;
    counts->strands += 1;
  });
}
