/*
 * Walks the edit points of a particle edit cache, tests each one against the brush, and passes the
 * hits to a tool's point or key kernel. The 3-D brush tests key 0 against a sphere; the screen
 * brush tests key pixels. foreach_brush_hit_point walks on the calling thread. The range callbacks
 * run under brush_run_range_pass, which sets data->tip_mode before any callback reads it. When the
 * context has a candidate list, ListPass maps range positions onto it. Per-task BrushTaskSums
 * blocks are merged by sums_reduce and then added into the caller's block.
 */
#include "brush/range_drivers.h"

#include <cstring>

#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "hostdata/particle_geometry.h"
#include "math/matrix.h"

namespace {

// A point with zero keys gives false, so a key_count of 0 never passes the selection rule.
bool any_key_selected_visible(void* point, int32_t key_count) {
  for (int32_t k = 0; k < key_count; k++) {
    if (edit_key_selected_visible(brush_edit_key(point, k))) return true;
  }
  return false;
}
// Hidden state alone counts here; selection is not consulted.
bool any_key_visible(void* point, int32_t key_count) {
  for (int32_t k = 0; k < key_count; k++) {
    if (!edit_key_hidden(brush_edit_key(point, k))) return true;
  }
  return false;
}

// key_count is written only when the point is not hidden. A false return leaves it unusable.
// Refusing zero keys keeps every later key_count - 1 index at 0 or above.
bool point_walkable(void* point, int32_t* key_count) {
  if (edit_point_hidden(point)) return false;
  *key_count = host_get(point, EditPoint::key_count);
  return *key_count > 0;
}

// Selection rule of the 3-D brush shared by every walker.
bool selection_allows_3d(void* point, int32_t key_count, bool tip_mode, int32_t selection) {
  // selection 0 accepts any point. In tip mode only the last key's selected bit is read, whether
  // or not that key is hidden.
  if (!selection) return true;
  if (tip_mode) return edit_key_selected(brush_edit_key(point, key_count - 1));
  return any_key_selected_visible(point, key_count);
}

bool select_tip(const BrushStrokeContext* ctx) {
  return brush_select_mode(ctx->scene) == EditSettings::select_tip;
}

// The screen test of key k of a point, from its slot when it has slots.
inline bool screen_hit(const BrushScreenTest* test, uint32_t* slots, int32_t k, const void* key, float* distance) {
  if (slots != nullptr) return brush_screen_test_hit_slot(test, slots + k, brush_edit_key_position(key), distance);
  return brush_screen_test_hit(test, brush_edit_key_position(key), distance);
}

// The point walkers' hit test: true with the distance when the point is hit.
bool point_hit(BrushStrokeContext* ctx, void* edit, int32_t point_index, int32_t selection, bool tip_mode,
               bool require_visible_key, float* distance) {
  // Returns the distance of the hit that decided, and leaves *distance untouched when nothing was
  // hit.
  void* point = brush_edit_point(edit, point_index);
  int32_t key_count;
  if (!point_walkable(point, &key_count)) return false;
  if (brush_is_3d(ctx)) {
    if (!selection_allows_3d(point, key_count, tip_mode, selection)) return false;
    // The extra visible-key demand only matters without selection and outside tip mode, because
    // the non-tip selection rule already needs a visible selected key.
    if (require_visible_key && !selection && !tip_mode && !any_key_visible(point, key_count)) return false;
    // Only key 0's position is tested, whichever key satisfied the selection rule.
    return brush_hit_test_3d(ctx, edit_point_particle(edit, point_index), brush_edit_key_position(brush_edit_key(point, 0)),
                             distance);
  }
  // On screen the tip is tested even when hidden; with selection it must also be selected.
  if (tip_mode && selection && !edit_key_selected(brush_edit_key(point, key_count - 1))) return false;
  BrushScreenTest test;
  brush_screen_test_init(&test, ctx, ctx->radius_px);
  uint32_t* slots = brush_key_pixels_of(ctx->hit_keys, point_index, key_count);
  if (tip_mode) return screen_hit(&test, slots, key_count - 1, brush_edit_key(point, key_count - 1), distance);
  // Keys are tried in order and the first hit ends the walk, so the distance reported is that
  // key's, not the nearest key's.
  for (int32_t k = 0; k < key_count; k++) {
    const void* key = brush_edit_key(point, k);
    if (edit_key_hidden(key) || (selection && !edit_key_selected(key))) continue;
    if (screen_hit(&test, slots, k, key, distance)) return true;
  }
  return false;
}

// Hair matrices of one point, computed on first use.
struct HairMatrices {
  float hair_to_world[4][4];
  float world_to_hair[4][4];
  // wanted: this pass uses real hair matrices. ready: the fields already hold the matrices to hand
  // on, either the identity or computed ones.
  bool wanted;
  bool ready;
};

void hair_matrices_init(HairMatrices* m, const BrushRangeData* data) {
  mat4_identity(m->hair_to_world);
  mat4_identity(m->world_to_hair);
  void* psys = host_get(data->edit, EditCache::particle_system);
  // Example: matrix_flag 1, a particle system present, global-hair flag clear gives wanted true
  // and ready false. Every other case keeps the identity with ready true, so compute returns at
  // once.
  m->wanted = data->matrix_flag && psys != nullptr &&
              !(host_get(psys, Psys::flag) & Psys::flag_global_hair);
  m->ready = !m->wanted;
}

void hair_matrices_compute(HairMatrices* m, const BrushRangeData* data, int32_t point_index,
                           BrushHairMatrixCache* cache) {
  // ready is set before the work, so a point without a particle keeps the identity and later keys
  // of the same point skip straight back.
  if (m->ready) return;
  m->ready = true;
  // The cache arrays must have an entry for point_index. A cached entry is copied verbatim, so a
  // stroke reuses the matrices its first hit on the point computed.
  if (cache != nullptr && cache->ready[point_index]) {
    std::memcpy(m->hair_to_world, cache->matrices[point_index][0], sizeof(m->hair_to_world));
    std::memcpy(m->world_to_hair, cache->matrices[point_index][1], sizeof(m->world_to_hair));
    return;
  }
  void* edit = data->edit;
  const void* particle = edit_point_particle(edit, point_index);
  if (particle != nullptr) {  // else no frame: the identity stays
    void* psys = host_get(edit, EditCache::particle_system);
    particle_hair_matrices(data->context->object, edit_final_mesh(edit), psys_emit_from(psys), particle,
                           m->hair_to_world, m->world_to_hair);
  }
  // Only reached when matrices were wanted. A particle-less point stores the identity and is
  // marked ready, like a computed one.
  if (cache != nullptr) {
    std::memcpy(cache->matrices[point_index][0], m->hair_to_world, sizeof(m->hair_to_world));
    std::memcpy(cache->matrices[point_index][1], m->world_to_hair, sizeof(m->world_to_hair));
    cache->ready[point_index] = 1;
  }
}

// A null local gives null sums, which the kernels then receive.
inline BrushTaskSums* task_sums(const RangeTaskLocal* local) {
  return local != nullptr ? static_cast<BrushTaskSums*>(local->userdata_chunk) : nullptr;
}

// Merge hook for task_run_range: folds one task's block into another with brush_task_sums_join.
void sums_reduce(const void* /*userdata*/, void* into, void* from) {
  brush_task_sums_join(static_cast<BrushTaskSums*>(into), static_cast<const BrushTaskSums*>(from));
}

// A pass over a list of edit points: range index j runs the callback on list[j].
struct ListPass {
  void* userdata;
  RangeTaskFunc callback;
  const int32_t* list;
  int32_t count;
  void* edit;  // whose points the list names
};

// j is a position in the list. The callback receives the edit point number list[j], so callbacks
// written for a full range work unchanged over candidates.
void list_pass_entry(void* userdata, int32_t j, const RangeTaskLocal* local) {
  const ListPass* pass = static_cast<const ListPass*>(userdata);
  // Candidates lie apart: their kernels wait on memory unless asked for ahead.
  brush_prefetch_ahead(pass->edit, pass->list, j, pass->count, true);
  pass->callback(pass->userdata, pass->list[j], local);
}

}  // namespace

extern "C" {

void foreach_brush_hit_point(BrushStrokeContext* ctx, BrushPointKernel kernel, int32_t only_selected,
                             BrushTaskSums* sums) {
  void* edit = ctx->edit;
  // Path select mode turns selection filtering off for this walk.
  const int32_t selection =
      brush_select_mode(ctx->scene) == EditSettings::select_path ? 0 : only_selected;
  const bool tip_mode = select_tip(ctx);
  const int32_t* list = ctx->hit_candidates;
  // Without candidates, count is the cache's point count and j is itself the point index.
  const int32_t count = list != nullptr ? ctx->hit_candidate_count : host_get(edit, EditCache::point_count);
  for (int32_t j = 0; j < count; j++) {
    const int32_t i = list != nullptr ? list[j] : j;
    if (list != nullptr) brush_prefetch_ahead(edit, list, j, count, true);
    float distance = 0.0f;
    if (point_hit(ctx, edit, i, selection, tip_mode, false, &distance)) kernel(ctx, sums, i, distance);
  }
}

void brush_range_hit_points(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  const BrushRangeData* data = static_cast<const BrushRangeData*>(userdata);
  float distance = 0.0f;
  // Passes require_visible_key true; the walker-rule variant below differs only in passing false,
  // which changes only the 3-D brush without selection outside tip mode.
  if (point_hit(data->context, data->edit, point_index, data->only_selected, data->tip_mode, true, &distance)) {
    data->point_kernel(data->context, task_sums(local), point_index, distance);
  }
}

void brush_range_hit_points_walker_rule(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  const BrushRangeData* data = static_cast<const BrushRangeData*>(userdata);
  float distance = 0.0f;
  if (point_hit(data->context, data->edit, point_index, data->only_selected, data->tip_mode, false, &distance)) {
    data->point_kernel(data->context, task_sums(local), point_index, distance);
  }
}

void brush_range_hit_keys(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  brush_range_hit_keys_cached(static_cast<const BrushRangeData*>(userdata), point_index, local, nullptr);
}

void brush_range_hit_keys_cached(const BrushRangeData* data, int32_t point_index, const RangeTaskLocal* local,
                                 BrushHairMatrixCache* cache) {
  BrushStrokeContext* ctx = data->context;
  void* point = brush_edit_point(data->edit, point_index);
  int32_t key_count;
  // Hidden or keyless points return before any matrix set-up.
  if (!point_walkable(point, &key_count)) return;
  BrushTaskSums* sums = task_sums(local);
  const int32_t selection = data->only_selected;
  const bool tip_mode = data->tip_mode;
  HairMatrices m;
  hair_matrices_init(&m, data);

  if (brush_is_3d(ctx)) {
    if (!selection_allows_3d(point, key_count, tip_mode, selection)) return;
    float distance = 0.0f;
    // One test on key 0 decides for the whole point. Every visible key of a hit point then gets
    // key 0's distance.
    if (!brush_hit_test_3d(ctx, edit_point_particle(data->edit, point_index),
                           brush_edit_key_position(brush_edit_key(point, 0)), &distance)) {
      return;
    }
    // Computed only after a hit, so missed points never pay for matrices.
    hair_matrices_compute(&m, data, point_index, cache);
    for (int32_t k = 0; k < key_count; k++) {
      void* key = brush_edit_key(point, k);
      if (edit_key_hidden(key)) continue;
      data->key_kernel(ctx, sums, m.hair_to_world, m.world_to_hair, point_index, k, key, distance);
    }
    return;
  }
  // key_count is at least 1 here, so the tip index is valid.
  void* tip = brush_edit_key(point, key_count - 1);
  if (tip_mode && selection && !edit_key_selected(tip)) return;
  BrushScreenTest test;
  brush_screen_test_init(&test, ctx, ctx->radius_px);
  uint32_t* slots = brush_key_pixels_of(ctx->hit_keys, point_index, key_count);
  if (tip_mode) {
    float distance = 0.0f;
    if (!screen_hit(&test, slots, key_count - 1, tip, &distance)) return;
    hair_matrices_compute(&m, data, point_index, cache);
    data->key_kernel(ctx, sums, m.hair_to_world, m.world_to_hair, point_index, key_count - 1, tip, distance);
    return;
  }
  // Unlike point_hit, the walk continues after a hit. Each passing key gets its own distance, and
  // the matrices are computed at the first hit only.
  for (int32_t k = 0; k < key_count; k++) {
    void* key = brush_edit_key(point, k);
    if (edit_key_hidden(key) || (selection && !edit_key_selected(key))) continue;
    float distance = 0.0f;
    if (!screen_hit(&test, slots, k, key, &distance)) continue;
    hair_matrices_compute(&m, data, point_index, cache);
    data->key_kernel(ctx, sums, m.hair_to_world, m.world_to_hair, point_index, k, key, distance);
  }
}

void brush_run_range_pass(BrushRangeData* data, RangeTaskFunc callback, BrushTaskSums* sums) {
  // Every task copy is seeded from this zeroed block, so the caller's running
  // totals are added once, after the join.
  BrushTaskSums gathered{};
  RangeTaskSettings settings{};
  // A serial pass runs on the calling thread.
  settings.use_threading = !data->serial;
  settings.min_iter_per_thread = 1;
  if (sums != nullptr) {
    settings.userdata_chunk = &gathered;
    settings.userdata_chunk_size = sizeof(BrushTaskSums);
    settings.func_reduce = sums_reduce;
  }
  const BrushStrokeContext* ctx = data->context;
  // A null context or scene leaves tip mode off. Callbacks run outside this function read whatever
  // tip_mode was last set.
  data->tip_mode = ctx != nullptr && ctx->scene != nullptr && select_tip(ctx);
  if (ctx != nullptr && ctx->hit_candidates != nullptr) {
    settings.affinity = ctx->hit_affinity;
    // Range indices become positions in the candidate list. The affinity keeps each part of the
    // list on the thread that ran it before.
    ListPass pass{data, callback, ctx->hit_candidates, ctx->hit_candidate_count, data->edit};
    task_run_range(0, ctx->hit_candidate_count, &pass, list_pass_entry, &settings);
  } else {
    task_run_range(0, host_get(data->edit, EditCache::point_count), data, callback, &settings);
  }
  // The joined total is added once, so totals already in *sums are not repeated per task.
  if (sums != nullptr) brush_task_sums_join(sums, &gathered);
}

}  // extern "C"
