/*
 * Computes interpolation weights: barycentric weights of a point in 3D and 2D triangles,
 * mean-value weights against a polygon, and position and derivative on a cubic Hermite curve. The
 * triangle routines divide signed sub-triangle areas by their sum. Where that sum is zero or the
 * result is not finite, they return equal thirds instead. The polygon routine uses
 * segment_closest_point to catch a point on a vertex or edge first.
 */
#include "math/interp.h"

#include "math/geometry.h"

static constexpr float kThird = 0.33333334f;

// False for infinities and NaN, since both fail the comparison.
static inline bool all_finite3(const float w[3]) {
  return fabsf(w[0]) <= FLT_MAX && fabsf(w[1]) <= FLT_MAX && fabsf(w[2]) <= FLT_MAX;
}

static inline void set_thirds(float out[3]) { out[0] = kThird; out[1] = kThird; out[2] = kThird; }

void tri_weights_3d(float out[3], const float v1[3], const float v2[3], const float v3[3], const float p[3]) {
  float n[3];
  tri_cross(n, v1, v2, v3);
  const float nx = fabsf(n[0]), ny = fabsf(n[1]), nz = fabsf(n[2]);
  const float s = vec3_length_squared(n);
  int ia, ib;
  // Projects onto the axis plane the normal points along most, dropping its largest component. A
  // degenerate normal uses x and y.
  if (!(s > VEC_ZERO_LENGTH_SQ) || (nz >= nx && nz >= ny)) {
    ia = 0; ib = 1;
  } else if (nx > ny || nz > ny) {
    ia = 1; ib = 2;
  } else {
    ia = 0; ib = 2;
  }
  const float pa = p[ia], pb = p[ib];
  float w[3];
  // Each w is half the signed area of the sub-triangle opposite that corner. Dividing by their sum
  // gives weights that sum to 1, with negative ones outside the triangle.
  w[0] = ((v2[ib] - v3[ib]) * (pa - v3[ia]) + (v3[ib] - pb) * (v2[ia] - v3[ia])) * 0.5f;
  w[1] = ((v3[ia] - v1[ia]) * (v1[ib] - pb) + (v3[ib] - v1[ib]) * (pa - v1[ia])) * 0.5f;
  w[2] = ((v1[ia] - v2[ia]) * (v2[ib] - pb) + (v1[ib] - v2[ib]) * (pa - v2[ia])) * 0.5f;
  const float r = 1.0f / (w[0] + w[1] + w[2]);
  w[0] *= r; w[1] *= r; w[2] *= r;
  if (all_finite3(w)) {
    vec3_copy(out, w);
  } else {
    set_thirds(out);
  }
}

// max(0, x) that keeps a NaN, so that it reaches the finiteness check.
static inline float clamp_negative(float x) { return 0.0f > x ? 0.0f : x; }

void tri2d_weights_clamped(const float v1[2], const float v2[2], const float v3[2], const float p[2],
                           float out[3]) {
  float w[3];
  // Negative terms become 0. For v1 = (0,0), v2 = (1,0), v3 = (0,1), p = (0.25,0.25) the terms are
  // 0.5, 0.25, 0.25. With clockwise corners an inside point gives three zeros, and 0 times
  // infinity is NaN, so the result is thirds.
  w[0] = clamp_negative((p[0] - v3[0]) * (v2[1] - v3[1]) + (v3[1] - p[1]) * (v2[0] - v3[0]));
  w[1] = clamp_negative((v3[1] - v1[1]) * (p[0] - v1[0]) + (v1[1] - p[1]) * (v3[0] - v1[0]));
  w[2] = clamp_negative((v1[0] - v2[0]) * (v2[1] - p[1]) + (v1[1] - v2[1]) * (p[0] - v2[0]));
  const float r = 1.0f / (w[0] + w[1] + w[2]);
  w[0] *= r; w[1] *= r; w[2] *= r;
  if (all_finite3(w)) {
    vec3_copy(out, w);
  } else {
    set_thirds(out);
  }
}

bool tri2d_weights(const float v1[2], const float v2[2], const float v3[2], const float p[2], float out[3]) {
  const float e1[2] = {v2[0] - v1[0], v2[1] - v1[1]};
  const float e2[2] = {v3[0] - v1[0], v3[1] - v1[1]};
  const float area2 = vec2_cross(e1, e2);
  if (area2 == 0.0f) {
    set_thirds(out);
    return false;
  }
  const float a[2] = {v2[0] - p[0], v2[1] - p[1]};
  const float b[2] = {v3[0] - p[0], v3[1] - p[1]};
  const float c[2] = {v1[0] - p[0], v1[1] - p[1]};
  // Dividing by the signed area makes the weights right for either winding. out[2] is the
  // remainder, so the three sum to 1.
  out[0] = vec2_cross(a, b) / area2;
  out[1] = vec2_cross(b, c) / area2;
  out[2] = 1.0f - out[0] - out[1];
  return true;
}

// Half-angle tangent term of the corner between the directions to q and to v.
static float mean_value_term(const float dq[3], float len_q, const float di[3], float len_i) {
  float c[3];
  vec3_cross(c, dq, di);
  const float area = vec3_length(c);
  if (area == 0.0f) return 0.0f;
  // (|q||v| - q.v) / |q x v| is the tangent of half the angle between the two directions.
  const float t = (len_q * len_i - vec3_dot(dq, di)) / area;
  return fabsf(t) <= FLT_MAX ? t : 0.0f;
}

void poly_mean_value_weights(float* out, const float (*v)[3], int n, const float p[3]) {
  if (n <= 0) return;
  float max_diff = 0.0f;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < 3; k++) {
      const float d = fabsf(v[i][k] - p[k]);
      if (d > max_diff) max_diff = d;
    }
  }
  // The tolerance scales with the farthest coordinate difference, so it follows the polygon's
  // size.
  const float eps = max_diff * 1.9073486e-6f;  // 2^-19
  const float eps_sq = eps * eps;

  // q trails i by one around the ring, so the first pass handles the edge from the last vertex to
  // v[0], with t_q the angle term of the edge before it. Each index is written once as q.
  int q = n - 1;
  float dq[3], dprev[3];
  vec3_sub(dq, v[q], p);
  vec3_sub(dprev, v[n >= 2 ? n - 2 : 0], p);
  float len_q = vec3_length(dq);
  float t_q = mean_value_term(dprev, vec3_length(dprev), dq, len_q);
  float sum = 0.0f;

  for (int i = 0; i < n; i++) {
    // |dq| = 0 also counts: with every vertex on p, eps itself is 0.
    if (len_q < eps || len_q == 0.0f) {
      for (int k = 0; k < n; k++) out[k] = 0.0f;
      out[q] = 1.0f;
      return;
    }
    float closest[3];
    segment_closest_point(closest, p, v[q], v[i]);
    // p lies on edge q-i, so the weights interpolate linearly between its two ends.
    if (vec3_distance_squared(p, closest) < eps_sq) {
      float e[3], pq[3];
      vec3_sub(e, v[i], v[q]);
      vec3_sub(pq, p, v[q]);
      const float e2 = vec3_dot(e, e);
      float f = e2 != 0.0f ? vec3_dot(pq, e) / e2 : 0.0f;
      f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
      for (int k = 0; k < n; k++) out[k] = 0.0f;
      out[q] = 1.0f - f;
      out[i] = f;
      return;
    }
    float di[3];
    vec3_sub(di, v[i], p);
    const float len_i = vec3_length(di);
    const float t_i = mean_value_term(dq, len_q, di, len_i);
    // Mean-value weight of vertex q: the half-angle tangents on both sides of it, divided by its
    // distance from p.
    out[q] = (t_q + t_i) / len_q;
    sum += out[q];
    q = i;
    vec3_copy(dq, di);
    len_q = len_i;
    t_q = t_i;
  }
  // A zero sum leaves the weights unnormalised.
  if (sum != 0.0f) {
    for (int k = 0; k < n; k++) out[k] /= sum;
  }
}

void cubic_hermite_point(float position[3], float derivative[3], const float p0[3], const float m0[3],
                         const float p1[3], const float m1[3], float t) {
  // a and b are the cubic and quadratic coefficients. Substituting t = 0 gives p0 with slope m0,
  // and t = 1 gives p1 with slope m1.
  const float t2 = t * t, t3 = t2 * t;
  for (int i = 0; i < 3; i++) {
    const float d = p0[i] - p1[i];
    const float a = m0[i] + m1[i] + 2.0f * d;
    const float b = -2.0f * m0[i] - m1[i] - 3.0f * d;
    position[i] = a * t3 + b * t2 + m0[i] * t + p0[i];
    derivative[i] = 3.0f * a * t2 + 2.0f * b * t + m0[i];
  }
}
