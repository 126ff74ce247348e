/*
 * Restores or forgets the hidden state of hairs, kept as a saved bit on each hair's first key,
 * across rebuilds of the edit data. The on path clears that bit on every particle of the original
 * system. The off path sets EditPoint::flag_hidden on the edit points whose first key carries the
 * bit. Both walk particles by index, skipping hairs without keys. The restore bounds its walk by
 * the smaller of the edit point count and the particle count.
 */
#include "brush/hide_states.h"

#include <algorithm>

#include "brush/edit_access.h"
#include "brush/stroke_context.h"
#include "hostdata/host_layout.h"

namespace {

// First hair key of particle i, or NULL for a hair without keys.
void* first_key(void* particles, int i) {
  void* pa = host_elem(particles, Particle::stride, i);
  // A key count of zero or below means the hair has no first key to hold a saved bit.
  if (host_get(pa, Particle::hair_key_count) <= 0) return nullptr;
  return host_get(pa, Particle::hair_keys);
}

void forget_saved_states(void* psys) {
  void* particles = host_get(psys, Psys::particles);
  const int count = host_get(psys, Psys::particle_count);
  for (int i = 0; i < count; i++) {
    void* key = first_key(particles, i);
    if (key == nullptr) continue;
    hair_root_set_hidden(key, false);
  }
}

void restore_saved_states(void* psys) {
  void* edit = psys_edit_cache_get(psys);
  // Without edit data or an edit path cache, nothing is restored.
  if (edit == nullptr || host_get(edit, EditCache::path_cache) == nullptr) return;
  void* owner = host_get(edit, EditCache::particle_system);
  if (owner == nullptr) return;
  void* particles = host_get(owner, Psys::particles);
  void* points = host_get(edit, EditCache::points);
  // One edit point per particle; the bound keeps a stale point count inside
  // the particle array.
  const int count = std::min(host_get(edit, EditCache::point_count), host_get(owner, Psys::particle_count));
  for (int i = 0; i < count; i++) {
    const void* key = first_key(particles, i);
    if (key == nullptr || !hair_root_hidden(key)) continue;
    void* point = host_elem(points, EditPoint::stride, i);
    // The flag field is 16 bits, so the OR is narrowed back. The OR leaves the point's other flag
    // bits unchanged.
    host_set(point, EditPoint::flag, static_cast<int16_t>(host_get(point, EditPoint::flag) | EditPoint::flag_hidden));
  }
}

}  // namespace

void edit_hair_set_hide_states(void* psys, bool on) {
  if (on) {
    // The saved bits are cleared on the original system, which may differ from the one passed in.
    forget_saved_states(psys_orig_get(psys));
  } else {
    restore_saved_states(psys);
  }
}
