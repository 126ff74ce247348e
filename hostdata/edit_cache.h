// A particle system, its edit cache and the host records around them, as every
// module names them: one readable alias per record, and the idioms that more
// than one module needs (the original of a system or a data-block, the edit
// cache a system is edited through, the hair colour property, the saved
// root-hidden bit, a batch marked for rebuild), spelled once on top of the
// layout table's accessors.
#pragma once

#include <cstdint>

#include "hostdata/host_layout.h"
#include "hostdata/idprops.h"

namespace Psys = host::ParticleSystem;
namespace Particle = host::ParticleData;
namespace HairKey = host::BakeKey;
namespace ParticleSettings = host::HostParticleSettings;
namespace EditCache = host::ParticleEditCache;
namespace EditPoint = host::PTCacheEditPoint;
namespace EditKey = host::PTCacheEditKey;
namespace EditSettings = host::HostParticleEditSettings;
namespace BrushSlot = host::HostParticleBrush;
namespace IDProperty = host::HostIDProperty;

// The original of an evaluated particle system; the system itself when it is
// the original.
inline void* psys_orig_get(const void* psys) {
  void* original = host_get(psys, Psys::original);
  return original != nullptr ? original : const_cast<void*>(psys);
}

// The original of an evaluated data-block (any record with the ID header); the
// data-block itself when it is the original.
inline void* id_orig_get(const void* id) {
  void* original = host_get(id, host::HostIDHeader::original);
  return original != nullptr ? original : const_cast<void*>(id);
}

// The edit cache a system is edited through: its own, else its original's.
// Null when neither has one (outside particle edit mode).
inline void* psys_edit_cache_get(const void* psys) {
  void* edit = host_get(psys, Psys::edit_cache);
  if (edit != nullptr) return edit;
  const void* original = host_get(psys, Psys::original);
  return original != nullptr ? host_get(original, Psys::edit_cache) : nullptr;
}

// Particle i of a system; the edit cache's point i belongs to particle i of the
// cache's particle system.
inline void* psys_particle(const void* psys, int64_t i) {
  return host_elem(host_get(psys, Psys::particles), Particle::stride, i);
}

inline bool edit_point_hidden(const void* point) { return host_get(point, EditPoint::flag) & EditPoint::flag_hidden; }

// The add-on's per-hair colours: the property "hair_color__" (an array of
// doubles, red, green, blue per parent hair) in the ID-property group of a
// data-block (the particle settings). The first child of that name; null
// without a group or such a child.
inline void* hair_color_property_find(const void* id) {
  const void* group = host_get(id, host::HostIDHeader::id_properties);
  return group != nullptr ? idprop_find(group, "hair_color__") : nullptr;
}

// Parent colours a property of `length` doubles holds: three doubles each. In
// integer division: a float quotient rounds up to the next whole colour for
// lengths past 2^24, and a reader would read a colour the array does not hold.
inline int32_t hair_color_count(int32_t length) { return length / 3; }

// The saved copy of an edit point's hidden state, which survives the host's
// rebuilds of the edit data: HairKey::edit_flag_root_hidden in the edit flag
// of its hair's first key (`first_key`, a BakeKey).
inline bool hair_root_hidden(const void* first_key) {
  return (host_get(first_key, HairKey::edit_flag) & HairKey::edit_flag_root_hidden) != 0;
}
inline void hair_root_set_hidden(void* first_key, bool hidden) {
  const uint16_t flag = host_get(first_key, HairKey::edit_flag);
  const uint16_t bit = static_cast<uint16_t>(HairKey::edit_flag_root_hidden);
  host_set(first_key, HairKey::edit_flag,
           hidden ? static_cast<uint16_t>(flag | bit) : static_cast<uint16_t>(flag & ~bit));
}

// Flags a gpu_batch (not null) for rebuild and drops its bound shader, so the
// host sets both up again at its next draw.
inline void gpu_batch_mark_dirty(void* batch) {
  host_set(batch, host::gpu_batch::flag,
           host_get(batch, host::gpu_batch::flag) | static_cast<uint32_t>(host::gpu_batch::BATCH_DIRTY));
  host_set(batch, host::gpu_batch::shader, nullptr);
}
