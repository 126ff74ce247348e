/*
 * Implements the tip-drag tool. brush_tip_drag_step carries the previous mouse position and the
 * stroke's strength in the context, then calls brush_tip_drag, which fills a TipDragRangeData and
 * runs one kernel over every edit point in parallel. At the first sample of the world variant,
 * choose_anchor runs a parallel search over the tips. tip_drag_anchor_candidate fills each task's
 * record, and tip_drag_anchor_join merges the records into the view-ray point that becomes the
 * stroke's anchor. Each step then turns the mouse movement into a world offset, scales it by
 * falloff and strength, moves each hit tip in hair space, and lets hair_keys_respace_to_tip lay
 * the inner keys back along the old shape.
 */
#include "brush/tool_tip_drag.h"

#include <cmath>
#include <initializer_list>
#include <memory>

#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "brush/tool_hair_space.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "hostdata/view_projection.h"
#include "math/geometry.h"
#include "math/vector.h"

namespace {

// The value tip_drag_anchor_none holds in screen_dist_sq: a record that still holds it after the
// search has taken no tip.
constexpr float kNoCandidate = 3.4028235e38f;
// Hairs up to this many keys keep their old shape on the stack while re-spaced.
constexpr int32_t kStackKeys = 64;

// Whether the candidate (sd2, d3) replaces what the record holds.
inline bool anchor_takes(const TipDragAnchorRecord* record, float r2, float sd2, float d3) {
  // A candidate outside the pick radius wins only by a smaller screen distance. Ties keep the
  // record, so the earlier point wins.
  if (sd2 > r2) return sd2 < record->screen_dist_sq;
  // A candidate inside the pick radius beats a record outside it; among those inside, the tip
  // nearer the ray start wins. The empty record's screen distance exceeds any r2, so the first
  // candidate inside always takes it.
  return record->screen_dist_sq > r2 || d3 < record->ray_dist_sq;
}

// The drag kernels' selection rule; the tip is the tested key in every mode.
bool drag_selection_allows(const TipDragRangeData* data, void* point, int32_t key_count) {
  // Tip mode tests only the last key's selection. Without only_selected it accepts every point.
  if (data->tip_mode) {
    return !data->only_selected || (edit_key_selected(brush_edit_key(point, key_count - 1)));
  }
  // Other modes need one visible key, and it must be selected when only_selected is set; a hair
  // whose keys are all hidden is rejected.
  for (int32_t k = 0; k < key_count; k++) {
    const int16_t flag = host_get(brush_edit_key(point, k), EditKey::flag);
    if (flag & EditKey::flag_hidden) continue;
    if (!data->only_selected || (flag & EditKey::flag_selected)) return true;
  }
  return false;
}

// The hit tip of point `index`: its key count and pixel distance, or false.
bool drag_hit(const TipDragRangeData* data, int32_t index, void** point_out, int32_t* key_count, float* distance) {
  void* point = brush_edit_point(data->edit, index);
  if (edit_point_hidden(point)) return false;
  const int32_t n = brush_point_key_count(point);
  if (n <= 0 || !drag_selection_allows(data, point, n)) return false;
  const float* tip = brush_edit_key_position(brush_edit_key(point, n - 1));
  // The hit test writes the tip's pixel distance from the mouse; the screen variant uses it as its
  // falloff distance.
  if (!brush_hit_test_2d(data->ctx, tip, distance, data->ctx->radius_px)) return false;
  *point_out = point;
  *key_count = n;
  return true;
}

float brush_falloff(const BrushStrokeContext* ctx, float distance, float radius) {
  const void* brush = ctx->brush_data;
  // The add-on passes the brush as an integer: 0 means none, a flat falloff.
  if (brush == nullptr) return brush_falloff_curve_value(nullptr, nullptr, distance, radius);
  return brush_falloff_curve_value(host_ptr(brush, host::HostPaintBrush::falloff_curve),
                                   host_ptr(brush, host::HostPaintBrush::falloff_preset), distance, radius);
}

// Moves the tip by the hair-space offset `move` x fac and re-spaces the keys.
void drag_tip(const TipDragRangeData* data, int32_t index, void* point, int32_t n, const float world_move[3],
              float fac) {
  float to_world[4][4], to_hair[4][4], move[3], tip[3];
  // to_hair maps world directions into this point's hair space, where the key coordinates live.
  brush_point_hair_matrices(data->ctx, index, HairSpaceTarget::world, to_world, to_hair);
  // Transformed as a direction, so only the offset is converted and no translation is added.
  mat4_transform_dir(move, to_hair, world_move);
  vec3_madd(tip, brush_key_co(brush_edit_key(point, n - 1)), move, fac);
  hair_keys_respace_to_tip(point, n, tip);
  brush_point_mark_recalc(point);
}

// Runs func over every edit point. With a record, the record is the per-task chunk and
// tip_drag_anchor_join reduces the chunks, so the caller's record ends up holding the winner.
void run_over_points(TipDragRangeData* data, RangeTaskFunc func, TipDragAnchorRecord* record) {
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1;
  if (record != nullptr) {
    settings.userdata_chunk = record;
    settings.userdata_chunk_size = sizeof(TipDragAnchorRecord);
    settings.func_reduce = tip_drag_anchor_join;
  }
  task_run_range(0, host_get(data->edit, EditCache::point_count), data, func, &settings);
}

// Anchor of the world variant, chosen once per stroke: the point of the view
// ray nearest to a tip under the mouse, else the ray's end (or, for hair kept in
// world space, the brush position when it lies on the ray's near side).
void choose_anchor(BrushEditData* handle, BrushStrokeContext* ctx, TipDragRangeData* data) {
  const float pixel[2] = {static_cast<float>(ctx->mouse[0]), static_cast<float>(ctx->mouse[1])};
  // The clipped ray, so a tip outside the clipped view does not anchor. When the
  // ray misses the clip volume the call writes nothing: the unclipped segment
  // stands.
  view3d_region_to_segment(ctx->region, ctx->view3d, ctx->clip_range, pixel, data->ray_start, data->ray_end, false);
  // The second call clips the segment; a tip beyond the clipped end fails the ray-length test in
  // the candidate.
  view3d_region_to_segment(ctx->region, ctx->view3d, ctx->clip_range, pixel, data->ray_start, data->ray_end, true);
  float fallback[3];
  vec3_copy(fallback, data->ray_end);
  const float ray_length = vec3_distance(data->ray_end, data->ray_start);
  void* psys = host_get(ctx->edit, EditCache::particle_system);
  if ((host_get(psys, Psys::flag) & Psys::flag_global_hair) &&
      vec3_distance(ctx->pos3d, data->ray_start) < ray_length) {
    vec3_copy(fallback, ctx->pos3d);
  }
  // Pick radius in pixels: with widget_unit 20 and radius_px 50 it is 6.67, squared about 44.4.
  const float pick = static_cast<float>(std::fmin(static_cast<double>(handle->widget_unit) / 3.0,
                                                  static_cast<double>(ctx->radius_px)));
  data->pick_radius_sq = pick * pick;
  // Tips farther from the ray start than the ray's length are not offered.
  data->ray_length_sq = vec3_distance_squared(data->ray_end, data->ray_start);
  TipDragAnchorRecord record = tip_drag_anchor_none;
  run_over_points(data, tip_drag_anchor_candidate, &record);
  float anchor[3];
  // The search found no tip, so the fallback point becomes the anchor.
  vec3_copy(anchor, record.screen_dist_sq < kNoCandidate ? record.point : fallback);

  // A horizontal step of radius_px pixels, converted to world at the anchor's depth, gives the
  // world radius: if one pixel spans 0.01 there, 50 px gives 0.5.
  const float step[2] = {ctx->radius_px, 0.0f};
  float step_world[3];
  view3d_region_delta_to_world(ctx->region, step, step_world,
                               view3d_depth_factor(ctx->region_view, anchor, nullptr));
  const float radius = vec3_length(step_world);
  // The anchor lasts for the stroke: the handle's context keeps it.
  for (BrushStrokeContext* c : {handle->context, ctx}) {
    vec3_copy(c->anchor, anchor);
    c->anchor_radius = radius;
  }
}

}  // namespace

extern "C" {

void tip_drag_anchor_candidate(void* userdata, int32_t index, const RangeTaskLocal* local) {
  const TipDragRangeData* data = static_cast<const TipDragRangeData*>(userdata);
  TipDragAnchorRecord* record = static_cast<TipDragAnchorRecord*>(local->userdata_chunk);
  void* point = brush_edit_point(data->edit, index);
  if (edit_point_hidden(point)) return;
  const int32_t n = brush_point_key_count(point);
  if (n <= 0) return;
  const float* tip = brush_edit_key_position(brush_edit_key(point, n - 1));
  const float d3 = vec3_distance_squared(tip, data->ray_start);
  // Written negated so that a NaN distance is rejected as well.
  if (!(d3 <= data->ray_length_sq)) return;
  float projected[2];
  // Tips that do not project inside the window are skipped.
  if (view3d_project_to_region_float(data->ctx->region, tip, projected, VIEW3D_PROJ_TEST_WINDOW) != VIEW3D_PROJ_OK) {
    return;
  }
  const float dx = static_cast<float>(data->ctx->mouse[0]) - projected[0];
  const float dy = static_cast<float>(data->ctx->mouse[1]) - projected[1];
  const float sd2 = dx * dx + dy * dy;
  if (!anchor_takes(record, data->pick_radius_sq, sd2, d3)) return;
  // The record keeps the point of the ray segment nearest the tip, not the tip itself.
  segment_closest_point(record->point, tip, data->ray_start, data->ray_end);
  record->screen_dist_sq = sd2;
  record->ray_dist_sq = d3;
}

void tip_drag_anchor_join(const void* userdata, void* into, void* from) {
  const TipDragRangeData* data = static_cast<const TipDragRangeData*>(userdata);
  TipDragAnchorRecord* a = static_cast<TipDragAnchorRecord*>(into);
  const TipDragAnchorRecord* b = static_cast<const TipDragAnchorRecord*>(from);
  if (anchor_takes(a, data->pick_radius_sq, b->screen_dist_sq, b->ray_dist_sq)) *a = *b;
}

void brush_tip_drag_world(void* userdata, int32_t index, const RangeTaskLocal* /*local*/) {
  const TipDragRangeData* data = static_cast<const TipDragRangeData*>(userdata);
  void* point;
  int32_t n;
  float distance;
  if (!drag_hit(data, index, &point, &n, &distance)) return;
  const float* tip = brush_edit_key_position(brush_edit_key(point, n - 1));
  const float d3 = vec3_distance_squared(tip, data->anchor);
  // The screen hit alone is not enough: the tip must also lie within anchor_radius of the anchor
  // in world space.
  if (!(d3 <= data->anchor_radius_sq)) return;
  const float d = sqrtf(d3);
  // A tip exactly at the radius gets weight 0 and is left alone.
  float fac = d < data->anchor_radius ? brush_falloff(data->ctx, d, data->anchor_radius) : 0.0f;
  fac *= data->ctx->strength;
  // Skipped points are not marked for recalculation.
  if (fac == 0.0f) return;
  drag_tip(data, index, point, n, data->drag, fac);
}

void brush_tip_drag_screen(void* userdata, int32_t index, const RangeTaskLocal* /*local*/) {
  const TipDragRangeData* data = static_cast<const TipDragRangeData*>(userdata);
  const BrushStrokeContext* ctx = data->ctx;
  void* point;
  int32_t n;
  float distance;
  if (!drag_hit(data, index, &point, &n, &distance)) return;
  float fac = distance < ctx->radius_px ? brush_falloff(ctx, distance, ctx->radius_px) : 0.0f;
  fac *= ctx->strength;
  if (fac == 0.0f) return;
  const float* tip = brush_edit_key_position(brush_edit_key(point, n - 1));
  float move[3];
  // The pixel delta is converted at the tip's own depth, so near and far tips both follow the
  // cursor on screen.
  view3d_region_delta_to_world(ctx->region, data->delta, move, view3d_depth_factor(ctx->region_view, tip, nullptr));
  drag_tip(data, index, point, n, move, fac);
}

void hair_keys_respace_to_tip(void* point, int32_t key_count, const float new_tip[3]) {
  const int32_t n = key_count;
  if (n <= 0) return;
  if (n == 1) {
    vec3_copy(brush_key_co(brush_edit_key(point, 0)), new_tip);
    return;
  }
  // Keys are placed along the old polyline while it is overwritten: keep it.
  float stack_copy[kStackKeys][3];
  std::unique_ptr<float[][3]> heap_copy;
  float(*old)[3] = stack_copy;
  if (n > kStackKeys) {
    heap_copy.reset(new float[n][3]);
    old = heap_copy.get();
  }
  for (int32_t k = 0; k < n; k++) vec3_copy(old[k], brush_key_co(brush_edit_key(point, k)));

  // Arc length from the root to key k + 1, held in key k's length field.
  float arc = 0.0f;
  // The length fields are scratch space here: key k temporarily holds the arc length to key k + 1.
  for (int32_t k = 0; k + 1 < n; k++) {
    arc += vec3_distance(old[k + 1], old[k]);
    host_set(brush_edit_key(point, k), EditKey::length, arc);
  }
  const float old_length = arc;
  // For a hair of zero length this placement is skipped and the inner keys keep their positions.
  if (old_length > 0.0f) {
    const float before_last = n >= 3 ? host_get(brush_edit_key(point, n - 3), EditKey::length) : 0.0f;
    // q is new length over old length, where the new length is the old arc to key n - 2 plus the
    // distance from it to the new tip. With 3 keys, old segments 1 and 1, and the new tip 2 from
    // key 1, q = (1 + 2) / 2 = 1.5.
    const float q = (before_last + vec3_distance(new_tip, old[n - 2])) / old_length;
    int32_t j = 0;        // segment old[j] -> old[j + 1]
    float start = 0.0f;   // arc length at old[j]
    // Targets grow with i, so the segment index j only moves forward. In the example, key 1's
    // target is 1.5, which lands halfway along old segment 1 to 2.
    for (int32_t i = 1; i + 1 < n; i++) {
      const float target = q * host_get(brush_edit_key(point, i - 1), EditKey::length);
      float* co = brush_key_co(brush_edit_key(point, i));
      for (;;) {
        // When q > 1 a target can pass the old end; the key is then clamped to the old tip.
        if (j + 1 >= n) {
          vec3_copy(co, old[n - 1]);
          break;
        }
        const float seg = vec3_distance(old[j + 1], old[j]);
        const float end = host_get(brush_edit_key(point, j), EditKey::length);
        // Zero-length segments are stepped over, so the division never uses a zero seg.
        if (seg != 0.0f && end >= target) {
          vec3_lerp(co, old[j], old[j + 1], (target - start) / seg);
          break;
        }
        start = end;
        j++;
      }
    }
  }
  // The tip is written last because the loop above reads the old shape from the copy.
  vec3_copy(brush_key_co(brush_edit_key(point, n - 1)), new_tip);
  // This replaces the scratch arc lengths with the real segment lengths.
  for (int32_t k = 0; k + 1 < n; k++) {
    host_set(brush_edit_key(point, k), EditKey::length,
             vec3_distance(brush_key_co(brush_edit_key(point, k + 1)), brush_key_co(brush_edit_key(point, k))));
  }
}

void brush_tip_drag(BrushEditData* handle, BrushStrokeContext* ctx) {
  TipDragRangeData data{};
  data.ctx = ctx;
  data.edit = ctx->edit;
  const int32_t select_mode = brush_select_mode(ctx->scene);
  // Path select mode never limits the tool to selected keys.
  data.only_selected = select_mode == EditSettings::select_path ? 0 : ctx->any_selected;
  data.tip_mode = select_mode == EditSettings::select_tip;
  // The anchor is chosen before the no-movement check, so a first sample without motion still sets
  // it.
  if (handle->first && handle->falloff_shape == 0) choose_anchor(handle, ctx, &data);

  if (ctx->mouse[0] == ctx->prev_mouse[0] && ctx->mouse[1] == ctx->prev_mouse[1]) return;
  data.delta[0] = static_cast<float>(ctx->mouse[0] - ctx->prev_mouse[0]);
  data.delta[1] = static_cast<float>(ctx->mouse[1] - ctx->prev_mouse[1]);
  if (handle->falloff_shape == 0) {
    float p0[3], p1[3];
    // Both mouse positions are projected at the anchor's depth; their difference is the world
    // drag.
    view3d_region_to_3d_point(ctx->view3d, ctx->region, ctx->anchor, ctx->prev_mouse, p0);
    view3d_region_to_3d_point(ctx->view3d, ctx->region, ctx->anchor, ctx->mouse, p1);
    vec3_sub(data.drag, p1, p0);
    if (data.drag[0] == 0.0f && data.drag[1] == 0.0f && data.drag[2] == 0.0f) return;
    vec3_copy(data.anchor, ctx->anchor);
    data.anchor_radius = ctx->anchor_radius;
    data.anchor_radius_sq = ctx->anchor_radius * ctx->anchor_radius;
    run_over_points(&data, brush_tip_drag_world, nullptr);
  } else if (handle->falloff_shape == 1) {
    run_over_points(&data, brush_tip_drag_screen, nullptr);
  }
}

}  // extern "C"

bool brush_tip_drag_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  BrushEditData* handle = step->handle;
  if (step->step == 1) {
    ctx->prev_mouse[0] = static_cast<int32_t>(handle->last_mouse[0]);
    ctx->prev_mouse[1] = static_cast<int32_t>(handle->last_mouse[1]);
  }
  // The strength is fixed at the stroke's first sample, in both the handle's context and this one.
  if (handle->first) {
    ctx->strength = step->slot_strength;
    handle->context->strength = step->slot_strength;
  }
  brush_tip_drag(handle, ctx);
  ctx->prev_mouse[0] = ctx->mouse[0];
  ctx->prev_mouse[1] = ctx->mouse[1];
  return true;
}
