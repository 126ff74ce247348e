#include "brush/stroke_driver.h"

#include <cmath>

#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "brush/host_hooks.h"
#include "brush/stroke_index.h"
#include "brush/tool_step.h"
#include "brush/tool_table.h"
#include "hostdata/draw_cache.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/scope_guard.h"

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

// The way from the stroke's previous accepted sample to this one.
struct SampleMove {
  int32_t mouse[2];  // this sample's mouse, whole pixels
  float dx, dy;      // pixels
  float delta3[3];   // world
};

// Every sample, accepted or not: the edit cache and its particle system marked
// edited, the stroke's last values started at its first sample, the way from
// them, and the object's inverse world matrix brought up to date.
SampleMove sample_begin(BrushEditData* handle, void* psys, const float mouse[2], const float pos3d[3]) {
  host_set(handle->context->edit, EditCache::changed, 1);
  if (psys != nullptr) host_set(psys, Psys::flag, host_get(psys, Psys::flag) | Psys::flag_edited);
  SampleMove move;
  move.mouse[0] = static_cast<int32_t>(mouse[0]);
  move.mouse[1] = static_cast<int32_t>(mouse[1]);
  if (handle->first) {
    handle->last_mouse[0] = static_cast<float>(move.mouse[0]);
    handle->last_mouse[1] = static_cast<float>(move.mouse[1]);
    vec3_copy(handle->last_pos3d, pos3d);
  }
  move.dx = static_cast<float>(move.mouse[0]) - handle->last_mouse[0];
  move.dy = static_cast<float>(move.mouse[1]) - handle->last_mouse[1];
  vec3_sub(move.delta3, pos3d, handle->last_pos3d);
  void* object = handle->context->object;
  mat4_invert(host_ptr(object, host::Object::world_matrix_inverse), host_ptr(object, host::Object::world_matrix));
  return move;
}

// Hair kept in world space has no root to lock: the edit settings' lock bit is
// lifted for the sample, and put back (root_lock_put_back) however the sample
// ends. True when it was lifted.
bool root_lock_lift(void* pe, void* psys) {
  const int16_t flag = host_get(pe, EditSettings::flag);
  if (psys == nullptr || !(host_get(psys, Psys::flag) & Psys::flag_global_hair) ||
      !(flag & EditSettings::flag_lock_first)) {
    return false;
  }
  host_set(pe, EditSettings::flag, static_cast<int16_t>(flag & ~EditSettings::flag_lock_first));
  return true;
}

void root_lock_put_back(void* pe) {
  const int16_t flag = host_get(pe, EditSettings::flag);
  host_set(pe, EditSettings::flag, static_cast<int16_t>(flag | EditSettings::flag_lock_first));
}

// The movement gate: the add brush waits for a move longer than the slot's
// step, every other type for any move; a stroke's first sample always passes.
bool sample_moves_enough(const BrushEditData* handle, void* slot, const SampleMove& move) {
  if (handle->first) return true;
  if (static_cast<uint16_t>(handle->brush_type) == uint16_t(BrushType::add)) {
    return std::sqrt(move.dx * move.dx + move.dy * move.dy) > static_cast<float>(host_get(slot, BrushSlot::step));
  }
  return move.dx != 0.0f || move.dy != 0.0f;
}

// The stroke index the sample's `n` steps use, or null. The handle takes the
// index the last stroke left and keeps it to the stroke's end; with the index
// turned off, steps scan every hair and the index no longer sees what they change.
StrokeIndex* sample_stroke_index(BrushEditData* handle, int32_t n) {
  if (n <= 0) return nullptr;
  if (!stroke_index_enabled()) {
    stroke_index_invalidate(handle->stroke_index);
    return nullptr;
  }
  if (handle->stroke_index == nullptr) handle->stroke_index = stroke_index_take();
  stroke_index_begin_sample(handle->stroke_index);
  return handle->stroke_index;
}

// The stroke's any_selected, found at its first sample. A stroke the index
// serves reads every hair's keys once for both.
int32_t stroke_any_selected(const BrushEditData* handle, StrokeIndex* index, int32_t select_mode) {
  BrushStrokeContext* base = handle->context;
  if (index != nullptr && stroke_index_serves(base, static_cast<uint16_t>(handle->brush_type))) {
    return stroke_index_prepare(index, base, select_mode);
  }
  return edit_any_selected(base->edit, select_mode);
}

// The sample's copy of the handle's context, set to the sample's brush, and the
// brush positions it points at (so it is never copied itself).
struct SampleContext {
  BrushStrokeContext ctx;
  float dir[3], pos[3], prev_pos[3];
};

void sample_context_init(SampleContext* s, const BrushEditData* handle, const float pos3d[3], const float dir3d[3],
                         int16_t size) {
  BrushStrokeContext& ctx = s->ctx;
  ctx = *handle->context;
  vec3_copy(s->dir, dir3d);
  vec3_copy(s->pos, pos3d);
  vec3_copy(s->prev_pos, handle->last_pos3d);
  ctx.dir3d = s->dir;
  ctx.pos3d = s->pos;
  ctx.prev_pos3d = s->prev_pos;
  ctx.radius_px = static_cast<float>(size);
  const float(*world_inverse)[4] = host_ptr(handle->context->object, host::Object::world_matrix_inverse);
  mat4_transform_dir(ctx.dir3d_object, world_inverse, s->dir);
  mat4_transform_point(ctx.pos3d_object, world_inverse, s->pos);
  ctx.rad_3d = handle->rad_3d;
}

// Steps 1..n (n > 0) of the sample, each an equal part of its move: the tool of
// the handle's brush type between the step code's begin and end. Types past
// the last one, and tools that need the particle system when there is none,
// run no tool; the post-step work still runs. The last step's result.
bool run_steps(BrushToolStep* step, int32_t n, const SampleMove& move) {
  const BrushEditData* handle = step->handle;
  BrushStrokeContext* ctx = step->ctx;
  const uint16_t brush_type = static_cast<uint16_t>(handle->brush_type);
  const BrushTool* tool = brush_tool_for(brush_type);
  const bool runs = tool != nullptr && (step->psys != nullptr || !tool->needs_particle_system);
  step->step_delta[0] = move.dx / static_cast<float>(n);
  step->step_delta[1] = move.dy / static_cast<float>(n);
  float d3[3];
  vec3_scale(d3, move.delta3, 1.0f / static_cast<float>(n));
  step->d3 = d3;
  float running_pos3d[3];
  vec3_copy(running_pos3d, handle->last_pos3d);
  step->running_pos3d = running_pos3d;
  int32_t step_mouse[2];
  ctx->mouse = step_mouse;
  bool result = false;
  for (int32_t i = 1; i <= n; i++) {
    step->step = i;
    step->added = 0;  // only the add and clone tools make hairs
    step_mouse[0] = static_cast<int32_t>(step->step_delta[0] * static_cast<float>(i) + handle->last_mouse[0]);
    step_mouse[1] = static_cast<int32_t>(step->step_delta[1] * static_cast<float>(i) + handle->last_mouse[1]);
    brush_tool_step_begin(step, brush_type);
    result = runs ? tool->step(step) : true;
    brush_tool_step_end(step, brush_type);
  }
  return result;
}

// After the last step (or none): the draw cache and the evaluated system marked
// for the host's redraw, and the stroke's last values moved to this sample.
void sample_finish(BrushEditData* handle, void* psys, const SampleMove& move, const float pos3d[3]) {
  if (psys != nullptr) {
    psys_batch_cache_set_dirty(psys);
    if (void* evaluated = host_get(handle->context->edit, EditCache::evaluated_particle_system)) {
      host_set(evaluated, Psys::flag, host_get(evaluated, Psys::flag) | Psys::flag_hair_updated);
    }
  }
  handle->last_mouse[0] = static_cast<float>(move.mouse[0]);
  handle->last_mouse[1] = static_cast<float>(move.mouse[1]);
  vec3_copy(handle->last_pos3d, pos3d);
  handle->first = 0;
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
  // The gate: a sample that cannot be used touches nothing; any other marks the
  // hairs edited, but runs steps only once the brush has moved enough.
  if (!mouse_usable(mouse) || !brush_point_usable(pos3d, dir3d)) return false;
  void* edit = handle->context->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  void* pe = brush_particle_edit_settings(handle->scene);
  void* slot = active_brush_slot(pe);
  const SampleMove move = sample_begin(handle, psys, mouse, pos3d);
  const bool lock_lifted = root_lock_lift(pe, psys);
  auto lock_back = scope_exit([&] {
    if (lock_lifted) root_lock_put_back(pe);
  });
  if (void* mesh = edit_final_mesh(edit)) call_mesh_calc_normals_hook(mesh);
  if (!sample_moves_enough(handle, slot, move)) return false;

  // The sample's set-up: its steps, the stroke index they use, the stroke's
  // selection (at its first sample), and the context copy its kernels share.
  const int16_t size = host_get(slot, BrushSlot::size);
  const int32_t n = brush_step_count(move.dx, move.dy, static_cast<float>(size));
  StrokeIndex* index = sample_stroke_index(handle, n);
  const int32_t select_mode = brush_select_mode(handle->scene);
  if (handle->first) handle->context->any_selected = stroke_any_selected(handle, index, select_mode);
  SampleContext sample;
  sample_context_init(&sample, handle, pos3d, dir3d, size);

  bool result = false;
  if (n > 0) {
    const int32_t only_selected = select_mode == EditSettings::select_path ? 0 : handle->context->any_selected;
    BrushToolStep step = brush_tool_step_make(handle, &sample.ctx, only_selected, host_get(slot, BrushSlot::strength),
                                              host_get(slot, BrushSlot::invert), mode_flag);
    step.index = index;
    result = run_steps(&step, n, move);
  }

  sample_finish(handle, psys, move, pos3d);
  return result;
}

bool apply_brush_stroke(BrushEditData* handle, const float mouse[2], const float pos3d[3], const float dir3d[3],
                        int16_t mode_flag) {
  if (handle == nullptr || handle->hair_type != 0) return false;
  return brush_stroke_sample(handle, mouse, pos3d, dir3d, mode_flag);
}
