/*
 * Angle, interpolation, printing, sorting and n-dimensional helpers for the float-array vectors
 * declared in vector.h. Every angle routine reduces its inputs to unit vectors and hands them to
 * vec3_angle_normalized or vec2_angle_normalized. vec3_slerp and vec2_slerp share slerp_weights,
 * and the _safe variants build on them for opposite ends. The n-dimensional sums accumulate in
 * double.
 */
#include "math/vector.h"

#include <cstdio>

// For unit a and b, |b - a| = 2 sin(theta/2), so theta = 2 asin(|b - a|/2). Example: a = (1,0,0)
// and b = (0,1,0) give a dot of 0, so the first branch runs; |d| = sqrt 2 and asinf(0.7071) =
// pi/4, giving pi/2. In the obtuse branch |a + b| = 2 cos(theta/2) is used instead, and the clamp
// keeps a length just over 2 from giving NaN.
float vec3_angle_normalized(const float a[3], const float b[3]) {
  // The half-chord keeps precision where the cosine is flat (near 0 and pi).
  if (vec3_dot(a, b) >= 0.0f) {
    float d[3];
    vec3_sub(d, b, a);
    return 2.0f * clamped_asinf(vec3_length(d) * 0.5f);
  }
  float s[3];
  vec3_add(s, a, b);
  return VEC_PI - 2.0f * clamped_asinf(vec3_length(s) * 0.5f);
}

float vec2_angle_normalized(const float a[2], const float b[2]) {
  if (vec2_dot(a, b) >= 0.0f) {
    float d[2];
    vec2_sub(d, b, a);
    return 2.0f * clamped_asinf(vec2_length(d) * 0.5f);
  }
  float s[2];
  vec2_add(s, a, b);
  return VEC_PI - 2.0f * clamped_asinf(vec2_length(s) * 0.5f);
}

// A zero input normalises to the zero vector. Paired with a nonzero b, the dot is 0 and |d| = 1,
// so the result is 2 asin(0.5), about pi/3; two zero inputs give 0.
float vec3_angle(const float a[3], const float b[3]) {
  float na[3], nb[3];
  vec3_normalize_to(na, a);
  vec3_normalize_to(nb, b);
  return vec3_angle_normalized(na, nb);
}

float vec2_angle(const float a[2], const float b[2]) {
  float na[2], nb[2];
  vec2_normalize_to(na, a);
  vec2_normalize_to(nb, b);
  return vec2_angle_normalized(na, nb);
}

// Both differences point into b, so this is the angle at vertex b between the edges to a and to c.
float vec3_angle_at_vertex(const float a[3], const float b[3], const float c[3]) {
  float d1[3], d2[3];
  vec3_sub(d1, b, a);
  vec3_sub(d2, b, c);
  vec3_normalize(d1);
  vec3_normalize(d2);
  return vec3_angle_normalized(d1, d2);
}

float vec2_angle_at_vertex(const float a[2], const float b[2], const float c[2]) {
  float d1[2], d2[2];
  vec2_sub(d1, b, a);
  vec2_sub(d2, b, c);
  vec2_normalize(d1);
  vec2_normalize(d2);
  return vec2_angle_normalized(d1, d2);
}

float vec3_cos_at_vertex(const float a[3], const float b[3], const float c[3]) {
  float d1[3], d2[3];
  vec3_sub(d1, b, a);
  vec3_sub(d2, b, c);
  vec3_normalize(d1);
  vec3_normalize(d2);
  return vec3_dot(d1, d2);
}

float vec2_cos_at_vertex(const float a[2], const float b[2], const float c[2]) {
  float d1[2], d2[2];
  vec2_sub(d1, b, a);
  vec2_sub(d2, b, c);
  vec2_normalize(d1);
  vec2_normalize(d2);
  return vec2_dot(d1, d2);
}

// Uses atan2 of minus cross(a, b) over the dot, so vector lengths cancel. Example: a = (1,0) and b
// = (0,1) give atan2(-1, 0) = -pi/2, so a counter-clockwise turn comes out negative.
float vec2_angle_signed(const float a[2], const float b[2]) {
  return atan2f(a[1] * b[0] - a[0] * b[1], a[0] * b[0] + a[1] * b[1]);
}

// The projection formula assumes a unit axis. An input parallel to the axis projects to zero and
// then takes the zero-vector case of the angle.
float vec3_angle_on_axis(const float a[3], const float b[3], const float axis[3]) {
  float pa[3], pb[3];
  vec3_project_onto_plane(pa, a, axis);
  vec3_project_onto_plane(pb, b, axis);
  vec3_normalize(pa);
  vec3_normalize(pb);
  return vec3_angle_normalized(pa, pb);
}

float vec3_angle_on_axis_signed(const float a[3], const float b[3], const float axis[3]) {
  float pa[3], pb[3], c[3];
  vec3_project_onto_plane(pa, a, axis);
  vec3_project_onto_plane(pb, b, axis);
  vec3_normalize(pa);
  vec3_normalize(pb);
  const float angle = vec3_angle_normalized(pa, pb);
  vec3_cross(c, pa, pb);
  // The result lies in [0, 2pi]. Example: axis z, a = x and b = y give cross = +z, so the result
  // is 2pi - pi/2 = 3pi/2.
  return vec3_dot(c, axis) > 0.0f ? VEC_TWO_PI - angle : angle;
}

float vec3_angle_at_vertex_on_axis(const float a[3], const float b[3], const float c[3], const float axis[3]) {
  float d1[3], d2[3];
  vec3_sub(d1, a, b);
  vec3_sub(d2, c, b);
  return vec3_angle_on_axis(d1, d2, axis);
}

float vec3_angle_at_vertex_on_axis_signed(const float a[3], const float b[3], const float c[3],
                                          const float axis[3]) {
  float d1[3], d2[3];
  vec3_sub(d1, a, b);
  vec3_sub(d2, c, b);
  return vec3_angle_on_axis_signed(d1, d2, axis);
}

void tri_angles(float out[3], const float a[3], const float b[3], const float c[3]) {
  float ab[3], ac[3], bc[3], ba[3];
  vec3_sub(ab, b, a);
  vec3_sub(ac, c, a);
  vec3_sub(bc, c, b);
  // The negation is taken before normalising, which is equivalent because normalising commutes
  // with negation.
  vec3_negate(ba, ab);
  vec3_normalize(ab);
  vec3_normalize(ac);
  vec3_normalize(bc);
  vec3_normalize(ba);
  out[0] = vec3_angle_normalized(ab, ac);
  out[1] = vec3_angle_normalized(ba, bc);
  // The third angle is derived rather than measured, so the three angles always sum to pi up to
  // rounding.
  out[2] = VEC_PI - out[0] - out[1];
}

void quad_angles(float out[4], const float a[3], const float b[3], const float c[3], const float d[3]) {
  out[0] = vec3_angle_at_vertex(d, a, b);
  out[1] = vec3_angle_at_vertex(a, b, c);
  out[2] = vec3_angle_at_vertex(b, c, d);
  out[3] = vec3_angle_at_vertex(c, d, a);
}

void poly_angles(float* out, const float* const* verts, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    // Adding n before the modulus wraps vertex 0 back to n - 1. Each angle comes from
    // vec3_angle_at_vertex, so it lies in [0, pi] and a reflex corner is not reported as such. n
    // <= 0 writes nothing.
    const float* prev = verts[(i + n - 1) % n];
    const float* next = verts[(i + 1) % n];
    out[i] = vec3_angle_at_vertex(prev, verts[i], next);
  }
}

// De Casteljau evaluation: three rounds of lerps, each at the same t.
void vec2_bezier_cubic(float out[2], const float p0[2], const float p1[2], const float p2[2],
                       const float p3[2], float t) {
  float q0[2], q1[2], q2[2], r0[2], r1[2];
  vec2_lerp(q0, p0, p1, t);
  vec2_lerp(q1, p1, p2, t);
  vec2_lerp(q2, p2, p3, t);
  vec2_lerp(r0, q0, q1, t);
  vec2_lerp(r1, q1, q2, t);
  vec2_lerp(out, r0, r1, t);
}

void slerp_weights(float w[2], float t, float cosine) {
  // Near |cos| = 1, sin(a) is tiny and the divisions lose precision, so linear weights are used.
  // Example: t = 0.5 and cos = 0 give a = pi/2 and weights sin(pi/4) = 0.7071 each.
  if (fabsf(cosine) < 0.9999f) {
    const float a = acosf(cosine);
    const float s = sinf(a);
    w[0] = sinf((1.0f - t) * a) / s;
    w[1] = sinf(t * a) / s;
  } else {
    w[0] = 1.0f - t;
    w[1] = t;
  }
}

// A dot below -1 + 2^-23 counts as opposite, where no single plane of rotation exists.
static constexpr float kOppositeCosine = -1.0f + VEC_FLOAT_EPSILON;

bool vec3_slerp(float out[3], const float a[3], const float b[3], float t) {
  const float c = vec3_dot(a, b);
  if (c < kOppositeCosine) return false;
  float w[2];
  slerp_weights(w, t, c);
  float r[3];
  // The result is built in r first, so out may be a or b.
  for (int i = 0; i < 3; i++) r[i] = a[i] * w[0] + b[i] * w[1];
  vec3_copy(out, r);
  return true;
}

bool vec2_slerp(float out[2], const float a[2], const float b[2], float t) {
  const float c = vec2_dot(a, b);
  if (c < kOppositeCosine) return false;
  float w[2];
  slerp_weights(w, t, c);
  const float x = a[0] * w[0] + b[0] * w[1];
  const float y = a[1] * w[0] + b[1] * w[1];
  out[0] = x; out[1] = y;
  return true;
}

void vec3_slerp_safe(float out[3], const float a[3], const float b[3], float t) {
  if (vec3_slerp(out, a, b, t)) return;
  // Opposite ends: go through a perpendicular direction.
  float p[3];
  // p is perpendicular to a and, with b near -a, close to perpendicular to b as well. Each half of
  // t therefore covers roughly a quarter turn.
  vec3_orthogonal(p, a);
  vec3_normalize(p);
  if (t < 0.5f) {
    if (!vec3_slerp(out, a, p, t * 2.0f)) vec3_copy(out, a);
  } else {
    if (!vec3_slerp(out, p, b, (t - 0.5f) * 2.0f)) vec3_copy(out, b);
  }
}

void vec2_slerp_safe(float out[2], const float a[2], const float b[2], float t) {
  if (vec2_slerp(out, a, b, t)) return;
  const float p[2] = {-a[1], a[0]};
  if (t < 0.5f) {
    if (!vec2_slerp(out, a, p, t * 2.0f)) vec2_copy(out, a);
  } else {
    if (!vec2_slerp(out, p, b, (t - 0.5f) * 2.0f)) vec2_copy(out, b);
  }
}

void vec3_mean(float out[3], const float (*points)[3], uint32_t n) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  if (n != 0) {
    const float f = 1.0f / float(n);
    // Each point is scaled by 1/n before it is added, rather than dividing the total afterwards.
    for (uint32_t i = 0; i < n; i++) vec3_madd(sum, sum, points[i], f);
  }
  vec3_copy(out, sum);
}

// The clamped arc cosine keeps a factor just above 1 (rounding) from giving NaN.
void vec3_mid_angle_weighted(float out[3], const float a[3], const float b[3]) {
  float s[3];
  vec3_add(s, a, b);
  // For unit a and b, |a + b| = 2 cos(theta/2), so the arc cosine below yields the half-angle.
  // Example: x and y give len = sqrt 2, hence pi/4.
  const float len = vec3_normalize(s);
  vec3_scale(out, s, clamped_acosf(len * 0.5f) * 1.2732395f);
}

void vec3_angle_weighted_in_place(float v[3]) {
  const float len = vec3_normalize(v);
  // A length of 1 or more gives clamped_acosf = 0, and a zero v stays zero.
  vec3_scale_in_place(v, clamped_acosf(len) * 1.2732395f);
}

void vec3_bisector(float out[3], const float a[3], const float b[3], const float c[3]) {
  float d1[3], d2[3];
  vec3_sub(d1, b, a);
  vec3_sub(d2, c, b);
  vec3_normalize(d1);
  vec3_normalize(d2);
  // The sum of the unit edge into b and the unit edge out of b. A straight run keeps its
  // direction, and a full reversal sums to zero and stays zero.
  vec3_add(out, d1, d2);
  vec3_normalize(out);
}

void vec2_rotate(float out[2], const float v[2], float angle) {
  float s, c;
  math_sincos(angle, &s, &c);
  // Turns counter-clockwise. Both results are held in temporaries, so out may be v.
  const float x = v[0] * c - v[1] * s;
  const float y = v[0] * s + v[1] * c;
  out[0] = x; out[1] = y;
}

void vec2_print(const char* label, const float v[2]) { printf("%s: %.8f %.8f\n", label, v[0], v[1]); }
void vec3_print(const char* label, const float v[3]) {
  printf("%s: %.8f %.8f %.8f\n", label, v[0], v[1], v[2]);
}
void vec4_print(const char* label, const float v[4]) {
  printf("%s: %.8f %.8f %.8f %.8f\n", label, v[0], v[1], v[2], v[3]);
}
void vecn_print(const char* label, const float* values, int32_t n) {
  printf("%s[%d]:", label, n);
  for (int32_t i = 0; i < n; i++) printf(" %.8f", values[i]);
  printf("\n");
}

void axis_sort3(const float values[3], int32_t order[3]) {
  // The values are copied so they can be swapped in step with the order. Example: values (3,1,2)
  // with order (0,1,2) end with order (1,2,0).
  float v[3] = {values[0], values[1], values[2]};
  int32_t o[3] = {order[0], order[1], order[2]};
  // Insertion sort with a strict comparison: equal values keep their order.
  for (int i = 1; i < 3; i++) {
    for (int j = i; j > 0 && v[j] < v[j - 1]; j--) {
      const float tv = v[j]; v[j] = v[j - 1]; v[j - 1] = tv;
      const int32_t to = o[j]; o[j] = o[j - 1]; o[j - 1] = to;
    }
  }
  order[0] = o[0]; order[1] = o[1]; order[2] = o[2];
}

double vecn_dot(const float* a, const float* b, int32_t n) {
  double sum = 0.0;
  // Each product is rounded in float before widening, so only the running sum gains double
  // precision. n <= 0 gives 0.
  for (int32_t i = n - 1; i >= 0; i--) sum += double(a[i] * b[i]);
  return sum;
}

double vecn_length_squared(const float* v, int32_t n) { return vecn_dot(v, v, n); }

float vecn_normalize_to(float* out, const float* v, uint32_t n) {
  // With n == 0, out is left unwritten.
  if (n == 0) return 0.0f;
  double s = 0.0;
  for (uint32_t i = n; i-- > 0;) s += double(v[i] * v[i]);
  if (s > double(VEC_ZERO_LENGTH_SQ)) {
    const double len = sqrt(s);
    // The reciprocal is rounded to float before multiplying, matching the float path in
    // vec3_normalize_to.
    const float r = float(1.0 / len);
    for (uint32_t i = 0; i < n; i++) out[i] = v[i] * r;
    return float(len);
  }
  // A tiny, zero or NaN squared length zeroes out and returns 0.
  for (uint32_t i = 0; i < n; i++) out[i] = 0.0f;
  return 0.0f;
}

float vecn_normalize_in_place(float* v, uint32_t n) { return vecn_normalize_to(v, v, n); }
