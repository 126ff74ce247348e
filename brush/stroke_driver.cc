#include "brush/stroke_driver.h"

#include <cmath>

#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "brush/host_hooks.h"
#include "brush/post_step.h"
#include "brush/stroke_index.h"
#include "brush/tool_step.h"
#include "brush/tool_table.h"
#include "hostdata/draw_cache.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace {

// Whole-pixel mouse coordinates must convert to int without overflow.
constexpr float mouse_limit = 1073741824.0f;  // 2^30
constexpr float step_count_limit = 2147483648.0f;  // 2^31

bool mouse_usable(const float mouse[2]) {
  for (int a = 0; a < 2; a++) {
    if (!std::isfinite(mouse[a]) || std::fabs(mouse[a]) >= mouse_limit) return false;
  }
  return true;
}

}  // namespace

int32_t brush_step_count(float dx, float dy, float size) {
  if (!(size > 0.0f) || !std::isfinite(dx) || !std::isfinite(dy)) return 0;
  const float q = std::fmax(std::fabs(dx), std::fabs(dy)) / (size * 0.2f) + 1.0f;
  if (!std::isfinite(q) || !(q < step_count_limit)) return 0;
  return static_cast<int32_t>(q);
}

bool brush_stroke_sample(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3],
                         int16_t mode_flag) {
  if (!mouse_usable(mouse) || !brush_point_usable(pos3d, dir3d)) return false;
  BrushStrokeContext* base = handle->context;
  void* edit = base->edit;
  void* object = base->object;
  void* pe = brush_particle_edit_settings(handle->scene);
  void* slot = active_brush_slot(pe);

  host_set(edit, EditCache::changed, 1);
  void* psys = host_get(edit, EditCache::particle_system);
  if (psys != nullptr) {
    host_set(psys, Psys::flag, host_get(psys, Psys::flag) | Psys::flag_edited);
  }
  const int32_t mx = static_cast<int32_t>(mouse[0]);
  const int32_t my = static_cast<int32_t>(mouse[1]);
  if (handle->first) {
    handle->last_mouse[0] = static_cast<float>(mx);
    handle->last_mouse[1] = static_cast<float>(my);
    vec3_copy(handle->last_pos3d, pos3d);
  }
  const float dx = static_cast<float>(mx) - handle->last_mouse[0];
  const float dy = static_cast<float>(my) - handle->last_mouse[1];
  float delta3[3];
  vec3_sub(delta3, pos3d, handle->last_pos3d);
  mat4_invert(host_ptr(object, host::Object::world_matrix_inverse), host_ptr(object, host::Object::world_matrix));

  // Hair kept in world space has no root to lock: the lock bit is lifted for
  // this call and put back on every way out.
  const int16_t pe_flag = host_get(pe, EditSettings::flag);
  const bool lifted_lock = psys != nullptr && (host_get(psys, Psys::flag) & Psys::flag_global_hair) &&
                           (pe_flag & EditSettings::flag_lock_first);
  if (lifted_lock) host_set(pe, EditSettings::flag, static_cast<int16_t>(pe_flag & ~EditSettings::flag_lock_first));
  auto restore_lock = [&] {
    if (lifted_lock)
      host_set(pe, EditSettings::flag,
               static_cast<int16_t>(host_get(pe, EditSettings::flag) | EditSettings::flag_lock_first));
  };
  if (void* mesh = edit_final_mesh(edit)) call_mesh_calc_normals_hook(mesh);

  const uint16_t brush_type = static_cast<uint16_t>(handle->brush_type);
  bool accepted;
  if (brush_type == uint16_t(BrushType::add)) {
    accepted = std::sqrt(dx * dx + dy * dy) > static_cast<float>(host_get(slot, BrushSlot::step));
  } else {
    accepted = dx != 0.0f || dy != 0.0f;
  }
  if (!accepted && !handle->first) {
    restore_lock();
    return false;
  }

  const int16_t size = host_get(slot, BrushSlot::size);
  const int32_t n = brush_step_count(dx, dy, static_cast<float>(size));
  // The handle takes the index the last stroke left and keeps it to its end;
  // without it, steps scan every hair.
  const bool indexed = n > 0 && stroke_index_enabled();
  if (indexed && handle->stroke_index == nullptr) handle->stroke_index = stroke_index_take();
  if (indexed) stroke_index_begin_sample(handle->stroke_index, edit);
  const int32_t select_mode = brush_select_mode(handle->scene);
  if (handle->first) {
    // A stroke the index serves reads every hair's keys once for both.
    base->any_selected = indexed && handle->stroke_index != nullptr && stroke_index_serves(base, brush_type)
                             ? stroke_index_prepare(handle->stroke_index, base, select_mode)
                             : edit_any_selected(edit, select_mode);
  }

  BrushStrokeContext ctx = *base;
  float dir[3], pos[3], prev_pos[3];
  vec3_copy(dir, dir3d);
  vec3_copy(pos, pos3d);
  vec3_copy(prev_pos, handle->last_pos3d);
  ctx.dir3d = dir;
  ctx.pos3d = pos;
  ctx.prev_pos3d = prev_pos;
  ctx.radius_px = static_cast<float>(size);
  const float(*world_inverse)[4] = host_ptr(object, host::Object::world_matrix_inverse);
  mat4_transform_dir(ctx.dir3d_object, world_inverse, dir);
  mat4_transform_point(ctx.pos3d_object, world_inverse, pos);
  ctx.rad_3d = handle->rad_3d;

  bool result = false;
  if (n > 0) {
    BrushToolStep step =
        brush_tool_step_make(handle, &ctx, select_mode == EditSettings::select_path ? 0 : base->any_selected,
                             host_get(slot, BrushSlot::strength), host_get(slot, BrushSlot::invert), mode_flag);
    // Types past the last one, and tools that need the particle system when there
    // is none, run no tool; the post-step work still runs.
    const BrushTool* tool = brush_tool_for(brush_type);
    const bool runs = tool != nullptr && (psys != nullptr || !tool->needs_particle_system);
    const float step_dx = dx / static_cast<float>(n);
    const float step_dy = dy / static_cast<float>(n);
    const float inv_n = 1.0f / static_cast<float>(n);
    float d3[3];
    vec3_scale(d3, delta3, inv_n);
    int32_t step_mouse[2];
    ctx.mouse = step_mouse;
    float running_pos3d[3];
    vec3_copy(running_pos3d, handle->last_pos3d);
    step.d3 = d3;
    step.running_pos3d = running_pos3d;
    if (indexed) {
      step.index = handle->stroke_index;
    } else {
      stroke_index_invalidate(handle->stroke_index);  // it no longer sees what steps change
    }
    step.step_delta[0] = step_dx;
    step.step_delta[1] = step_dy;
    for (int32_t i = 1; i <= n; i++) {
      step.step = i;
      step.added = 0;  // only the add and clone tools make hairs
      step_mouse[0] = static_cast<int32_t>(step_dx * static_cast<float>(i) + handle->last_mouse[0]);
      step_mouse[1] = static_cast<int32_t>(step_dy * static_cast<float>(i) + handle->last_mouse[1]);
      step.served = step.index != nullptr && stroke_index_serves(&ctx, brush_type);
      ctx.hit_candidates = nullptr;
      ctx.hit_candidate_count = 0;
      ctx.hit_affinity = nullptr;
      ctx.hit_keys = nullptr;
      if (step.served) {
        stroke_index_begin_step(step.index, &ctx);
      } else if (step.index != nullptr) {
        stroke_index_mark_all_stale(step.index);
      }
      result = runs ? tool->step(&step) : true;
      ctx.hit_candidates = nullptr;
      ctx.hit_affinity = nullptr;
      ctx.hit_keys = nullptr;
      brush_post_step_indexed(&ctx, brush_type, step.added, step.index);
    }
  }

  if (psys != nullptr) {
    psys_batch_cache_set_dirty(psys);
    if (void* evaluated = host_get(edit, EditCache::evaluated_particle_system)) {
      host_set(evaluated, Psys::flag, host_get(evaluated, Psys::flag) | Psys::flag_hair_updated);
    }
  }
  handle->last_mouse[0] = static_cast<float>(mx);
  handle->last_mouse[1] = static_cast<float>(my);
  vec3_copy(handle->last_pos3d, pos3d);
  handle->first = 0;
  restore_lock();
  return result;
}

bool apply_brush_stroke(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3],
                        int16_t mode_flag) {
  if (handle == nullptr || handle->hair_type != 0) return false;
  return brush_stroke_sample(handle, mouse, pos3d, dir3d, mode_flag);
}
