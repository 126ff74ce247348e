#include "brush/tool_attract.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/brush_clock.h"
#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "brush/tool_hair_space.h"
#include "brush/tool_step.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "math/matrix.h"
#include "math/vector.h"

AttractTarget brush_attract_target = {-1, 0, 0, 0.0f, nullptr, 0};

namespace {

inline const float* key_world(void* point, int32_t k) {
  return host_ptr(brush_edit_key(point, k), EditKey::world_position);
}

// The selection rule of the serial hit loop: a selected tip in tip mode, else
// some selected visible key.
bool selection_allows(void* point, int32_t key_count, bool tip_mode) {
  if (tip_mode) return edit_key_selected(brush_edit_key(point, key_count - 1));
  for (int32_t k = 0; k < key_count; k++) {
    if (edit_key_selected_visible(brush_edit_key(point, k))) {
      return true;
    }
  }
  return false;
}

// Is the point under the brush: key 0 by the brush's test, or for the screen
// brush key 1 (on hairs that have one). Keyless and hidden points never are.
bool attract_point_hit(BrushStrokeContext* ctx, int32_t point_index, int32_t only_selected, bool tip_mode,
                       float* distance) {
  void* point = brush_edit_point(ctx->edit, point_index);
  if (edit_point_hidden(point)) return false;
  const int32_t n = brush_point_key_count(point);
  if (n <= 0) return false;
  if (only_selected && !selection_allows(point, n, tip_mode)) return false;
  if (brush_is_3d(ctx)) {
    // A point past the particle count has no root to test: the test fails.
    return brush_hit_test_3d(ctx, edit_point_particle(ctx->edit, point_index),
                             brush_edit_key_position(brush_edit_key(point, 0)), distance);
  }
  if (brush_hit_test_2d(ctx, brush_edit_key_position(brush_edit_key(point, 0)), distance, ctx->radius_px)) {
    return true;
  }
  return n >= 2 && brush_hit_test_2d(ctx, brush_edit_key_position(brush_edit_key(point, 1)), distance,
                                     ctx->radius_px);
}

// Chooses brush_attract_target. Mean mode sums the stored world positions (world
// space already) of the hit hairs per key index: position j averages the hairs
// that have key j, up to the first hit hair's length.
void choose_target(BrushStrokeContext* ctx, int32_t only_selected, bool tip_mode) {
  AttractTarget& t = brush_attract_target;
  attract_target_release();
  attract_target_begin(ctx);
  const bool mean = ctx->invert != 0;
  const int32_t point_count = host_get(ctx->edit, EditCache::point_count);
  float(*sums)[3] = nullptr;
  int32_t* counts = nullptr;
  int32_t positions = 0;
  int32_t collected = 0;
  for (int32_t i = 0; i < point_count; i++) {
    float distance = 0.0f;
    if (!attract_point_hit(ctx, i, only_selected, tip_mode, &distance)) continue;
    void* point = brush_edit_point(ctx->edit, i);
    const int32_t n = brush_point_key_count(point);
    if (!mean) {
      if (brush_is_3d(ctx)) distance = vec3_distance(key_world(point, 0), ctx->prev_pos3d);
      if (distance < t.best_distance) {
        t.best_distance = distance;
        t.target_index = i;
      }
      continue;
    }
    if (collected == 0 && n > 1) {
      positions = n - 1;
      sums = static_cast<float(*)[3]>(attract_mean_calloc(static_cast<size_t>(positions), sizeof(float[3])));
      counts = static_cast<int32_t*>(attract_mean_calloc(static_cast<size_t>(positions), sizeof(int32_t)));
      // Without its arrays there is no mean: no target for this sample.
      if (sums == nullptr || counts == nullptr) {
        std::free(sums);
        std::free(counts);
        t.failed = 1;
        return;
      }
    }
    collected++;
    for (int32_t j = 1; j < n && j <= positions; j++) {
      vec3_add(sums[j - 1], sums[j - 1], key_world(point, j));
      counts[j - 1]++;
    }
  }
  if (mean && collected > 1) {
    for (int32_t j = 0; j < positions; j++) vec3_scale(sums[j], sums[j], 1.0f / static_cast<float>(counts[j]));
    t.positions = sums;
    t.position_count = positions;
    t.averaged_count = collected;
    sums = nullptr;
  } else if (!mean && t.target_index != -1) {
    t.positions = attract_copy_key_positions(ctx, t.target_index);
    t.position_count = brush_point_key_count(brush_edit_point(ctx->edit, t.target_index)) - 1;
    if (t.positions == nullptr) t.position_count = 0;
  } else {
    t.failed = 1;
  }
  std::free(sums);
  std::free(counts);
}

}  // namespace

extern "C" {

void brush_attract_hair(BrushStrokeContext* ctx, int32_t point_index, const float params[3], int32_t method,
                        float distance) {
  const AttractTarget& t = brush_attract_target;
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  const float s = ctx->strength;
  const float m = s <= 1.0f ? (1.0f - s) * 0.5f + 0.5f : 0.5f - ((s - 1.0f) / 1.8f) / 10.0f;

  const float p0 = params[0], p1 = params[1], p2 = params[2];
  float gap = p1 * p2;
  if (p0 != 0.0f) {
    // Wraps in 32 bits: the product leaves the int range within a few seconds' worth of points.
    srand((static_cast<uint32_t>(point_index) + 1u) * static_cast<uint32_t>(brush_clock_seconds()));
    const int u = rand();
    const int v = rand();
    const float h = p0 / 2.0f;
    const float g = (p1 - p1 * p2) * 0.5f * ((p0 - h) * static_cast<float>(u) * 0x1p-31f + h);
    gap = (v & 1) ? p1 * p2 + g : p1 * p2 - g;
  }

  // The lowest slot strength maps to m = 0: no pull rather than an infinite one
  // (method 0 divides by m; the others multiply by it).
  if (!(m > 0.0f)) {
    brush_point_mark_recalc(point);
    return;
  }
  float hair_to_world[4][4], world_to_hair[4][4];
  brush_point_hair_matrices(ctx, point_index, HairSpaceTarget::world, hair_to_world, world_to_hair);
  const float fac = brush_falloff_pow(distance, brush_is_3d(ctx) ? ctx->rad_3d : ctx->radius_px, s);
  // Keys past the target's positions have nothing to be pulled toward.
  const int32_t last = n - 1 < t.position_count ? n - 1 : t.position_count;
  for (int32_t k = 1; k <= last; k++) {
    const float w = method == 0 ? static_cast<float>(k) / static_cast<float>(n - 1) * fac : fac;
    const float* W = key_world(point, k);
    const float* T = t.positions[k - 1];
    const float dx = std::fabs(W[0] - T[0]);
    const float dy = std::fabs(W[1] - T[1]);
    float A[2] = {T[0], T[1]};
    // A key right above or below its target has no direction to keep the gap
    // in; it is pulled onto the target's line.
    const float planar = std::sqrt(dx * dx + dy * dy);
    if (planar > 0.0f) {
      const float e = gap / planar;
      A[0] = T[0] <= W[0] ? T[0] + dx * e : T[0] - dx * e;
      A[1] = T[1] <= W[1] ? T[1] + dy * e : T[1] - dy * e;
    }
    if (A[0] == W[0] && A[1] == W[1] && T[2] == W[2]) continue;
    const float omega = method == 0 ? ctx->strength_adjust * w / m : ctx->strength_adjust * m;
    float D[3] = {A[0] - W[0], A[1] - W[1], T[2] - W[2]};
    vec3_scale(D, D, w * omega * 0.1f);
    mat4_transform_dir_in_place(world_to_hair, D);
    float* co = brush_key_co(brush_edit_key(point, k));
    vec3_add(co, co, D);
  }
  brush_point_mark_recalc(point);
}

void* (*attract_mean_calloc)(size_t count, size_t size) = std::calloc;

void attract_target_begin(const BrushStrokeContext* ctx) {
  brush_attract_target.best_distance = brush_is_3d(ctx) ? ctx->rad_3d : ctx->radius_px;
  brush_attract_target.target_index = -1;
  brush_attract_target.failed = 0;
}

void attract_collect_create(AttractCollect* collect, int32_t n) {
  collect->count = n > 0 ? n : 0;
  collect->entries = static_cast<AttractCollectEntry*>(
      std::calloc(static_cast<size_t>(collect->count > 0 ? collect->count : 1), sizeof(AttractCollectEntry)));
}

void attract_collect_free(AttractCollect* collect) {
  if (collect->entries != nullptr) {
    for (int32_t i = 0; i < collect->count; i++) std::free(collect->entries[i].positions);
  }
  std::free(collect->entries);
  collect->entries = nullptr;
  collect->count = 0;
}

float (*attract_copy_key_positions(const BrushStrokeContext* ctx, int32_t point_index))[3] {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  if (n < 2) return nullptr;
  float(*out)[3] = static_cast<float(*)[3]>(std::malloc(static_cast<size_t>(n - 1) * sizeof(float[3])));
  for (int32_t k = 1; k < n; k++) vec3_copy(out[k - 1], key_world(point, k));
  return out;
}

void attract_target_release(void) {
  AttractTarget& t = brush_attract_target;
  t.target_index = 0;
  t.averaged_count = 0;
  t.position_count = 0;
  t.best_distance = 0.0f;
  std::free(t.positions);
  t.positions = nullptr;
}

}  // extern "C"

bool brush_attract_step(BrushToolStep* step) {
  const BrushEditData* handle = step->handle;
  BrushStrokeContext* ctx = step->ctx;
  const int32_t only_selected = step->only_selected;
  void* edit = ctx->edit;
  const int32_t point_count = host_get(edit, EditCache::point_count);
  float params[3];
  params[0] = handle->random_control;
  // The reference segment: key 0 of point 0, when there is one.
  params[1] = 0.0f;
  if (point_count > 0) {
    void* first = brush_edit_point(edit, 0);
    if (brush_point_key_count(first) > 0) params[1] = host_get(brush_edit_key(first, 0), EditKey::length);
  }
  params[2] = 1.0f - handle->percent_control;
  ctx->invert = step->mode_flag ^ handle->attract_mode;
  ctx->strength = brush_strength_exponent(step->slot_strength);
  const bool tip_mode = brush_select_mode(ctx->scene) == EditSettings::select_tip;

  if (handle->continuous_attract != 0 || handle->first) choose_target(ctx, only_selected, tip_mode);
  const AttractTarget& t = brush_attract_target;
  if (t.failed) return true;
  if (ctx->invert != 0 && t.averaged_count <= 1) return true;
  for (int32_t i = 0; i < point_count; i++) {
    float distance = 0.0f;
    if (!attract_point_hit(ctx, i, only_selected, tip_mode, &distance)) continue;
    if (ctx->invert == 0 && i == t.target_index) continue;
    brush_attract_hair(ctx, i, params, handle->attract_method, distance);
  }
  return true;
}
