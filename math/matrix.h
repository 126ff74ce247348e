// 3x3 and 4x4 float matrices as column arrays: m[c][r] is row r of column c, and
// the 4x4 translation is m[3]. A matrix acts on column vectors; R = A B applies B
// first. The point and direction transforms run per hair key, so they stay inline,
// read every input coordinate before writing and sum in the host's order.
#pragma once

#include <cstdint>

#include "math/vector.h"

inline void mat3_identity(float m[3][3]) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) m[c][r] = c == r ? 1.0f : 0.0f;
}
inline void mat4_identity(float m[4][4]) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) m[c][r] = c == r ? 1.0f : 0.0f;
}
inline void mat3_copy(float out[3][3], const float in[3][3]) {
  for (int c = 0; c < 3; c++) vec3_copy(out[c], in[c]);
}
inline void mat4_copy(float out[4][4], const float in[4][4]) {
  for (int c = 0; c < 4; c++) vec4_copy(out[c], in[c]);
}
inline void mat3_from_mat4(float out[3][3], const float in[4][4]) {
  for (int c = 0; c < 3; c++) vec3_copy(out[c], in[c]);
}
inline void mat4_from_mat3(float out[4][4], const float in[3][3]) {
  for (int c = 0; c < 3; c++) {
    vec3_copy(out[c], in[c]);
    out[c][3] = 0.0f;
  }
  out[3][0] = 0.0f; out[3][1] = 0.0f; out[3][2] = 0.0f; out[3][3] = 1.0f;
}

// ---------------------------------------------------------------------------------
// Products.

// R = A B, each column a linear combination of A's columns. R must not be A or B.
inline void mat4_multiply_direct(float R[4][4], const float A[4][4], const float B[4][4]) {
  for (int j = 0; j < 4; j++) {
    for (int r = 0; r < 4; r++) {
      R[j][r] = A[0][r] * B[j][0] + A[1][r] * B[j][1] + A[2][r] * B[j][2] + A[3][r] * B[j][3];
    }
  }
}

// R = A B; R may be A, B or both: both operands are held before R is written.
inline void mat4_multiply(float R[4][4], const float A[4][4], const float B[4][4]) {
  float a[4][4], b[4][4];
  mat4_copy(a, A);
  mat4_copy(b, B);
  mat4_multiply_direct(R, a, b);
}

// R = A B for R distinct from A and B.
inline void mat3_multiply_unaliased(float R[3][3], const float A[3][3], const float B[3][3]) {
  for (int j = 0; j < 3; j++) {
    for (int r = 0; r < 3; r++) {
      R[j][r] = A[0][r] * B[j][0] + A[1][r] * B[j][1] + A[2][r] * B[j][2];
    }
  }
}

// R = A B; R may be A, B or both (one copy then serves as both operands).
inline void mat3_multiply(float R[3][3], const float A[3][3], const float B[3][3]) {
  if (R == A || R == B) {
    float t[3][3];
    mat3_copy(t, R);
    mat3_multiply_unaliased(R, R == A ? t : A, R == B ? t : B);
  } else {
    mat3_multiply_unaliased(R, A, B);
  }
}

// ---------------------------------------------------------------------------------
// Transforms of points, directions and 4-vectors.

// out = M[0]*x + M[1]*y + M[2]*z + M[3]; out may be p.
inline void mat4_transform_point(float out[3], const float M[4][4], const float p[3]) {
  const float x = p[0], y = p[1], z = p[2];
  out[0] = M[0][0] * x + M[1][0] * y + M[2][0] * z + M[3][0];
  out[1] = M[0][1] * x + M[1][1] * y + M[2][1] * z + M[3][1];
  out[2] = M[0][2] * x + M[1][2] * y + M[2][2] * z + M[3][2];
}
inline void mat4_transform_point_in_place(const float M[4][4], float p[3]) { mat4_transform_point(p, M, p); }

// 3x3 part only: no translation. out may be v.
inline void mat4_transform_dir(float out[3], const float M[4][4], const float v[3]) {
  const float x = v[0], y = v[1], z = v[2];
  out[0] = M[0][0] * x + M[1][0] * y + M[2][0] * z;
  out[1] = M[0][1] * x + M[1][1] * y + M[2][1] * z;
  out[2] = M[0][2] * x + M[1][2] * y + M[2][2] * z;
}
inline void mat4_transform_dir_in_place(const float M[4][4], float v[3]) { mat4_transform_dir(v, M, v); }

// Projective transform divided by abs(w), so a negative w keeps the signs. No guard
// for w = 0.
inline void mat4_project_point(const float M[4][4], float p[3]) {
  const float x = p[0], y = p[1], z = p[2];
  const float w = fabsf(M[0][3] * x + M[1][3] * y + M[2][3] * z + M[3][3]);
  const float px = M[0][0] * x + M[1][0] * y + M[2][0] * z + M[3][0];
  const float py = M[0][1] * x + M[1][1] * y + M[2][1] * z + M[3][1];
  const float pz = M[0][2] * x + M[1][2] * y + M[2][2] * z + M[3][2];
  p[0] = px / w;
  p[1] = py / w;
  p[2] = pz / w;
}

// out = M v, all four rows; out may be v.
inline void mat4_transform_vec4(float out[4], const float M[4][4], const float v[4]) {
  const float x = v[0], y = v[1], z = v[2], w = v[3];
  for (int r = 0; r < 4; r++) out[r] = M[0][r] * x + M[1][r] * y + M[2][r] * z + M[3][r] * w;
}
inline void mat4_transform_vec4_in_place(const float M[4][4], float v[4]) { mat4_transform_vec4(v, M, v); }

// out = M (p, 1), all four rows; out must not overlap p.
inline void mat4_transform_point_vec4(float out[4], const float M[4][4], const float p[3]) {
  const float x = p[0], y = p[1], z = p[2];
  for (int r = 0; r < 4; r++) out[r] = M[0][r] * x + M[1][r] * y + M[2][r] * z + M[3][r];
}

inline void mat3_transform_vec(float out[3], const float M[3][3], const float v[3]) {
  const float x = v[0], y = v[1], z = v[2];
  out[0] = M[0][0] * x + M[1][0] * y + M[2][0] * z;
  out[1] = M[0][1] * x + M[1][1] * y + M[2][1] * z;
  out[2] = M[0][2] * x + M[1][2] * y + M[2][2] * z;
}
inline void mat3_transform_vec_in_place(const float M[3][3], float v[3]) { mat3_transform_vec(v, M, v); }

// First two rows of M v; out may lie over the first two floats of v.
inline void mat3_transform_vec_xy(float out[2], const float M[3][3], const float v[3]) {
  const float x = v[0], y = v[1], z = v[2];
  out[0] = M[0][0] * x + M[1][0] * y + M[2][0] * z;
  out[1] = M[0][1] * x + M[1][1] * y + M[2][1] * z;
}

// v = transpose(M) v.
inline void mat3_transposed_transform_vec_in_place(const float M[3][3], float v[3]) {
  const float t[3] = {v[0], v[1], v[2]};
  v[0] = vec3_dot(M[0], t);
  v[1] = vec3_dot(M[1], t);
  v[2] = vec3_dot(M[2], t);
}

inline void mat2_transform_vec2(float out[2], const float M[2][2], const float v[2]) {
  const float x = v[0], y = v[1];
  out[0] = M[0][0] * x + M[1][0] * y;
  out[1] = M[0][1] * x + M[1][1] * y;
}
inline void mat2_transform_vec2_in_place(const float M[2][2], float v[2]) { mat2_transform_vec2(v, M, v); }

// ---------------------------------------------------------------------------------
// Transposes, axes and scale.

inline void mat3_transpose_in_place(float m[3][3]) {
  float t = m[0][1]; m[0][1] = m[1][0]; m[1][0] = t;
  t = m[0][2]; m[0][2] = m[2][0]; m[2][0] = t;
  t = m[1][2]; m[1][2] = m[2][1]; m[2][1] = t;
}
// out must not be in.
inline void mat3_transpose_to(float out[3][3], const float in[3][3]) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) out[c][r] = in[r][c];
}

// Each column normalised; a column with squared length <= 1e-35 becomes zero.
inline void mat3_normalize_axes_to(float out[3][3], const float in[3][3]) {
  for (int c = 0; c < 3; c++) vec3_normalize_to(out[c], in[c]);
}
inline void mat3_normalize_axes_in_place(float m[3][3]) { mat3_normalize_axes_to(m, m); }

// Length of the 3x3 part applied to (k, k, k), k = 1/sqrt(3): the mean scale.
inline float mat4_mean_scale(const float M[4][4]) {
  const float k = 0.57735026f;
  const float v[3] = {k, k, k};
  float u[3];
  mat4_transform_dir(u, M, v);
  return sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
}

// Widens min/max (initialised by the caller) by the eight transformed corners.
inline void bbox_minmax_transformed(const float corners[8][3], const float M[4][4], float min[3],
                                    float max[3]) {
  for (int i = 0; i < 8; i++) {
    float t[3];
    mat4_transform_point(t, M, corners[i]);
    vec3_minmax(min, max, t);
  }
}

// ---------------------------------------------------------------------------------
// Inverses and determinants (matrix.cc).

// Adjugate divided by the determinant. False (out = adjugate) when the determinant
// is exactly 0; false with out = adjugate * (1/det) when it is NaN. out must not be in.
bool mat3_invert(float out[3][3], const float in[3][3]);
// False (out = all zeros) when abs(det) > 0 fails, NaN included. out may be in.
bool mat4_invert_checked(float out[4][4], const float in[4][4]);
bool mat4_invert(float out[4][4], const float in[4][4]);
// A singular m becomes the zero matrix.
void mat4_invert_in_place(float m[4][4]);

float mat2_determinant(float a, float b, float c, float d);
float mat3_determinant_scalars(float a1, float a2, float a3, float b1, float b2, float b3, float c1,
                               float c2, float c3);
float mat3_determinant(const float m[3][3]);
float mat4_determinant(const float m[4][4]);
void mat3_adjugate(float out[3][3], const float in[3][3]);

// ---------------------------------------------------------------------------------
// Spare operations (matrix.cc).

void mat4_premultiply(float R[4][4], const float B[4][4]);   // R = B R
void mat4_postmultiply(float R[4][4], const float B[4][4]);  // R = R B
void mat3_premultiply(float R[3][3], const float B[3][3]);
void mat3_postmultiply(float R[3][3], const float B[3][3]);
void mat4_multiply_mat4_mat3(float R[4][4], const float A[4][4], const float B[3][3]);
void mat3_multiply_mat4_mat3(float R[3][3], const float A[4][4], const float B[3][3]);
void mat4_multiply_mat3_mat4(float R[4][4], const float A[3][3], const float B[4][4]);
void mat4_multiply_mat3_mat3(float R[4][4], const float A[3][3], const float B[3][3]);
// R = A B T; R may be A or B, not T.
void mat4_multiply3(float R[4][4], const float A[4][4], const float B[4][4], const float T[4][4]);
void mat3_scale(float m[3][3], float f);
void mat4_scale(float m[4][4], float f);
void mat4_add(float R[4][4], const float A[4][4], const float B[4][4]);
// Keeps the direction of column k and rebuilds the other two as perpendicular unit
// vectors, then restores every column's entry length.
void mat3_orthogonalize(float m[3][3], int32_t k);
bool mat3_is_orthogonal(const float m[3][3]);
bool mat3_is_orthonormal(const float m[3][3]);
bool mat3_is_negative(const float m[3][3]);
void mat4_axis_lengths(float out[3], const float m[4][4]);
void mat4_scale_axes(float m[4][4], const float s[3]);
void mat4_scale_3x3(float m[4][4], float f);
void mat4_from_loc_rot_scale(float out[4][4], const float translation[3], const float rotation[3][3],
                             const float scale[3]);
