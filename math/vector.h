// 2-D, 3-D and 4-D float vectors stored as plain float arrays (vec3 = float[3]).
// Results feed host data that the host computes too, so every expression keeps the
// host's order of operations and stays in single precision; nothing may be fused.
// An output may be the same array as an input where a comment says so; partial
// overlaps are never allowed.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// Squared lengths at or below this count as zero. Written as `s > VEC_ZERO_LENGTH_SQ`
// so that a NaN squared length takes the zero branch.
constexpr float VEC_ZERO_LENGTH_SQ = 1e-35f;
constexpr float VEC_FLOAT_EPSILON = FLT_EPSILON;  // 2^-23
constexpr float VEC_PI = 3.14159265358979323846f;
constexpr float VEC_PI_2 = 1.57079632679489661923f;
constexpr float VEC_TWO_PI = 6.28318530717958647692f;

// One call for both values where the platform has it; glibc's sincosf equals
// sinf/cosf bit for bit.
inline void math_sincos(float angle, float* s, float* c) {
#if defined(_MSC_VER)
  *s = sinf(angle);
  *c = cosf(angle);
#else
  sincosf(angle, s, c);
#endif
}

// pi for c <= -1, 0 for c >= 1, acosf(c) otherwise (NaN stays NaN).
inline float clamped_acosf(float c) {
  if (c <= -1.0f) return VEC_PI;
  if (c >= 1.0f) return 0.0f;
  return acosf(c);
}

// -pi/2 for s <= -1, pi/2 for s >= 1, asinf(s) otherwise.
inline float clamped_asinf(float s) {
  if (s <= -1.0f) return -VEC_PI_2;
  if (s >= 1.0f) return VEC_PI_2;
  return asinf(s);
}

// ---------------------------------------------------------------------------------
// Shared small operations.

inline void vec2_copy(float out[2], const float v[2]) { out[0] = v[0]; out[1] = v[1]; }
inline void vec3_copy(float out[3], const float v[3]) { out[0] = v[0]; out[1] = v[1]; out[2] = v[2]; }
inline void vec4_copy(float out[4], const float v[4]) {
  out[0] = v[0]; out[1] = v[1]; out[2] = v[2]; out[3] = v[3];
}
inline void vec3_set(float out[3], float x, float y, float z) { out[0] = x; out[1] = y; out[2] = z; }
inline void vec3_zero(float out[3]) { out[0] = 0.0f; out[1] = 0.0f; out[2] = 0.0f; }

inline float vec2_dot(const float a[2], const float b[2]) { return a[0] * b[0] + a[1] * b[1]; }
inline float vec3_dot(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float vec4_dot(const float a[4], const float b[4]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}
inline float vec2_cross(const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; }
// out must not be a or b.
inline void vec3_cross(float out[3], const float a[3], const float b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
inline float vec2_length_squared(const float v[2]) { return vec2_dot(v, v); }
inline float vec3_length_squared(const float v[3]) { return vec3_dot(v, v); }
inline float vec2_length(const float v[2]) { return sqrtf(vec2_dot(v, v)); }
inline float vec3_length(const float v[3]) { return sqrtf(vec3_dot(v, v)); }
inline float vec3_distance_squared(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return vec3_dot(d, d);
}
inline float vec3_distance(const float a[3], const float b[3]) { return sqrtf(vec3_distance_squared(a, b)); }

inline void vec2_add(float out[2], const float a[2], const float b[2]) {
  out[0] = a[0] + b[0]; out[1] = a[1] + b[1];
}
inline void vec2_sub(float out[2], const float a[2], const float b[2]) {
  out[0] = a[0] - b[0]; out[1] = a[1] - b[1];
}
inline void vec3_add(float out[3], const float a[3], const float b[3]) {
  out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2];
}
inline void vec3_sub(float out[3], const float a[3], const float b[3]) {
  out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2];
}
inline void vec3_scale(float out[3], const float v[3], float f) {
  out[0] = v[0] * f; out[1] = v[1] * f; out[2] = v[2] * f;
}
inline void vec3_scale_in_place(float v[3], float f) { v[0] *= f; v[1] *= f; v[2] *= f; }
inline void vec3_negate(float out[3], const float v[3]) { out[0] = -v[0]; out[1] = -v[1]; out[2] = -v[2]; }
// out = a + b*f, per component.
inline void vec3_madd(float out[3], const float a[3], const float b[3], float f) {
  out[0] = a[0] + b[0] * f; out[1] = a[1] + b[1] * f; out[2] = a[2] + b[2] * f;
}

// Normalises v by its reciprocal length and returns the length; a squared length
// of 1e-35 or less (or NaN) gives the zero vector and returns 0.
inline float vec3_normalize_to(float out[3], const float v[3]) {
  const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (s > VEC_ZERO_LENGTH_SQ) {
    const float len = sqrtf(s);
    const float r = 1.0f / len;
    out[0] = v[0] * r; out[1] = v[1] * r; out[2] = v[2] * r;
    return len;
  }
  out[0] = 0.0f; out[1] = 0.0f; out[2] = 0.0f;
  return 0.0f;
}
inline float vec3_normalize(float v[3]) { return vec3_normalize_to(v, v); }

inline float vec2_normalize_to(float out[2], const float v[2]) {
  const float s = v[0] * v[0] + v[1] * v[1];
  if (s > VEC_ZERO_LENGTH_SQ) {
    const float len = sqrtf(s);
    const float r = 1.0f / len;
    out[0] = v[0] * r; out[1] = v[1] * r;
    return len;
  }
  out[0] = 0.0f; out[1] = 0.0f;
  return 0.0f;
}
inline float vec2_normalize(float v[2]) { return vec2_normalize_to(v, v); }

// ---------------------------------------------------------------------------------
// Interpolation and combination. Outputs may be any of the inputs.

inline void vec3_lerp(float out[3], const float a[3], const float b[3], float t) {
  const float s = 1.0f - t;
  out[0] = a[0] * s + b[0] * t;
  out[1] = a[1] * s + b[1] * t;
  out[2] = a[2] * s + b[2] * t;
}
inline void vec2_lerp(float out[2], const float a[2], const float b[2], float t) {
  const float s = 1.0f - t;
  out[0] = a[0] * s + b[0] * t;
  out[1] = a[1] * s + b[1] * t;
}
inline void vec4_lerp(float out[4], const float a[4], const float b[4], float t) {
  const float s = 1.0f - t;
  out[0] = a[0] * s + b[0] * t;
  out[1] = a[1] * s + b[1] * t;
  out[2] = a[2] * s + b[2] * t;
  out[3] = a[3] * s + b[3] * t;
}

inline void vec3_weighted_sum3(float out[3], const float p0[3], const float p1[3], const float p2[3],
                               const float w[3]) {
  const float x = p0[0] * w[0] + p1[0] * w[1] + p2[0] * w[2];
  const float y = p0[1] * w[0] + p1[1] * w[1] + p2[1] * w[2];
  const float z = p0[2] * w[0] + p1[2] * w[1] + p2[2] * w[2];
  out[0] = x; out[1] = y; out[2] = z;
}
inline void vec3_weighted_sum4(float out[3], const float p0[3], const float p1[3], const float p2[3],
                               const float p3[3], const float w[4]) {
  const float x = p0[0] * w[0] + p1[0] * w[1] + p2[0] * w[2] + p3[0] * w[3];
  const float y = p0[1] * w[0] + p1[1] * w[1] + p2[1] * w[2] + p3[1] * w[3];
  const float z = p0[2] * w[0] + p1[2] * w[1] + p2[2] * w[2] + p3[2] * w[3];
  out[0] = x; out[1] = y; out[2] = z;
}
inline void vec2_weighted_sum3(float out[2], const float p0[2], const float p1[2], const float p2[2],
                               const float w[3]) {
  const float x = p0[0] * w[0] + p1[0] * w[1] + p2[0] * w[2];
  const float y = p0[1] * w[0] + p1[1] * w[1] + p2[1] * w[2];
  out[0] = x; out[1] = y;
}
inline void vec4_weighted_sum3(float out[4], const float p0[4], const float p1[4], const float p2[4],
                               const float w[3]) {
  float r[4];
  for (int i = 0; i < 4; i++) r[i] = p0[i] * w[0] + p1[i] * w[1] + p2[i] * w[2];
  vec4_copy(out, r);
}
inline void vec4_weighted_sum4(float out[4], const float p0[4], const float p1[4], const float p2[4],
                               const float p3[4], const float w[4]) {
  float r[4];
  for (int i = 0; i < 4; i++) r[i] = p0[i] * w[0] + p1[i] * w[1] + p2[i] * w[2] + p3[i] * w[3];
  vec4_copy(out, r);
}

inline void vec3_midpoint(float out[3], const float a[3], const float b[3]) {
  out[0] = (a[0] + b[0]) * 0.5f;
  out[1] = (a[1] + b[1]) * 0.5f;
  out[2] = (a[2] + b[2]) * 0.5f;
}
inline void vec2_midpoint(float out[2], const float a[2], const float b[2]) {
  out[0] = (a[0] + b[0]) * 0.5f;
  out[1] = (a[1] + b[1]) * 0.5f;
}
inline void vec2_centroid3(float out[2], const float a[2], const float b[2], const float c[2]) {
  out[0] = (a[0] + b[0] + c[0]) / 3.0f;
  out[1] = (a[1] + b[1] + c[1]) / 3.0f;
}
inline void vec3_centroid3(float out[3], const float a[3], const float b[3], const float c[3]) {
  out[0] = (a[0] + b[0] + c[0]) / 3.0f;
  out[1] = (a[1] + b[1] + c[1]) / 3.0f;
  out[2] = (a[2] + b[2] + c[2]) / 3.0f;
}
inline void vec3_centroid4(float out[3], const float a[3], const float b[3], const float c[3],
                           const float d[3]) {
  out[0] = (a[0] + b[0] + c[0] + d[0]) * 0.25f;
  out[1] = (a[1] + b[1] + c[1] + d[1]) * 0.25f;
  out[2] = (a[2] + b[2] + c[2] + d[2]) * 0.25f;
}
// out = a + (b - a)*u + (c - a)*v.
inline void vec3_interp_uv(float out[3], const float a[3], const float b[3], const float c[3],
                           const float uv[2]) {
  float r[3];
  for (int i = 0; i < 3; i++) r[i] = a[i] + (b[i] - a[i]) * uv[0] + (c[i] - a[i]) * uv[1];
  vec3_copy(out, r);
}

// b mirrored through a: out = a + (a - b).
inline void vec2_mirror_through(float out[2], const float a[2], const float b[2]) {
  out[0] = a[0] + (a[0] - b[0]); out[1] = a[1] + (a[1] - b[1]);
}
inline void vec3_mirror_through(float out[3], const float a[3], const float b[3]) {
  for (int i = 0; i < 3; i++) out[i] = a[i] + (a[i] - b[i]);
}
inline void vec4_mirror_through(float out[4], const float a[4], const float b[4]) {
  for (int i = 0; i < 4; i++) out[i] = a[i] + (a[i] - b[i]);
}

// ---------------------------------------------------------------------------------
// Projections.

// b*((a.b)/(b.b)); a zero b gives NaN components (callers normalise the result).
inline void vec3_project_onto(float out[3], const float a[3], const float b[3]) {
  const float f = vec3_dot(a, b) / vec3_dot(b, b);
  vec3_scale(out, b, f);
}
inline void vec2_project_onto(float out[2], const float a[2], const float b[2]) {
  const float f = vec2_dot(a, b) / vec2_dot(b, b);
  out[0] = b[0] * f; out[1] = b[1] * f;
}
inline void vec2_project_onto_unit(float out[2], const float a[2], const float b[2]) {
  const float f = vec2_dot(a, b);
  out[0] = b[0] * f; out[1] = b[1] * f;
}
inline void vec3_project_onto_unit(float out[3], const float a[3], const float b[3]) {
  vec3_scale(out, b, vec3_dot(a, b));
}
inline void vec3d_project_onto(double out[3], const double a[3], const double b[3]) {
  const double f = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  out[0] = b[0] * f; out[1] = b[1] * f; out[2] = b[2] * f;
}
// v - n*(v.n) for a unit n.
inline void vec3_project_onto_plane(float out[3], const float v[3], const float n[3]) {
  const float d = vec3_dot(v, n);
  float r[3];
  for (int i = 0; i < 3; i++) r[i] = v[i] - n[i] * d;
  vec3_copy(out, r);
}
inline void vec2_project_onto_plane(float out[2], const float v[2], const float n[2]) {
  const float d = vec2_dot(v, n);
  const float r0 = v[0] - n[0] * d, r1 = v[1] - n[1] * d;
  out[0] = r0; out[1] = r1;
}
// v - n*((v.n)/(n.n)) for any n.
inline void vec3_project_onto_plane_any(float out[3], const float v[3], const float n[3]) {
  const float d = vec3_dot(v, n) / vec3_dot(n, n);
  float r[3];
  for (int i = 0; i < 3; i++) r[i] = v[i] - n[i] * d;
  vec3_copy(out, r);
}
inline void vec2_project_onto_plane_any(float out[2], const float v[2], const float n[2]) {
  const float d = vec2_dot(v, n) / vec2_dot(n, n);
  const float r0 = v[0] - n[0] * d, r1 = v[1] - n[1] * d;
  out[0] = r0; out[1] = r1;
}
// p = p - n*(((p - q).n)/(n.n)).
inline void vec3_project_to_plane_point(float p[3], const float n[3], const float q[3]) {
  float d[3];
  vec3_sub(d, p, q);
  const float f = vec3_dot(d, n) / vec3_dot(n, n);
  for (int i = 0; i < 3; i++) p[i] = p[i] - n[i] * f;
}
inline void vec3_reflect(float out[3], const float v[3], const float n[3]) {
  const float d = 2.0f * vec3_dot(v, n);
  float r[3];
  for (int i = 0; i < 3; i++) r[i] = v[i] - n[i] * d;
  vec3_copy(out, r);
}
inline void vec3d_reflect(double out[3], const double v[3], const double n[3]) {
  const double d = 2.0 * (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]);
  double r[3];
  for (int i = 0; i < 3; i++) r[i] = v[i] - n[i] * d;
  for (int i = 0; i < 3; i++) out[i] = r[i];
}

// A vector perpendicular to v, not normalised; ties go to the later case. out must
// not be v.
inline void vec3_orthogonal(float out[3], const float v[3]) {
  const float ax = fabsf(v[0]), ay = fabsf(v[1]), az = fabsf(v[2]);
  if (ax > ay && ax > az) {
    out[0] = -v[1] - v[2]; out[1] = v[0]; out[2] = v[0];
  } else if (ay > az) {
    out[0] = v[1]; out[1] = -v[0] - v[2]; out[2] = v[1];
  } else {
    out[0] = v[2]; out[1] = v[2]; out[2] = -v[0] - v[1];
  }
}
inline void vec2_orthogonal(float out[2], const float v[2]) {
  const float x = v[0];
  out[0] = -v[1]; out[1] = x;
}

// Two unit tangents of a unit n with cross(t1, t2) = n; fixed axes when n is
// (nearly) along z. t1 and t2 must not be n.
inline void vec3_orthonormal_basis(float t1[3], float t2[3], const float n[3]) {
  const float f = n[0] * n[0] + n[1] * n[1];
  if (f > VEC_FLOAT_EPSILON) {
    const float d = 1.0f / sqrtf(f);
    t1[0] = n[1] * d; t1[1] = -n[0] * d; t1[2] = 0.0f;
    t2[0] = -n[2] * t1[1]; t2[1] = n[2] * t1[0]; t2[2] = n[0] * t1[1] - n[1] * t1[0];
  } else {
    t1[0] = n[2] < 0.0f ? -1.0f : 1.0f; t1[1] = 0.0f; t1[2] = 0.0f;
    t2[0] = 0.0f; t2[1] = 1.0f; t2[2] = 0.0f;
  }
}

// ---------------------------------------------------------------------------------
// Bounds and validity.

// A NaN component of p changes nothing.
inline void vec3_minmax(float min[3], float max[3], const float p[3]) {
  for (int i = 0; i < 3; i++) {
    if (p[i] < min[i]) min[i] = p[i];
    if (p[i] > max[i]) max[i] = p[i];
  }
}
inline void vec2_minmax(float min[2], float max[2], const float p[2]) {
  for (int i = 0; i < 2; i++) {
    if (p[i] < min[i]) min[i] = p[i];
    if (p[i] > max[i]) max[i] = p[i];
  }
}
inline void vec4_minmax(float min[4], float max[4], const float p[4]) {
  for (int i = 0; i < 4; i++) {
    if (p[i] < min[i]) min[i] = p[i];
    if (p[i] > max[i]) max[i] = p[i];
  }
}
inline void vec3_minmax_array(float min[3], float max[3], const float (*points)[3], uint32_t n) {
  for (uint32_t i = 0; i < n; i++) vec3_minmax(min, max, points[i]);
}

inline bool vec2_is_finite(const float v[2]) { return fabsf(v[0]) <= FLT_MAX && fabsf(v[1]) <= FLT_MAX; }
inline bool vec3_is_finite(const float v[3]) {
  return fabsf(v[0]) <= FLT_MAX && fabsf(v[1]) <= FLT_MAX && fabsf(v[2]) <= FLT_MAX;
}
inline bool vec4_is_finite(const float v[4]) {
  return vec3_is_finite(v) && fabsf(v[3]) <= FLT_MAX;
}

// Moves v along the line from ref to distance dist from it; v equal to ref stays.
inline void vec3_at_distance_from(float v[3], const float ref[3], float dist) {
  if (v[0] == ref[0] && v[1] == ref[1] && v[2] == ref[2]) return;
  float dir[3];
  vec3_sub(dir, v, ref);
  vec3_normalize(dir);
  v[0] = dir[0] * dist + ref[0];
  v[1] = dir[1] * dist + ref[1];
  v[2] = dir[2] * dist + ref[2];
}
inline void vec2_at_distance_from(float v[2], const float ref[2], float dist) {
  if (v[0] == ref[0] && v[1] == ref[1]) return;
  float dir[2];
  vec2_sub(dir, v, ref);
  vec2_normalize(dir);
  v[0] = dir[0] * dist + ref[0];
  v[1] = dir[1] * dist + ref[1];
}

// ---------------------------------------------------------------------------------
// Angles and heavier operations (vector.cc).

// Angle in [0, pi] between unit vectors, robust near 0 and pi.
float vec3_angle_normalized(const float a[3], const float b[3]);
float vec2_angle_normalized(const float a[2], const float b[2]);
float vec3_angle(const float a[3], const float b[3]);
float vec2_angle(const float a[2], const float b[2]);
float vec3_angle_at_vertex(const float a[3], const float b[3], const float c[3]);
float vec2_angle_at_vertex(const float a[2], const float b[2], const float c[2]);
float vec3_cos_at_vertex(const float a[3], const float b[3], const float c[3]);
float vec2_cos_at_vertex(const float a[2], const float b[2], const float c[2]);
float vec2_angle_signed(const float a[2], const float b[2]);
float vec3_angle_on_axis(const float a[3], const float b[3], const float axis[3]);
float vec3_angle_on_axis_signed(const float a[3], const float b[3], const float axis[3]);
float vec3_angle_at_vertex_on_axis(const float a[3], const float b[3], const float c[3], const float axis[3]);
float vec3_angle_at_vertex_on_axis_signed(const float a[3], const float b[3], const float c[3],
                                          const float axis[3]);
void tri_angles(float out[3], const float a[3], const float b[3], const float c[3]);
void quad_angles(float out[4], const float a[3], const float b[3], const float c[3], const float d[3]);
void poly_angles(float* out, const float* const* verts, int32_t n);

void vec2_bezier_cubic(float out[2], const float p0[2], const float p1[2], const float p2[2],
                       const float p3[2], float t);
void slerp_weights(float w[2], float t, float cosine);
// False (out untouched) when a and b are opposite.
bool vec3_slerp(float out[3], const float a[3], const float b[3], float t);
bool vec2_slerp(float out[2], const float a[2], const float b[2], float t);
void vec3_slerp_safe(float out[3], const float a[3], const float b[3], float t);
void vec2_slerp_safe(float out[2], const float a[2], const float b[2], float t);
// n = 0 gives (0, 0, 0).
void vec3_mean(float out[3], const float (*points)[3], uint32_t n);
void vec3_mid_angle_weighted(float out[3], const float a[3], const float b[3]);
void vec3_angle_weighted_in_place(float v[3]);
void vec3_bisector(float out[3], const float a[3], const float b[3], const float c[3]);
void vec2_rotate(float out[2], const float v[2], float angle);

void vec2_print(const char* label, const float v[2]);
void vec3_print(const char* label, const float v[3]);
void vec4_print(const char* label, const float v[4]);
void vecn_print(const char* label, const float* values, int32_t n);

// Reorders `order` so that the values at the same positions ascend (stable);
// `values` is not written.
void axis_sort3(const float values[3], int32_t order[3]);

// n-dimensional sums: f32 products widened to double, summed last element first.
double vecn_dot(const float* a, const float* b, int32_t n);
double vecn_length_squared(const float* v, int32_t n);
float vecn_normalize_to(float* out, const float* v, uint32_t n);
float vecn_normalize_in_place(float* v, uint32_t n);
