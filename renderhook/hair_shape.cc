/*
 * Rewrites the per-key radii of the renderer's particle-hair geometry from the "cycles" properties
 * of the host's particle settings, which give an optional shape curve, an optional random factor
 * and the root, tip and shape values. hair_shape_gather walks the scene synchroniser's object map,
 * builds one record per particle system shown as hair, and fills the hook's hair_table with the
 * hairs whose settings changed. hair_shape_apply, called afterwards, rewrites those radii and tags
 * the scene. The hook's settings_cache keeps the values applied last for each settings block, so
 * unchanged settings are skipped on later calls; it is emptied when the synchroniser changes.
 */
#include "renderhook/hair_shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "hostdata/curve_mapping.h"
#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"
#include "hostdata/idprops.h"
#include "hostdata/particle_random.h"
#include "renderhook/render_layout.h"
#include "renderhook/render_nodes.h"

namespace {

// Flags of a record: which parts of the profile the settings ask for.
constexpr int32_t use_shape_curve = 1;
// Flags combine; a record whose flags are 0 writes no radii.
constexpr int32_t use_shape_random = 2;

// The slot of the seed tables that the per-curve random value mixes in.
constexpr int frand_mix_slot = 1;

// Compared with memcmp over sizeof, which includes the terminating NUL, so a node name must match
// exactly, not only by prefix.
constexpr char shape_curve_node_name[] = "hair_shape_curve";

// One particle system's share of a hair. Records follow the object's modifier order and their
// curves lie back to back, so the sum of the earlier records' curve_count is the index of a
// record's first curve. need_update starts true; the gather clears it for unchanged settings.
struct HairShapeRecord {
  bool need_update;
  int32_t flags;
  int64_t curve_count;
  int64_t keys_per_curve;
  int32_t seed;
  float range_start;
  float threshold;
  void* psys;
  void* shape_curve;  // curve_mapping or null
};

// What was applied last for one particle-settings block; settings_changed compares a fresh record
// with it and brings it up to date.
struct HairShapeCacheEntry {
  uint8_t close_tip = 0;
  int32_t flags = 0;
  int16_t curve_index = 0;
  int32_t change_counter = 0;
  int32_t seed = 0;
  float range_start = 0.0f;
  float threshold = 0.0f;
};

using RecordList = std::vector<HairShapeRecord>;

}  // namespace

// socket_mask is worked out once, from the first hair it is given; scene_sync is the synchroniser
// the cache belongs to; hair_table is rebuilt by every gather and read by apply; lengths is a
// scratch buffer shared by all curves.
struct HairShapeHook {
  uint64_t socket_mask = 0;
  void* scene_sync = nullptr;
  std::map<const void*, HairShapeCacheEntry> settings_cache;  // by HostParticleSettings
  std::map<void*, RecordList> hair_table;                     // by RenderHair
  std::vector<float> lengths;                                  // cumulative, one curve at a time
};

namespace {

// Bitwise, so a NaN property equals itself and never counts as a change on every call, while -0
// and +0 differ.
bool float_bits_equal(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// The curve_mapping of the last node named "hair_shape_curve" of the curve type
// in the settings' "shape_curve" data-block, with its tables built when the
// first curve has none; null when there is none.
void* find_shape_curve(const void* settings) {
  const void* block = idprop_get_id(settings, "cycles", "shape_curve");
  if (block == nullptr) return nullptr;
  void* cumap = nullptr;
  // The loop does not stop at a match: the last matching node in the list wins.
  for (const void* node = host_get(block, host::HostShapeCurve::first_node); node != nullptr;
       node = host_get(node, host::HostNode::next)) {
    if (std::memcmp(host_ptr(node, host::HostNode::name), shape_curve_node_name, sizeof(shape_curve_node_name)) == 0 &&
        host_get(node, host::HostNode::type) == host::HostNode::type_curve) {
      cumap = host_get(node, host::HostNode::storage);
    }
  }
  // Only curve 0's table is checked; when it is missing, the tables of all curves are rebuilt.
  if (cumap != nullptr && host_get(curve_mapping_curve_at(cumap, 0), host::curve_mapping_curve::table) == nullptr) {
    curve_mapping_rebuild_all_tables(cumap);
  }
  return cumap;
}

// The curve of `cumap` that evaluation uses (its current curve), or -1 when
// the index is out of range or that curve has no table: such a mapping counts
// as no shape curve.
int usable_curve(const void* cumap) {
  if (cumap == nullptr) return -1;
  const int32_t c = host_get(cumap, host::curve_mapping::current_curve);
  if (c < 0 || c >= host::curve_mapping::curve_count) return -1;
  if (host_get(curve_mapping_curve_at(cumap, c), host::curve_mapping_curve::table) == nullptr) return -1;
  return c;
}

bool close_tip_of(const void* settings) {
  return (host_get(settings, ParticleSettings::shape_flag) & ParticleSettings::shape_close_tip) != 0;
}

// Always false while socket_mask is still 0, so hair_shape_socket_mask must run first.
bool hair_modified(const HairShapeHook* hook, const void* hair) {
  return (host_get(hair, render::RenderNode::modified_mask) & hook->socket_mask) != 0;
}

// Records of one object's particle systems that the renderer shows as hair;
// false when the totals do not match the hair (the records are then dropped).
bool build_records(const void* object, bool final_render, const void* hair, RecordList& records) {
  int64_t curve_total = 0;
  int64_t key_total = 0;
  bool overflow = false;
  // Only modifiers enabled for the current mode (render or viewport) take part.
  const int32_t mode_bit =
      static_cast<int32_t>(final_render ? host::HostModifier::mode_render : host::HostModifier::mode_viewport);
  for (const void* md = host_get(object, host::Object::first_modifier); md != nullptr;
       md = host_get(md, host::HostModifier::next)) {
    if (host_get(md, host::HostModifier::type) != host::HostModifier::type_particle_system) continue;
    if ((host_get(md, host::HostModifier::mode) & mode_bit) == 0) continue;
    void* psys = host_get(md, host::HostParticleSystemModifier::particle_system);
    const void* part = host_get(psys, Psys::settings);
    if (host_get(part, ParticleSettings::type) != ParticleSettings::type_hair ||
        host_get(part, ParticleSettings::render_as) != ParticleSettings::render_as_path)
      continue;
    int64_t n = host_get(psys, Psys::child_count);
    const int steps = final_render ? host_get(part, ParticleSettings::render_steps)
                                   : host_get(part, ParticleSettings::display_steps);
    // In preview only the displayed share of children counts: 1000 children at 10 percent give 100
    // curves.
    if (!final_render) {
      const double share = static_cast<double>(static_cast<float>(n) *
                                               static_cast<float>(host_get(part, ParticleSettings::child_display_percent))) /
                           100.0;
      n = static_cast<int64_t>(share);  // |share| < 2^31 * 2^15 / 100: fits
    }
    // Unless children are enabled and at least one remains, the parent particles add their own
    // curves: no child type, 0 children and 50 particles give 50.
    if (!(host_get(part, ParticleSettings::child_type) != ParticleSettings::child_type_none && n != 0))
      n += host_get(psys, Psys::particle_count);
    // A negative count (a negative display percentage in preview) is no
    // curves at all: counted, it would pull the next system's curves before
    // the first.
    if (n <= 0) continue;
    // In 64 bits: 1 << 31 keys or n x keys beyond the int range must not wrap
    // into a total that happens to match.
    int64_t keys = (int64_t{1} << (steps & 31)) + 1;
    if (host_get(part, ParticleSettings::extra_steps_mode) == ParticleSettings::extra_steps_added)
      keys += std::max<int32_t>(host_get(part, ParticleSettings::extra_step_count), 1);
    int64_t product;
    overflow |= __builtin_mul_overflow(n, keys, &product);
    overflow |= __builtin_add_overflow(key_total, product, &key_total);
    curve_total += n;

    const int32_t flags = (idprop_get_bool(part, "cycles", "use_shape_curve", false) ? use_shape_curve : 0) |
                          (idprop_get_bool(part, "cycles", "use_shape_random", false) ? use_shape_random : 0);
    records.push_back(HairShapeRecord{true, flags, n, keys, idprop_get_int(part, "cycles", "random_seed", 0),
                                      idprop_get_float(part, "cycles", "radius_range_start", 0.0f),
                                      idprop_get_float(part, "cycles", "random_threshold", 0.0f), psys,
                                      find_shape_curve(part)});
  }
  // Zero totals are rejected too, so a hair with no matching systems gets no records.
  return !overflow && curve_total != 0 && key_total != 0 &&
         curve_total == host_get(hair, render::RenderHair::curve_first_key_length) &&
         key_total == host_get(hair, render::RenderHair::curve_keys_length);
}

// Compares the record with what was applied last for its settings, updating
// the cache entry; true when the radii must be rewritten.
bool settings_changed(HairShapeCacheEntry& entry, const HairShapeRecord& r, const void* settings) {
  bool changed = false;
  // A flag change counts only when some flag stays on: switching both off does not rewrite the
  // radii.
  if (entry.flags != r.flags) {
    entry.flags = r.flags;
    changed = r.flags != 0;
  }
  const uint8_t close_tip = close_tip_of(settings) ? 1 : 0;
  if (entry.close_tip != close_tip) {
    entry.close_tip = close_tip;
    changed = true;
  }
  // The curve's current index and change timestamp are compared only while the curve flag is set
  // and a curve was found.
  if ((r.flags & use_shape_curve) && r.shape_curve != nullptr) {
    const int32_t index = host_get(r.shape_curve, host::curve_mapping::current_curve);
    const int32_t counter = host_get(r.shape_curve, host::curve_mapping::changed_timestamp);
    if (entry.curve_index != index || entry.change_counter != counter) {
      entry.curve_index = static_cast<int16_t>(index);
      entry.change_counter = counter;
      changed = true;
    }
  }
  // With random off, the random fields of the entry keep their old values.
  if ((r.flags & use_shape_random) &&
      (entry.seed != r.seed || !float_bits_equal(entry.range_start, r.range_start) ||
       !float_bits_equal(entry.threshold, r.threshold))) {
    entry.seed = r.seed;
    entry.range_start = r.range_start;
    entry.threshold = r.threshold;
    changed = true;
  }
  return changed;
}

// Entry for settings seen for the first time; the curve fields stay 0 when there is no shape
// curve.
HairShapeCacheEntry new_entry(const HairShapeRecord& r, const void* settings) {
  HairShapeCacheEntry e;
  e.close_tip = close_tip_of(settings) ? 1 : 0;
  e.flags = r.flags;
  e.seed = r.seed;
  e.range_start = r.range_start;
  e.threshold = r.threshold;
  if (r.shape_curve != nullptr) {
    e.curve_index = static_cast<int16_t>(host_get(r.shape_curve, host::curve_mapping::current_curve));
    e.change_counter = host_get(r.shape_curve, host::curve_mapping::changed_timestamp);
  }
  return e;
}

// Random factor of curve i (counted within its record) of a record.
float random_factor(const HairShapeRecord& r, int64_t i) {
  if (!(r.flags & use_shape_random)) return 1.0f;
  const FrandTables& tab = frand_tables;
  const float t = r.threshold;
  const uint32_t mix_mul = static_cast<uint32_t>(tab.seed_multiplier[frand_mix_slot]);
  const uint32_t mix_off = static_cast<uint32_t>(tab.seed_offset[frand_mix_slot]);
  const uint32_t ui = static_cast<uint32_t>(i);
  constexpr uint32_t mask = frand_table_size - 1;
  // With a positive threshold, a curve whose three table values give a sum below 1.5 x threshold
  // keeps factor 1.
  if (t > 0.0f) {
    // A negative seed takes slot seed & 1023, inside the table.
    const uint32_t seed_off = static_cast<uint32_t>(tab.seed_offset[static_cast<uint32_t>(r.seed) & mask]);
    const float b27 = tab.base[(seed_off + (ui + 27u) * mix_mul) & mask];
    const float b28 = tab.base[(seed_off + (ui + 28u) * mix_mul) & mask];
    const float b29 = tab.base[(seed_off + (ui + 29u) * mix_mul) & mask];
    if (std::fabs(((b27 - 1.5f) + b28) + b29) < 1.5f * t) return 1.0f;
  }
  float e = tab.base[((static_cast<uint32_t>(r.seed) + ui) * mix_mul + mix_off) & mask];
  if (t < 0.0f) {
    // Clamped before the conversion: -t x count may exceed any integer range.
    const float count = static_cast<float>(r.curve_count);
    float share = -t * count;
    if (share > count) share = count;
    // A negative threshold divides the factor by 3 for the first curves: t = -0.25 over 1000
    // curves gives 250 curves, indices 0 to 249.
    if (i < static_cast<int64_t>(share)) e = e / 3.0f;
  }
  // Clamped to [range_start, 1], with range_start tested first: range 0.3 and e = 0.1 give 0.3, e
  // = 1.4 gives 1.0, and a range_start above 1 wins.
  if (r.range_start > e) return r.range_start;
  return e > 1.0f ? 1.0f : e;
}

// Rewrites the radii of one hair from its records; true when the hair was
// tagged modified.
bool hair_shape_radii(HairShapeHook* hook, void* hair, const RecordList& records) {
  // Read under the scene mutex: the renderer may have resized the hair since
  // the unlocked gather.
  const int64_t first_key_length = host_get(hair, render::RenderHair::curve_first_key_length);
  const int64_t key_length = host_get(hair, render::RenderHair::curve_keys_length);
  const int32_t* first_keys = host_get(hair, render::RenderHair::curve_first_key);
  const unsigned char* keys = reinterpret_cast<const unsigned char*>(host_get(hair, render::RenderHair::curve_keys));
  float* radius = host_get(hair, render::RenderHair::curve_radius);
  // Bytes from one key to the next; the first three floats of a key are its position.
  constexpr long long key_stride = render::RenderHair::key_stride;

  bool processed = false;
  // Index of the current record's first curve in the hair's curve arrays, advanced for skipped
  // records too.
  int64_t g = 0;
  for (const HairShapeRecord& r : records) {
    const int curve = usable_curve(r.shape_curve);
    const bool has_curve = curve >= 0;
    // Skipped: no profile, a curve-only profile without a usable curve, or settings unchanged
    // since the last apply.
    if (r.flags == 0 || (r.flags == use_shape_curve && !has_curve) || !r.need_update) {
      g += r.curve_count;
      continue;
    }
    processed = true;
    if (r.flags & use_shape_random) frand_tables_init();

    const void* part = host_get(r.psys, Psys::settings);
    const float half = 0.5f * host_get(part, ParticleSettings::radius_scale);
    const float root = half * host_get(part, ParticleSettings::root_radius);
    const float tip = half * host_get(part, ParticleSettings::tip_radius);
    const float shape = host_get(part, ParticleSettings::strand_shape);
    const bool close_tip = close_tip_of(part);
    const bool use_curve = (r.flags & use_shape_curve) && has_curve;
    // Exponent from the strand shape: -0.5 gives 0.5, 0.5 gives 1/(1 - 0.5) = 2, 0 gives 1.
    const float power = shape < 0.0f ? 1.0f + shape : 1.0f / (1.0f - shape);
    const int64_t nkeys = r.keys_per_curve;
    // With a closed tip the last key's radius is left as it is.
    const int64_t written = close_tip ? nkeys - 1 : nkeys;
    hook->lengths.resize(static_cast<size_t>(nkeys));
    float* len = hook->lengths.data();

    for (int64_t i = 0; i < r.curve_count; ++i) {
      // A curve whose keys lie outside the hair's arrays keeps its radii.
      if (g + i < 0 || g + i >= first_key_length) continue;
      const int64_t first = first_keys[g + i];
      // The whole run of keys must lie inside the key array before any key is read.
      if (first < 0 || first + nkeys > key_length) continue;
      const unsigned char* key = keys + first * key_stride;
      len[0] = 0.0f;
      for (int64_t k = 1; k < nkeys; ++k) {
        const float* a = reinterpret_cast<const float*>(key + (k - 1) * key_stride);
        const float* b = reinterpret_cast<const float*>(key + k * key_stride);
        const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        // Cumulative arc length, so len[k] * inv runs from 0 at the root to 1 at the tip.
        len[k] = len[k - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
      }
      const float total = len[nkeys - 1];
      // A curve of zero length keeps its radii, which also keeps 1/total finite.
      if (total <= 0.0f) continue;
      const float inv = 1.0f / total;
      const float f = random_factor(r, i);
      float* out = radius + first;
      if (use_curve) {
        const float scale = half * f;
        for (int64_t k = 0; k < written; ++k)
          out[k] = curve_mapping_evaluate(r.shape_curve, curve, len[k] * inv) * scale;
      } else if (shape == 0.0f) {
        // Linear from root to tip: root 1, tip 0 at position 0.25 give 0.75 before the factor.
        for (int64_t k = 0; k < written; ++k) out[k] = ((1.0f - len[k] * inv) * (root - tip) + tip) * f;
      } else {
        for (int64_t k = 0; k < written; ++k)
          out[k] = (std::pow(1.0f - len[k] * inv, power) * (root - tip) + tip) * f;
      }
    }
    g += r.curve_count;
  }
  if (!processed) return false;
  // Makes sure the mask exists before hair_modified reads it.
  hair_shape_socket_mask(hook, hair);
  // A hair the renderer has already marked modified is neither tagged again nor counted as tagged.
  if (hair_modified(hook, hair)) return false;
  render_socket_tag_modified(hair, "curve_radius");
  return true;
}

}  // namespace

// nothrow: out of memory gives null instead of throwing.
HairShapeHook* hair_shape_hook_create() { return new (std::nothrow) HairShapeHook(); }

void hair_shape_hook_destroy(HairShapeHook* hook) { delete hook; }

// socket_mask and scene_sync survive, so the next gather treats every settings block as new and
// marks all its hair for rewriting.
void hair_shape_hook_clear(HairShapeHook* hook) {
  hook->settings_cache.clear();
  hook->hair_table.clear();
}

// The first hair decides the mask for the hook's lifetime; a mask that comes out 0 is worked out
// again on the next call.
uint64_t hair_shape_socket_mask(HairShapeHook* hook, const void* hair) {
  if (hook->socket_mask == 0) {
    uint64_t mask = 0;
    for (const char* name : {"curve_keys", "curve_first_key", "curve_radius"}) {
      // A socket the type lacks adds no bit.
      if (const void* s = render_socket_find(hair, name)) mask |= host_get(s, render::RenderSocketType::modified_flag);
    }
    hook->socket_mask = mask;
  }
  return hook->socket_mask;
}

bool hair_shape_gather(HairShapeHook* hook, void* scene_sync, bool resync) {
  // Cached entries belong to one synchroniser; a new one starts the cache empty.
  if (hook->scene_sync != scene_sync) {
    hook->scene_sync = scene_sync;
    hook->settings_cache.clear();
  }
  hook->hair_table.clear();
  // An object can appear under several keys; only its first entry is handled.
  std::set<const void*> visited;
  // Settings shared by several systems or objects are judged once per gather: settings_changed
  // updates the entry, so judging them a second time would report no change.
  std::map<const void*, bool> verdicts;
  // A synchroniser that is not in preview means final render, which picks render steps and
  // render-enabled modifiers.
  const bool final_render = host_get(scene_sync, render::SceneSync::preview) == 0;

  render_object_map_for_each(scene_sync, [&](const RenderObjectEntry& e) {
    if (host_get(e.key, render::RenderObjectKey::particle_hair) == 0) return;
    const void* object = host_get(e.key, render::RenderObjectKey::object);
    if (!visited.insert(object).second) return;
    const int32_t mode = host_get(object, host::Object::interaction_mode);
    // Objects in edit or particle-edit mode are left alone.
    if (mode == host::Object::mode_edit || mode == host::Object::mode_particle_edit) return;
    void* hair = render_socket_node(e.object, "geometry");
    if (hair == nullptr) return;

    RecordList records;
    if (!build_records(object, final_render, hair, records)) return;

    bool any = false;
    bool resync_hair = false;
    // A hair the renderer modified keeps need_update true on all its records, whatever the cache
    // says.
    if (resync) {
      hair_shape_socket_mask(hook, hair);
      resync_hair = hair_modified(hook, hair);
      any = resync_hair;
    }
    for (HairShapeRecord& r : records) {
      const void* settings = host_get(r.psys, Psys::settings);
      bool changed;
      auto cached = hook->settings_cache.find(settings);
      // First sight of these settings: the cache entry is created and the hair is queued.
      if (cached == hook->settings_cache.end()) {
        hook->settings_cache.emplace(settings, new_entry(r, settings));
        verdicts[settings] = true;
        any = true;
        continue;  // need update stays 1
      }
      auto judged = verdicts.find(settings);
      if (judged != verdicts.end()) {
        changed = judged->second;
      } else {
        changed = settings_changed(cached->second, r, settings);
        verdicts[settings] = changed;
      }
      if (!resync_hair) {
        r.need_update = changed;
        any = any || changed;
      }
    }
    // Only hair with something to rewrite is queued, so an empty table means nothing to apply.
    if (any) hook->hair_table[hair] = std::move(records);
  });
  return !hook->hair_table.empty();
}

bool hair_shape_apply(HairShapeHook* hook, void* render_scene) {
  bool tagged = false;
  // The call sits on the left of ||, so every hair is rewritten even after one has been tagged.
  for (auto& [hair, records] : hook->hair_table) tagged = hair_shape_radii(hook, hair, records) || tagged;
  // The scene is tagged once, and only when at least one hair was tagged.
  if (tagged) render_scene_tag_hair(render_scene);
  return tagged;
}

bool scene_sync_is_all_hair_updated(const void* scene_sync) {
  std::set<const void*> visited;
  bool all = true;
  render_object_map_for_each(scene_sync, [&](const RenderObjectEntry& e) {
    // The callback cannot stop the walk, so once a pending update is found the remaining entries
    // return at once.
    if (!all || host_get(e.key, render::RenderObjectKey::particle_hair) == 0) return;
    const void* object = host_get(e.key, render::RenderObjectKey::object);
    if (!visited.insert(object).second) return;
    const int32_t mode = host_get(object, host::Object::interaction_mode);
    if (mode == host::Object::mode_edit || mode == host::Object::mode_particle_edit) return;
    const void* geometry = render_socket_node(e.object, "geometry");
    if (geometry == nullptr) return;
    void* const* shaders = host_get(geometry, render::RenderGeometry::used_shaders);
    const int64_t count = host_get(geometry, render::RenderGeometry::used_shader_count);
    for (int64_t s = 0; s < count && all; ++s) {
      // Any of the three pending bytes being nonzero counts as an update still to come.
      const uint8_t* pending = host_ptr(shaders[s], render::RenderShader::pending_updates);
      if (pending[0] != 0 || pending[1] != 0 || pending[2] != 0) all = false;
    }
  });
  return all;
}

void render_scene_tag_hair(void* render_scene) {
  // The hair bits are ORed into the three targets' flag words, keeping their other bits.
  void* first = host_get(render_scene, render::RenderScene::tag_target_1);
  host_set(first, render::RenderTagTarget1::flag_word,
           host_get(first, render::RenderTagTarget1::flag_word) | static_cast<int32_t>(render::RenderTagTarget1::hair_bits));
  void* second = host_get(render_scene, render::RenderScene::tag_target_2);
  host_set(second, render::RenderTagTarget2::flag_word,
           host_get(second, render::RenderTagTarget2::flag_word) | static_cast<int32_t>(render::RenderTagTarget2::hair_bits));
  void* third = host_get(render_scene, render::RenderScene::tag_target_3);
  host_set(third, render::RenderTagTarget3::flag_word,
           host_get(third, render::RenderTagTarget3::flag_word) | static_cast<int32_t>(render::RenderTagTarget3::hair_bits));
  void* node = host_get(render_scene, render::RenderScene::tag_node);
  // Unlike the three flag words, the node's modified mask is assigned, not ORed.
  host_set(node, render::RenderNode::modified_mask, static_cast<uint64_t>(render::RenderTagNode::hair_mask));
}
