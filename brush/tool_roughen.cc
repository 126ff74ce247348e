#include "brush/tool_roughen.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brush/brush_clock.h"
#include "brush/edit_access.h"
#include "brush/range_drivers.h"
#include "brush/tool_hair_space.h"
#include "brush/tool_step.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_random.h"
#include "math/matrix.h"
#include "math/noise.h"
#include "math/vector.h"

RoughenParams brush_roughen_params;
RoughenSnapshot* brush_roughen_snapshot = nullptr;

namespace {

enum : int { kKeepX = 0, kKeepY = 1, kKeepZ = 2, kNoiseVariant = 3, kFromSnapshot = 4, kTimeSeed = 5 };

// Length of the first hair the legacy variant meets, kept for the process. The
// first non-zero value wins; concurrent hairs of one pass may both compute it,
// only one store lands.
std::atomic<float> reference_length{0.0f};

float legacy_reference_length(void* point, int32_t key_count) {
  float current = reference_length.load(std::memory_order_relaxed);
  if (current != 0.0f) return current;
  float sum = 0.0f;
  for (int32_t k = 0; k < key_count; k++) sum += host_get(brush_edit_key(point, k), EditKey::length);
  // A broken length (NaN, infinite, negative) would scale every later legacy
  // roughen of the process: it is not kept, and this hair gets no offset.
  if (!(sum > 0.0f && sum < INFINITY)) return reference_length.load(std::memory_order_relaxed);
  float expected = 0.0f;
  if (reference_length.compare_exchange_strong(expected, sum, std::memory_order_relaxed)) return sum;
  return expected;
}

// The process-wide generator is reseeded from the clock for every axis, as the
// legacy tool always did; the seed drawn stays local to this hair.
void legacy_offset(const RoughenParams& p, int32_t psys_seed, int64_t now, int32_t point_index, float fac,
                   float strength, float reference, float out[3]) {
  for (int a = 0; a < 3; a++) {
    out[a] = 0.0f;
    if (p.noise_bits[kKeepX + a]) continue;
    srand(static_cast<unsigned>(now));
    const uint32_t legacy_seed = static_cast<uint32_t>(rand() % 2147483647) + 1u;
    const float sign = (legacy_seed & 1u) ? 1.0f : -1.0f;
    // Wraps in 32 bits, as the frand key always does.
    const uint32_t key = static_cast<uint32_t>(now) + legacy_seed + static_cast<uint32_t>(point_index);
    out[a] = sign * frand_lookup(psys_seed, key) * fac * strength * reference;
  }
}

void roughen_legacy(BrushStrokeContext* ctx, void* psys, void* point, int32_t point_index, int32_t n, float fac) {
  const RoughenParams& p = brush_roughen_params;
  const float reference = legacy_reference_length(point, n);
  const int32_t psys_seed = host_get(psys, Psys::seed);
  const int64_t now = brush_clock_seconds();
  float head[3] = {0.0f, 0.0f, 0.0f}, middle[3] = {0.0f, 0.0f, 0.0f};
  if (p.head_strength != 0.0f) legacy_offset(p, psys_seed, now, point_index, fac, p.head_strength, reference, head);
  if (p.middle_strength != 0.0f) {
    legacy_offset(p, psys_seed, now, point_index, fac, p.middle_strength, reference, middle);
    float v[3];
    vec3_add(v, head, middle);
    for (int32_t k = 1; k < n; k++) {
      float* co = brush_key_co(brush_edit_key(point, k));
      vec3_madd(co, co, v, key_weight(n, k));
    }
    return;
  }
  // A hair of one key has no last segment to measure against.
  if (n < 2) return;
  float hair_to_world[4][4], world_to_hair[4][4];
  brush_point_hair_matrices(ctx, point_index, HairSpaceTarget::world, hair_to_world, world_to_hair);
  float v[3];
  mat4_transform_dir(v, world_to_hair, head);
  v[2] = 0.0f;
  const float length = host_get(brush_edit_key(point, n - 2), EditKey::length);
  // Truncated to an integer: a length that has no int value (NaN, infinite,
  // 2^31 or more) leaves the tip where it is.
  if (!(length >= -2147483648.0f && length < 2147483648.0f)) return;
  const float last_segment = static_cast<float>(static_cast<int32_t>(length));
  if (last_segment < v[0]) v[0] -= last_segment;
  if (last_segment < v[1]) v[1] -= last_segment;
  float* tip = brush_key_co(brush_edit_key(point, n - 1));
  vec3_add(tip, tip, v);
}

void roughen_noise(BrushStrokeContext* ctx, void* point, int32_t point_index, int32_t n, float fac) {
  const RoughenParams& p = brush_roughen_params;
  float sigma = host_get(brush_edit_key(point, 0), EditKey::length);
  // (n - 1) / (n - 1) is 0 / 0 for a one-key hair; its key length stands as is.
  if (n >= 2) sigma = sigma * static_cast<float>(n - 1) / static_cast<float>(n - 1);
  if (static_cast<float>(n - 1) * sigma > 0.5f) sigma = sigma / 2.0f;

  int32_t q = p.rough_seed;
  if (p.noise_bits[kTimeSeed]) {
    // Wraps in 32 bits: the difference can leave the int range.
    const uint32_t now = static_cast<uint32_t>(brush_clock_seconds());
    srand(now - static_cast<uint32_t>(seed_from_float_digits(static_cast<double>(fac) - 0.123)));
    q = rand() % 10000;
  }
  const uint32_t i = static_cast<uint32_t>(point_index);
  const float r27 = frand_lookup(q, i + 27u);
  const float r28 = frand_lookup(q, i + 28u);
  const float r29 = frand_lookup(q, i + 29u);
  const float middle_source[3] = {r27, r28, r29};

  float hair_to_world[4][4], world_to_hair[4][4];
  brush_point_hair_matrices(ctx, point_index, HairSpaceTarget::world, hair_to_world, world_to_hair);
  float root_world[3];
  vec3_copy(root_world, host_ptr(brush_edit_key(point, 0), EditKey::world_position));

  const RoughenSnapshot* snapshot = p.noise_bits[kFromSnapshot] ? brush_roughen_snapshot : nullptr;
  // Points hidden when it was taken have no positions; keys added since have none either.
  const RoughenSnapshotPoint* from =
      snapshot != nullptr && point_index < snapshot->point_count && snapshot->points[point_index].positions != nullptr
          ? &snapshot->points[point_index]
          : nullptr;

  for (int32_t k = 0; k < n; k++) {
    void* key = brush_edit_key(point, k);
    float* co = brush_key_co(key);
    float original[3];
    vec3_copy(original, co);
    // Keys the snapshot does not hold (hidden then, or added since) start from
    // where they are.
    if (from != nullptr && k < from->key_count) vec3_copy(co, from->positions[k]);
    mat4_transform_dir_in_place(hair_to_world, co);
    const float c = static_cast<float>(k) * sigma;
    if (p.head_strength > 0.0f) {
      roughen_noise_displace(root_world, hair_to_world, key, c, 0.5f * sigma * p.head_strength, sigma);
    }
    if (p.middle_strength > 0.0f) {
      roughen_noise_displace(middle_source, hair_to_world, key, c, 0.5f * sigma * p.middle_strength, sigma);
    }
    if (p.endpoint_strength > 0.0f) {
      const float amplitude = c * p.endpoint_strength * 0.5f * sigma;
      vec3_madd(co, co, hair_to_world[0], (2.0f * r27 - 1.0f) * amplitude);
      vec3_madd(co, co, hair_to_world[1], (2.0f * r28 - 1.0f) * amplitude);
    }
    mat4_transform_dir_in_place(world_to_hair, co);
    for (int a = 0; a < 3; a++) {
      if (p.noise_bits[kKeepX + a]) co[a] = original[a];
    }
  }
}

}  // namespace

extern "C" {

void brush_roughen_hair(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index, float distance) {
  void* psys = host_get(ctx->edit, EditCache::particle_system);
  if (psys == nullptr) return;
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  if (n <= 0) return;
  const float radius = brush_is_3d(ctx) ? ctx->rad_3d : ctx->radius_px;
  // The hit tests keep d within r; the clamp only keeps a zero radius (0 / 0)
  // from turning into NaN offsets.
  float base = 1.0f - distance / radius;
  if (!(base > 0.0f)) base = 0.0f;
  if (base > 1.0f) base = 1.0f;
  const float fac = powf(base, ctx->strength);
  if (brush_roughen_params.noise_bits[kNoiseVariant]) {
    roughen_noise(ctx, point, point_index, n, fac);
  } else {
    roughen_legacy(ctx, psys, point, point_index, n, fac);
  }
  brush_point_mark_recalc(point);
}

void roughen_noise_displace(const float source[3], const float (*axes)[4], void* edit_key, float scale,
                            float amplitude, float size) {
  const float x = source[0] * scale, y = source[1] * scale, z = source[2] * scale;
  const float n1 = noise_turbulence(2, 0, NOISE_BASIS_PERLIN_IMPROVED, size, x, y, z);
  const float n2 = noise_turbulence(2, 0, NOISE_BASIS_PERLIN_IMPROVED, size, y, z, x);
  const float n3 = noise_turbulence(2, 0, NOISE_BASIS_PERLIN_IMPROVED, size, z, x, y);
  float* co = brush_key_co(edit_key);
  vec3_madd(co, co, axes[0], (2.0f * n1 - 1.0f) * amplitude);
  vec3_madd(co, co, axes[1], (2.0f * n2 - 1.0f) * amplitude);
  vec3_madd(co, co, axes[2], (2.0f * n3 - 1.0f) * amplitude);
}

int32_t seed_from_float_digits(double x) {
  if (!std::isfinite(x)) return 0;
  const double whole = std::trunc(x);
  const double y = std::fmod(whole, 10.0) + (x - whole);
  char text[64];
  snprintf(text, sizeof(text), "%.10f", y);
  const char* dot = std::strchr(text, '.');
  if (dot == nullptr || dot == text) return 0;
  int32_t value = dot[-1] - '0';
  for (int d = 1; d <= 7; d++) value = value * 10 + (dot[d] - '0');
  return x <= 0.0 ? -value : value;
}

void* (*roughen_snapshot_calloc)(size_t count, size_t size) = std::calloc;

void brush_roughen_reference_length_clear(void) { reference_length.store(0.0f, std::memory_order_relaxed); }

void roughen_snapshot_release(void) {
  RoughenSnapshot* snapshot = brush_roughen_snapshot;
  if (snapshot == nullptr) return;
  for (int32_t i = 0; i < snapshot->point_count; i++) std::free(snapshot->points[i].positions);
  std::free(snapshot->points);
  std::free(snapshot);
  brush_roughen_snapshot = nullptr;
}

}  // extern "C"

bool brush_roughen_snapshot_take(void* edit) {
  roughen_snapshot_release();
  const int32_t point_count = host_get(edit, EditCache::point_count);
  const int32_t count = point_count > 0 ? point_count : 0;
  auto* snapshot = static_cast<RoughenSnapshot*>(roughen_snapshot_calloc(1, sizeof(RoughenSnapshot)));
  if (snapshot == nullptr) return false;
  snapshot->points = static_cast<RoughenSnapshotPoint*>(
      roughen_snapshot_calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(RoughenSnapshotPoint)));
  if (snapshot->points == nullptr) {
    std::free(snapshot);
    return false;
  }
  snapshot->point_count = count;
  // In place from here on, so that a failure part-way releases what was taken.
  brush_roughen_snapshot = snapshot;
  for (int32_t i = 0; i < count; i++) {
    void* point = brush_edit_point(edit, i);
    if (edit_point_hidden(point)) continue;
    const int32_t n = brush_point_key_count(point);
    if (n <= 0) continue;
    auto* positions = static_cast<float(*)[3]>(roughen_snapshot_calloc(static_cast<size_t>(n), sizeof(float[3])));
    if (positions == nullptr) {
      roughen_snapshot_release();
      return false;
    }
    for (int32_t k = 0; k < n; k++) vec3_copy(positions[k], brush_key_co(brush_edit_key(point, k)));
    snapshot->points[i].key_count = n;
    snapshot->points[i].positions = positions;
  }
  return true;
}

bool brush_roughen_step(BrushToolStep* step) {
  const BrushEditData* handle = step->handle;
  BrushStrokeContext* ctx = step->ctx;
  RoughenParams& p = brush_roughen_params;
  p.head_strength = handle->head_strength;
  p.middle_strength = handle->middle_strength;
  p.endpoint_strength = handle->endpoint_strength;
  for (int b = 0; b < 6; b++) p.noise_bits[b] = (handle->noise_flag >> b) & 1;
  p.rough_seed = handle->rough_seed;
  ctx->strength = brush_strength_exponent(step->slot_strength);
  // Without its snapshot the stroke has no start to go back to: this sample
  // roughens nothing.
  if (handle->first && p.noise_bits[kNoiseVariant] && p.noise_bits[kFromSnapshot] &&
      !brush_roughen_snapshot_take(ctx->edit)) {
    return true;
  }
  if (p.noise_bits[kNoiseVariant]) {
    brush_step_point_pass(step, brush_roughen_hair);
  } else {
    // The legacy draws reseed and read the C library's one generator for every
    // axis of every hair: workers would only queue on its lock.
    brush_step_point_pass_serial(step, brush_roughen_hair);
  }
  return true;
}
