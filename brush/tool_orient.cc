// Orient: turns whole hairs about their root, toward the stroke, about the
// brush's motion or toward the brush point.
#include "brush/tool_orient.h"

#include <cmath>

#include "brush/edit_access.h"
#include "brush/tool_hair_space.h"
#include "brush/tool_support.h"
#include "hostdata/key_weights.h"
#include "math/rotation.h"
#include "math/vector.h"

namespace {

// R = rotation by theta about the frame's row 0. A zero row 0 (both vectors
// along one line through the z axis, or zero) has no axis: R would be
// cos(theta) I and shrink the hair, so it counts as no turn.
float rotation_about_row0(const float frame[3][3], float theta, float rotation[3][3]) {
  if (!(vec3_length_squared(frame[0]) > 0.0f)) return 0.0f;
  float s, c;
  math_sincos(theta, &s, &c);
  mat3_from_axis_sin_cos(rotation, frame[0], s, c);
  return theta;
}

const float* key_world(void* point, int32_t k) {
  return host_ptr(static_cast<const void*>(brush_edit_key(point, k)), EditKey::world_position);
}

// Rotation R and angle theta of the three orient modes; theta 0 moves nothing.
float orient_rotation(const BrushStrokeContext* ctx, void* point, float fac, float rotation[3][3]) {
  const float* w0 = key_world(point, 0);
  const float* w1 = key_world(point, 1);
  switch (ctx->orient_mode) {
    case 1:
      return orient_rotation_about_motion(ctx, w0, fac, rotation);
    case 2:
      return orient_rotation_to_brush_point(ctx, w0, w1, fac, rotation);
    default: {
      // Only the scale's sign matters (the frame normalises its vectors); on a
      // two-key hair key 1 is the tip, whose length field is 0, and a zero
      // scale would cancel the turn: the first segment's length stands in.
      float length1 = host_get(brush_edit_key(point, 1), EditKey::length);
      if (!(length1 > 0.0f)) length1 = host_get(brush_edit_key(point, 0), EditKey::length);
      return orient_rotation_to_stroke(ctx, w0, w1, length1, fac, rotation);
    }
  }
}

}  // namespace

extern "C" {

float orient_rotation_about_motion(const BrushStrokeContext* ctx, const float w0[3], float fac,
                                   float rotation[3][3]) {
  const float* prev = ctx->prev_pos3d;
  const float* pos = ctx->pos3d;
  if (prev[0] == pos[0] && prev[1] == pos[1] && prev[2] == pos[2]) return 0.0f;
  float m[3], u[3], side[3];
  vec3_sub(m, pos, prev);
  // A motion too short to normalise has no axis to turn about.
  if (vec3_normalize(m) == 0.0f) return 0.0f;
  vec3_sub(u, w0, prev);
  vec3_normalize(u);
  float theta = static_cast<float>(static_cast<double>(fac) * static_cast<double>(ctx->strength_adjust) * 0.03);
  vec3_cross(side, m, ctx->dir3d);
  if (vec3_dot(u, side) <= 0.0f) theta = -theta;
  float s, c;
  math_sincos(theta, &s, &c);
  mat3_from_axis_sin_cos(rotation, m, s, c);
  return theta;
}

float orient_rotation_to_brush_point(const BrushStrokeContext* ctx, const float w0[3], const float w1[3], float fac,
                                     float rotation[3][3]) {
  const float* prev = ctx->prev_pos3d;
  const float* pos = ctx->pos3d;
  if (prev[0] == pos[0] && prev[1] == pos[1] && prev[2] == pos[2]) return 0.0f;
  float a[3], b[3], frame[3][3];
  vec3_sub(a, w1, w0);
  vec3_sub(b, pos, w0);
  const float theta = fac * ctx->strength_adjust * 0.05f;
  rotation_frame_from_vectors(frame, a, b);
  return rotation_about_row0(frame, theta, rotation);
}

float orient_rotation_to_stroke(const BrushStrokeContext* ctx, const float w0[3], const float w1[3], float length1,
                                float fac, float rotation[3][3]) {
  float g[3], t[3], frame[3][3];
  vec3_sub(g, w1, w0);
  vec3_add(t, g, ctx->stroke_dir);
  if (t[0] != g[0] || t[1] != g[1] || t[2] != g[2]) {
    // Keep the segment's length: the stroke only turns it.
    const double len = std::sqrt(static_cast<double>(t[0]) * t[0] + static_cast<double>(t[1]) * t[1] +
                                 static_cast<double>(t[2]) * t[2]);
    // A stroke that cancels the segment leaves no direction to turn toward.
    if (len == 0.0) return 0.0f;
    for (int a = 0; a < 3; a++) t[a] = static_cast<float>(static_cast<double>(t[a]) / len * length1);
  }
  const float theta = ctx->strength_adjust * -0.03f * fac;
  rotation_frame_from_vectors(frame, g, t);
  return rotation_about_row0(frame, theta, rotation);
}

void brush_orient_hair(BrushStrokeContext* ctx, BrushTaskSums* /*sums*/, int32_t point_index, float distance) {
  void* point = brush_edit_point(ctx->edit, point_index);
  const int32_t n = brush_point_key_count(point);
  // A hair needs a first segment to be turned; a shorter one is only marked.
  if (n >= 2) {
    const float curving = ctx->curving * 0.1f;
    const float fac = brush_falloff_pow(distance, brush_point_falloff_radius(ctx), ctx->strength);
    float rotation[3][3];
    const float theta = orient_rotation(ctx, point, fac, rotation);
    if (theta != 0.0f) {
      float to_world[4][4], to_hair[4][4];
      brush_point_hair_matrices(ctx, point_index, HairSpaceTarget::world, to_world, to_hair);
      float w0[3];
      vec3_copy(w0, key_world(point, 0));
      for (int32_t k = 1; k < n; k++) {
        float e[3], turned[3], delta[3];
        vec3_sub(e, key_world(point, k), w0);
        mat3_transform_vec(turned, rotation, e);
        vec3_sub(delta, turned, e);
        mat4_transform_dir_in_place(to_hair, delta);
        if (curving != 0.0f) vec3_scale_in_place(delta, 1.0f + static_cast<float>(k) * curving * fac);
        float* co = brush_key_co(brush_edit_key(point, k));
        vec3_add(co, co, delta);
      }
    }
  }
  brush_point_mark_recalc(point);
}

}  // extern "C"

bool brush_orient_step(BrushToolStep* step) {
  const float* d3 = step->d3;
  const bool still = brush_is_3d(step->ctx) ? d3[0] == 0.0f && d3[1] == 0.0f && d3[2] == 0.0f
                                            : step->step_delta[0] == 0.0f && step->step_delta[1] == 0.0f;
  if (still) return true;
  step->ctx->invert = step->mode_flag ^ step->slot_invert;
  brush_step_motion_pass(step, brush_orient_hair);
  return true;
}
