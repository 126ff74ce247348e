#include "brush/tool_weight.h"

#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "brush/range_drivers.h"
#include "brush/tool_support.h"

namespace {

constexpr int32_t kWeightAdd = 1;
constexpr int32_t kWeightSubtract = 2;
constexpr int32_t kWeightBlend = 3;

// The particle of edit point `point_index` and its hair key count; null (count
// 0) without a particle system or for a point past the particle count.
void* point_particle(BrushStrokeContext* ctx, int32_t point_index, int32_t* key_count) {
  void* particle = edit_point_particle(ctx->edit, point_index);
  *key_count = particle != nullptr ? host_get(particle, Particle::hair_key_count) : 0;
  return particle;
}

// Weight of key k of the particle's hair; null for a key the hair does not
// have (an edit point may hold more keys than its particle).
float* particle_key_weight(void* particle, int32_t key_count, int32_t k) {
  if (particle == nullptr || k < 0 || k >= key_count) return nullptr;
  void* bake = host_elem(host_get(particle, Particle::hair_keys), HairKey::stride, k);
  return host_ptr(bake, HairKey::weight);
}

// The weight a set or add call may change: none for the root key (k 0), whose
// weight stays, nor for a key the particle does not have.
float* changeable_key_weight(BrushStrokeContext* ctx, int32_t point_index, int32_t k) {
  if (k == 0) return nullptr;
  int32_t key_count;
  void* particle = point_particle(ctx, point_index, &key_count);
  return particle_key_weight(particle, key_count, k);
}

}  // namespace

extern "C" {

void brush_weight_set_key(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, const float (*/*hair_to_world*/)[4],
                          const float (*/*world_to_hair*/)[4], int32_t point_index, int32_t key_index,
                          void* /*edit_key*/, float /*distance*/) {
  float* weight = changeable_key_weight(ctx, point_index, key_index);
  if (weight == nullptr) return;
  *weight = ctx->strength;
  brush_point_mark_recalc(brush_edit_point(ctx->edit, point_index));
}

void brush_weight_add_key(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, const float (*/*hair_to_world*/)[4],
                          const float (*/*world_to_hair*/)[4], int32_t point_index, int32_t key_index,
                          void* /*edit_key*/, float /*distance*/) {
  float* weight = changeable_key_weight(ctx, point_index, key_index);
  if (weight == nullptr) return;
  if (ctx->invert == kWeightAdd) {
    *weight += ctx->strength;
    if (*weight > 1.0f) *weight = 1.0f;
  } else if (ctx->invert == kWeightSubtract) {
    *weight -= ctx->strength;
    if (*weight < 0.0f) *weight = 0.0f;
  }
  brush_point_mark_recalc(brush_edit_point(ctx->edit, point_index));
}

void brush_weight_blend_key(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, const float (*/*hair_to_world*/)[4],
                            const float (*/*world_to_hair*/)[4], int32_t point_index, int32_t key_index,
                            void* /*edit_key*/, float /*distance*/) {
  if (key_index == 0) return;
  int32_t hair_keys;
  void* particle = point_particle(ctx, point_index, &hair_keys);
  if (particle_key_weight(particle, hair_keys, key_index) == nullptr) return;
  void* point = brush_edit_point(ctx->edit, point_index);
  // Keys past the particle's own have no weight: the run ends at its last key.
  const int32_t edit_keys = brush_point_key_count(point);
  const int32_t n = edit_keys < hair_keys ? edit_keys : hair_keys;
  int32_t run = 0;
  while (key_index + run < n &&
         brush_hit_test_2d(ctx, brush_edit_key_position(brush_edit_key(point, key_index + run)), nullptr,
                           ctx->radius_px)) {
    run++;
  }
  const int32_t end = key_index + run;
  const float w0 = *particle_key_weight(particle, hair_keys, key_index - 1);
  float slope;
  if (end == n) {
    slope = (*particle_key_weight(particle, hair_keys, n - 1) - w0) / static_cast<float>(run);
    run -= 1;
  } else {
    slope = (*particle_key_weight(particle, hair_keys, end) - w0) / static_cast<float>(run + 1);
  }
  const float s = ctx->strength;
  for (int32_t i = 1; i <= run; i++) {
    float t = w0 + static_cast<float>(i) * slope;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    float* weight = particle_key_weight(particle, hair_keys, key_index - 1 + i);
    if (*weight > t) {
      *weight -= s;
    } else if (*weight < t) {
      *weight += s;
    }
  }
  brush_point_mark_recalc(point);
}

}  // extern "C"

bool brush_weight_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  const float slot_strength = step->slot_strength;
  const int16_t mode_flag = step->mode_flag;
  const int16_t weight_mode = step->handle->weight_mode;
  BrushKeyKernel kernel;
  if (mode_flag == weight_mode) {
    ctx->strength = slot_strength;
    kernel = brush_weight_set_key;
  } else {
    ctx->strength = static_cast<float>(static_cast<double>(slot_strength) * 0.02);
    const int32_t mode = mode_flag ^ weight_mode;
    if (mode == kWeightBlend) {
      kernel = brush_weight_blend_key;
    } else {
      ctx->invert = mode;
      kernel = brush_weight_add_key;
    }
  }
  brush_step_key_pass(step, kernel, 0, nullptr);
  return true;
}
