#include "brush/stroke_driver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "brush/add_hairs.h"
#include "brush/brush_clock.h"
#include "brush/clone_source.h"
#include "brush/draw_cache.h"
#include "brush/edit_access.h"
#include "brush/host_hooks.h"
#include "brush/post_step.h"
#include "brush/range_drivers.h"
#include "brush/stroke_index.h"
#include "brush/tool_attract.h"
#include "brush/tool_color.h"
#include "brush/tool_roughen.h"
#include "brush/tool_weight.h"
#include "brush/tools.h"
#include "hostdata/view_projection.h"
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

bool brush_point_usable(const float pos3d[3], const float dir3d[3]) {
  for (int a = 0; a < 3; a++) {
    if (!std::isfinite(pos3d[a]) || !std::isfinite(dir3d[a])) return false;
  }
  return true;
}

namespace {

// Per-sample values every step needs.
struct StepEnv {
  BrushEditData* handle;
  BrushStrokeContext* ctx;  // the sample's copy
  void* edit;
  void* psys;               // owning particle system, may be null
  void* pe;                 // HostParticleEditSettings
  float slot_strength;
  int16_t slot_invert;
  int16_t mode_flag;
  int32_t only_selected;
  int32_t step = 0;                    // 1..n, set per step
  float step_delta[2] = {0.0f, 0.0f};  // mouse movement of one step, pixels
  float* running_pos3d = nullptr;      // add: the brush position advanced step by step
  int32_t* added = nullptr;            // add and clone: hairs made by this step
  StrokeIndex* index = nullptr;        // null: every step scans every hair, walkers serial
  bool served = false;                 // the index serves this step (candidates set)
};

// The keep-lengths flag: the post-step work leaves segment lengths alone.
bool lengths_kept(const StepEnv& env) { return host_get(env.pe, EditSettings::flag) & EditSettings::flag_keep_lengths; }

// Segment lengths after a tool that rescales hairs.
void recompute_lengths(const StepEnv& env) {
  if (env.index != nullptr) {
    stroke_index_recompute_lengths(env.index, env.edit);
  } else {
    edit_keys_recompute_lengths(env.edit);
  }
}

// Length and lift: each hair's edit reads and writes that hair only, so the
// hits may run as a parallel range; without the index the serial walker runs.
// `lengths`: the step recomputes lengths right after this walk.
void run_point_walk(const StepEnv& env, BrushPointKernel kernel, bool lengths) {
  if (env.index == nullptr) {
    BrushTaskSums unused{};
    foreach_brush_hit_point(env.ctx, kernel, env.only_selected, &unused);
    return;
  }
  StrokeIndexPass pass{};
  pass.range.context = env.ctx;
  pass.range.edit = env.edit;
  pass.range.only_selected = env.only_selected;
  pass.range.point_kernel = kernel;
  pass.index = env.index;
  pass.lengths = lengths && env.served;
  brush_run_range_pass(&pass.range, env.served ? stroke_index_hit_points : brush_range_hit_points_walker_rule,
                       nullptr);
}

void run_key_pass(const StepEnv& env, BrushKeyKernel kernel, uint8_t matrix_flag, BrushTaskSums* sums) {
  BrushRangeData data{};
  data.matrix_flag = matrix_flag;
  data.context = env.ctx;
  data.edit = env.edit;
  data.only_selected = env.only_selected;
  data.key_kernel = kernel;
  brush_run_range_pass(&data, brush_range_hit_keys, sums);
}

void step_smooth(const StepEnv& env) {
  BrushStrokeContext* ctx = env.ctx;
  ctx->count = 0;
  vec3_zero(ctx->mean_vector);
  if (env.mode_flag == env.handle->smooth_mode) {
    // Mode B: relax segment directions toward the mean segment of the hit keys.
    ctx->strength = env.slot_strength;
    BrushTaskSums sums{};
    run_key_pass(env, brush_smooth_sum_segments, 1, &sums);
    ctx->count = sums.count;
    vec3_copy(ctx->mean_vector, sums.mean_vector);
    if (ctx->count > 0) {
      const float n = static_cast<float>(ctx->count);
      for (int a = 0; a < 3; a++) ctx->mean_vector[a] /= n;
      BrushTaskSums unused{};
      run_key_pass(env, brush_smooth_blend_segment, 1, &unused);
    }
    return;
  }
  // Mode A: equalise hair lengths toward their mean.
  ctx->strength = env.slot_strength / 50.0f;
  ctx->limited_length = 0.0f;
  BrushTaskSums unused{};
  foreach_brush_hit_point(ctx, brush_smooth_measure_length, ctx->any_selected, &unused);
  if (ctx->count > 0 && ctx->limited_length > 0.0f) {
    ctx->limited_length = ctx->limited_length / static_cast<float>(ctx->count);
    foreach_brush_hit_point(ctx, brush_smooth_scale_to_mean, ctx->any_selected, &unused);
    recompute_lengths(env);
  }
}

// Tip drag: the anchor and the strength are the stroke's (first sample); the
// previous mouse runs from the last sample's through every step's.
void step_tip_drag(const StepEnv& env) {
  BrushStrokeContext* ctx = env.ctx;
  BrushEditData* handle = env.handle;
  if (env.step == 1) {
    ctx->prev_mouse[0] = static_cast<int32_t>(handle->last_mouse[0]);
    ctx->prev_mouse[1] = static_cast<int32_t>(handle->last_mouse[1]);
  }
  if (handle->first) {
    ctx->strength = env.slot_strength;
    handle->context->strength = env.slot_strength;
  }
  brush_tip_drag(handle, ctx);
  ctx->prev_mouse[0] = ctx->mouse[0];
  ctx->prev_mouse[1] = ctx->mouse[1];
}

// Orient, sweep, rotate and swing: one parallel pass over the hit points along
// the step's world movement.
void step_point_tool(const StepEnv& env, BrushType type, float d3[3]) {
  BrushStrokeContext* ctx = env.ctx;
  BrushEditData* handle = env.handle;
  const bool brush_3d = brush_is_3d(ctx);
  const bool no_motion = env.step_delta[0] == 0.0f && env.step_delta[1] == 0.0f;
  if (type == BrushType::orient && (brush_3d ? (d3[0] == 0.0f && d3[1] == 0.0f && d3[2] == 0.0f) : no_motion)) {
    return;
  }
  if (type == BrushType::sweep && no_motion) return;
  ctx->strength = brush_strength_exponent(env.slot_strength);
  float screen_dir[3];
  if (brush_3d) {
    ctx->stroke_dir = d3;
  } else {
    view3d_region_delta_to_world(ctx->region, env.step_delta, screen_dir, handle->depth_factor);
    ctx->stroke_dir = screen_dir;
  }
  BrushPointKernel kernel = brush_swing_hair;
  if (type == BrushType::orient) {
    ctx->invert = env.mode_flag ^ env.slot_invert;
    kernel = brush_orient_hair;
  } else if (type == BrushType::sweep) {
    kernel = brush_sweep_hair;
  } else if (type == BrushType::rotate) {
    ctx->direction_random = handle->direction_random;
    ctx->invert = env.mode_flag ^ handle->rotation_direction;
    if (handle->first && env.step == 1) {
      // One seed per stroke from the process-wide generator, as artists expect
      // a new random pattern on every stroke.
      srand(static_cast<unsigned>(brush_clock_seconds()));
      ctx->seed = rand();
      handle->context->seed = ctx->seed;
    }
    kernel = brush_rotate_hair;
  }
  BrushRangeData data{};
  data.context = ctx;
  data.edit = env.edit;
  data.only_selected = env.only_selected;
  data.point_kernel = kernel;
  brush_run_range_pass(&data, brush_range_hit_points, nullptr);
  ctx->stroke_dir = d3;  // never left pointing at this call's locals
}

// Runs the step's tool and returns the step's result: true for every tool here
// (only a colour step reports a value of its own).
bool run_step_tool(const StepEnv& env, uint16_t brush_type, float d3[3]) {
  BrushStrokeContext* ctx = env.ctx;
  switch (static_cast<BrushType>(brush_type)) {
    case BrushType::comb:
      ctx->emitter_mesh = edit_final_mesh(env.edit);
      ctx->strength = brush_strength_exponent(env.slot_strength);
      ctx->stroke_dir = d3;
      if (env.served) {
        StrokeIndexPass pass{};
        pass.range.matrix_flag = 1;
        pass.range.context = ctx;
        pass.range.edit = env.edit;
        pass.range.only_selected = env.only_selected;
        pass.range.key_kernel = brush_comb_key;
        pass.index = env.index;
        pass.lengths = !lengths_kept(env);
        brush_run_range_pass(&pass.range, stroke_index_hit_keys, nullptr);
      } else {
        run_key_pass(env, brush_comb_key, 1, nullptr);
      }
      return true;
    case BrushType::smooth:
      step_smooth(env);
      return true;
    case BrushType::length:
      ctx->strength = env.slot_invert == env.mode_flag ? 1.0f + env.slot_strength / 50.0f
                                                       : 1.0f - env.slot_strength / 50.0f;
      run_point_walk(env, brush_length_scale_hair, true);
      // Length keeps segment lengths in step with the new keys whatever the
      // keep-lengths flag says.
      recompute_lengths(env);
      return true;
    case BrushType::lift:
      if (env.psys == nullptr) return true;
      ctx->strength = brush_strength_exponent(env.slot_strength);
      ctx->invert = env.mode_flag ^ env.slot_invert;
      run_point_walk(env, brush_lift_hair, !lengths_kept(env));
      return true;
    case BrushType::tip_drag:
      if (env.psys != nullptr) step_tip_drag(env);
      return true;
    case BrushType::orient:
    case BrushType::sweep:
    case BrushType::rotate:
    case BrushType::swing:
      if (env.psys != nullptr) step_point_tool(env, static_cast<BrushType>(brush_type), d3);
      return true;
    case BrushType::roughen:
      if (env.psys != nullptr) brush_roughen_step(env.handle, ctx, env.only_selected, env.slot_strength);
      return true;
    case BrushType::attract:
      if (env.psys != nullptr) brush_attract_step(env.handle, ctx, env.only_selected, env.slot_strength, env.mode_flag);
      return true;
    case BrushType::weight:
      if (env.psys != nullptr) brush_weight_step(env.handle, ctx, env.only_selected, env.slot_strength, env.mode_flag);
      return true;
    case BrushType::add:
      *env.added = env.psys != nullptr ? brush_add_step(ctx, env.psys, env.running_pos3d, d3) : 0;
      return true;
    case BrushType::clone:
      // Pasted once per stroke, at the click.
      if (env.psys != nullptr && env.handle->first && env.step == 1) {
        *env.added = brush_clone_step(env.handle, ctx, env.psys, ctx->radius_px);
      }
      return true;
    case BrushType::color:
      // Only a colour step on an existing property reports a value of its own.
      return env.psys != nullptr ? brush_color_step(ctx, env.only_selected) : true;
    default:
      // Types whose tools are not part of this module yet, and values past the
      // last type, run no tool; the post-step work still runs.
      return true;
  }
}

}  // namespace

int32_t brush_step_count(float dx, float dy, float size) {
  if (!(size > 0.0f) || !std::isfinite(dx) || !std::isfinite(dy)) return 0;
  const float q = std::fmax(std::fabs(dx), std::fabs(dy)) / (size * 0.2f) + 1.0f;
  if (!std::isfinite(q) || !(q < step_count_limit)) return 0;
  return static_cast<int32_t>(q);
}

float brush_strength_exponent(float strength) {
  const float x = 2.0f * (strength - 0.5f);
  return x >= 0.0f ? 1.0f - x : 1.0f - 9.0f * x;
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

  const int32_t select_mode = brush_select_mode(handle->scene);
  if (handle->first) base->any_selected = edit_any_selected(edit, select_mode);

  BrushStrokeContext ctx = *base;
  float dir[3], pos[3], prev_pos[3];
  vec3_copy(dir, dir3d);
  vec3_copy(pos, pos3d);
  vec3_copy(prev_pos, handle->last_pos3d);
  ctx.dir3d = dir;
  ctx.pos3d = pos;
  ctx.prev_pos3d = prev_pos;
  const int16_t size = host_get(slot, BrushSlot::size);
  ctx.radius_px = static_cast<float>(size);
  const float(*world_inverse)[4] = host_ptr(object, host::Object::world_matrix_inverse);
  mat4_transform_dir(ctx.dir3d_object, world_inverse, dir);
  mat4_transform_point(ctx.pos3d_object, world_inverse, pos);
  ctx.rad_3d = handle->rad_3d;

  const int32_t n = brush_step_count(dx, dy, static_cast<float>(size));
  bool result = false;
  if (n > 0) {
    StepEnv env{handle,
                &ctx,
                edit,
                psys,
                pe,
                host_get(slot, BrushSlot::strength),
                host_get(slot, BrushSlot::invert),
                mode_flag,
                select_mode == EditSettings::select_path ? 0 : base->any_selected};
    const float step_dx = dx / static_cast<float>(n);
    const float step_dy = dy / static_cast<float>(n);
    const float inv_n = 1.0f / static_cast<float>(n);
    float d3[3];
    vec3_scale(d3, delta3, inv_n);
    int32_t step_mouse[2];
    ctx.mouse = step_mouse;
    int32_t added = 0;  // only the add and clone tools make hairs
    float running_pos3d[3];
    vec3_copy(running_pos3d, handle->last_pos3d);
    env.running_pos3d = running_pos3d;
    env.added = &added;
    if (stroke_index_enabled()) {
      if (handle->stroke_index == nullptr) handle->stroke_index = stroke_index_create();
      env.index = handle->stroke_index;
    } else {
      stroke_index_invalidate(handle->stroke_index);  // it no longer sees what steps change
    }
    env.step_delta[0] = step_dx;
    env.step_delta[1] = step_dy;
    for (int32_t i = 1; i <= n; i++) {
      env.step = i;
      added = 0;
      step_mouse[0] = static_cast<int32_t>(step_dx * static_cast<float>(i) + handle->last_mouse[0]);
      step_mouse[1] = static_cast<int32_t>(step_dy * static_cast<float>(i) + handle->last_mouse[1]);
      env.served = env.index != nullptr && stroke_index_serves(&ctx, brush_type);
      ctx.hit_candidates = nullptr;
      ctx.hit_candidate_count = 0;
      if (env.served) {
        stroke_index_begin_step(env.index, &ctx);
      } else if (env.index != nullptr) {
        stroke_index_mark_all_stale(env.index);
      }
      result = run_step_tool(env, brush_type, d3);
      ctx.hit_candidates = nullptr;
      brush_post_step_indexed(&ctx, brush_type, added, env.index);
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
  if (handle->hair_type != 0) return false;
  return brush_stroke_sample(handle, mouse, pos3d, dir3d, mode_flag);
}
