/*
 * Out-of-line matrix routines for the column-major float matrices declared in the header: 3x3 and
 * 4x4 inverses built from adjugates and determinants, products that mix 3x3 and 4x4 operands,
 * scaling, and rebuilding and testing orthogonal columns. The mixed products copy their operands
 * into locals and multiply with the unaliased kernel. The 4x4 determinant and inverse share one
 * set of 2x2 minors.
 */
#include "math/matrix.h"

// Each out[c][r] is the cofactor of in[r][c], so out is the adjugate. in is still read while out
// is written, so out must not be in: out[0][0] is already overwritten by the time out[1][1] reads
// in[0][0].
void mat3_adjugate(float out[3][3], const float in[3][3]) {
  out[0][0] = in[1][1] * in[2][2] - in[1][2] * in[2][1];
  out[0][1] = in[0][2] * in[2][1] - in[0][1] * in[2][2];
  out[0][2] = in[0][1] * in[1][2] - in[0][2] * in[1][1];
  out[1][0] = in[1][2] * in[2][0] - in[1][0] * in[2][2];
  out[1][1] = in[0][0] * in[2][2] - in[0][2] * in[2][0];
  out[1][2] = in[0][2] * in[1][0] - in[0][0] * in[1][2];
  out[2][0] = in[1][0] * in[2][1] - in[1][1] * in[2][0];
  out[2][1] = in[0][1] * in[2][0] - in[0][0] * in[2][1];
  out[2][2] = in[0][0] * in[1][1] - in[0][1] * in[1][0];
}

// Expands along the matrix's first row, in[0][0], in[1][0] and in[2][0]. For diag(2, 3, 4) only
// the first term survives: (3 * 4) * 2 = 24.
float mat3_determinant(const float in[3][3]) {
  return (in[1][1] * in[2][2] - in[1][2] * in[2][1]) * in[0][0] -
         (in[2][2] * in[0][1] - in[2][1] * in[0][2]) * in[1][0] +
         (in[1][2] * in[0][1] - in[1][1] * in[0][2]) * in[2][0];
}

bool mat3_invert(float out[3][3], const float in[3][3]) {
  mat3_adjugate(out, in);
  const float det = mat3_determinant(in);
  // Only an exact zero stops here, leaving the adjugate in out. A tiny non-zero determinant goes
  // on and scales the adjugate by a very large r.
  if (det == 0.0f) return false;
  const float r = 1.0f / det;
  for (int c = 0; c < 3; c++)
    for (int k = 0; k < 3; k++) out[c][k] *= r;
  // A NaN determinant is no inverse either, whatever out now holds.
  return det == det;
}

namespace {

// Complementary 2x2 minors of columns 0-1 (s) and columns 2-3 (c); det is their
// Laplace expansion in the host's order.
struct Minors {
  // s0..s5 are minors of columns 0 and 1 over the row pairs (0,1), (0,2), (0,3), (1,2), (1,3) and
  // (2,3). c0..c5 use the same pairs in columns 2 and 3, so s_i and c_(5-i) span complementary
  // rows.
  float s0, s1, s2, s3, s4, s5;
  float c0, c1, c2, c3, c4, c5;
};

// Twelve 2x2 products are formed once and reused for the determinant and for all sixteen
// cofactors.
inline Minors mat4_minors(const float m[4][4]) {
  const float *a = m[0], *b = m[1], *c = m[2], *d = m[3];
  Minors k;
  k.s0 = a[0] * b[1] - a[1] * b[0];
  k.s1 = a[0] * b[2] - a[2] * b[0];
  k.s2 = a[0] * b[3] - a[3] * b[0];
  k.s3 = a[1] * b[2] - a[2] * b[1];
  k.s4 = a[1] * b[3] - a[3] * b[1];
  k.s5 = a[2] * b[3] - a[3] * b[2];
  k.c5 = c[2] * d[3] - c[3] * d[2];
  k.c4 = c[1] * d[3] - c[3] * d[1];
  k.c3 = c[1] * d[2] - c[2] * d[1];
  k.c2 = c[0] * d[3] - c[3] * d[0];
  k.c1 = c[0] * d[2] - c[2] * d[0];
  k.c0 = c[0] * d[1] - c[1] * d[0];
  return k;
}

inline float minors_determinant(const Minors& k) {
  // Each s_i c_(5-i) pair is one term of the Laplace expansion by columns 0 and 1, signed by how
  // its rows interleave. For the identity only s0 = c5 = 1 are non-zero, giving 1.
  return k.s0 * k.c5 - k.s1 * k.c4 + k.s2 * k.c3 + k.s3 * k.c2 - k.s4 * k.c1 + k.s5 * k.c0;
}

}  // namespace

float mat4_determinant(const float m[4][4]) { return minors_determinant(mat4_minors(m)); }

bool mat4_invert_checked(float out[4][4], const float in[4][4]) {
  float a[4][4];
  // Working on a copy lets out be in, because a and k are still read while out is written entry by
  // entry.
  mat4_copy(a, in);
  const Minors k = mat4_minors(a);
  const float det = minors_determinant(k);
  // The negated comparison also sends NaN here. Zeroing out gives mat4_invert_in_place, which
  // ignores the result, a defined matrix to copy back.
  if (!(fabsf(det) > 0.0f)) {
    for (int c = 0; c < 4; c++)
      for (int r = 0; r < 4; r++) out[c][r] = 0.0f;
    return false;
  }
  const float inv = 1.0f / det;
  // Adjugate (transposed cofactors) from the minors, with columns of `a` in the
  // role of rows of the textbook expansion.
  out[0][0] = (a[1][1] * k.c5 - a[1][2] * k.c4 + a[1][3] * k.c3) * inv;
  out[0][1] = (-a[0][1] * k.c5 + a[0][2] * k.c4 - a[0][3] * k.c3) * inv;
  // Entries 2 and 3 of each output column strike column 2 or 3 of a. They expand along the other
  // of those two columns against the s minors. Entries 0 and 1 strike column 0 or 1 and use the c
  // minors.
  out[0][2] = (a[3][1] * k.s5 - a[3][2] * k.s4 + a[3][3] * k.s3) * inv;
  out[0][3] = (-a[2][1] * k.s5 + a[2][2] * k.s4 - a[2][3] * k.s3) * inv;
  out[1][0] = (-a[1][0] * k.c5 + a[1][2] * k.c2 - a[1][3] * k.c1) * inv;
  out[1][1] = (a[0][0] * k.c5 - a[0][2] * k.c2 + a[0][3] * k.c1) * inv;
  out[1][2] = (-a[3][0] * k.s5 + a[3][2] * k.s2 - a[3][3] * k.s1) * inv;
  out[1][3] = (a[2][0] * k.s5 - a[2][2] * k.s2 + a[2][3] * k.s1) * inv;
  out[2][0] = (a[1][0] * k.c4 - a[1][1] * k.c2 + a[1][3] * k.c0) * inv;
  out[2][1] = (-a[0][0] * k.c4 + a[0][1] * k.c2 - a[0][3] * k.c0) * inv;
  out[2][2] = (a[3][0] * k.s4 - a[3][1] * k.s2 + a[3][3] * k.s0) * inv;
  out[2][3] = (-a[2][0] * k.s4 + a[2][1] * k.s2 - a[2][3] * k.s0) * inv;
  out[3][0] = (-a[1][0] * k.c3 + a[1][1] * k.c1 - a[1][2] * k.c0) * inv;
  out[3][1] = (a[0][0] * k.c3 - a[0][1] * k.c1 + a[0][2] * k.c0) * inv;
  out[3][2] = (-a[3][0] * k.s3 + a[3][1] * k.s1 - a[3][2] * k.s0) * inv;
  out[3][3] = (a[2][0] * k.s3 - a[2][1] * k.s1 + a[2][2] * k.s0) * inv;
  return true;
}

bool mat4_invert(float out[4][4], const float in[4][4]) { return mat4_invert_checked(out, in); }

void mat4_invert_in_place(float m[4][4]) {
  float t[4][4];
  mat4_invert_checked(t, m);
  mat4_copy(m, t);
}

float mat2_determinant(float a, float b, float c, float d) { return a * d - b * c; }

float mat3_determinant_scalars(float a1, float a2, float a3, float b1, float b2, float b3, float c1,
                               float c2, float c3) {
  return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
}

// R can be both operand and result because mat4_multiply and mat3_multiply copy aliased operands
// before writing R.
void mat4_premultiply(float R[4][4], const float B[4][4]) { mat4_multiply(R, B, R); }
void mat4_postmultiply(float R[4][4], const float B[4][4]) { mat4_multiply(R, R, B); }
void mat3_premultiply(float R[3][3], const float B[3][3]) { mat3_multiply(R, B, R); }
void mat3_postmultiply(float R[3][3], const float B[3][3]) { mat3_multiply(R, R, B); }

// Both operands are copied to locals first, so R may be B.
void mat3_multiply_mat4_mat3(float R[3][3], const float A[4][4], const float B[3][3]) {
  float a[3][3], b[3][3];
  mat3_from_mat4(a, A);
  mat3_copy(b, B);
  mat3_multiply_unaliased(R, a, b);
}

// Only the upper-left 3x3 of R is replaced; R[0..2][3] and the column R[3] keep what they held.
void mat4_multiply_mat4_mat3(float R[4][4], const float A[4][4], const float B[3][3]) {
  float r[3][3];
  mat3_multiply_mat4_mat3(r, A, B);
  for (int c = 0; c < 3; c++) vec3_copy(R[c], r[c]);
}

// B's 3x3 part is copied before R is touched, so R may be B. As above, only R's upper-left 3x3
// changes.
void mat4_multiply_mat3_mat4(float R[4][4], const float A[3][3], const float B[4][4]) {
  float b[3][3], r[3][3];
  mat3_from_mat4(b, B);
  mat3_multiply_unaliased(r, A, b);
  for (int c = 0; c < 3; c++) vec3_copy(R[c], r[c]);
}

void mat4_multiply_mat3_mat3(float R[4][4], const float A[3][3], const float B[3][3]) {
  float r[3][3];
  mat3_multiply_unaliased(r, A, B);
  for (int c = 0; c < 3; c++) vec3_copy(R[c], r[c]);
}

void mat4_multiply3(float R[4][4], const float A[4][4], const float B[4][4], const float T[4][4]) {
  mat4_multiply(R, A, B);
  mat4_multiply(R, R, T);
}

void mat3_scale(float m[3][3], float f) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) m[c][r] *= f;
}

void mat4_scale(float m[4][4], float f) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) m[c][r] *= f;
}

// Each entry reads only its own position in A and B, so R may be either operand.
void mat4_add(float R[4][4], const float A[4][4], const float B[4][4]) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) R[c][r] = A[c][r] + B[c][r];
}

namespace {

// Normalised cross product into out; false when it is zero, so that the caller can
// fall through to its next choice instead of keeping zero columns.
inline bool cross_normalized(float out[3], const float a[3], const float b[3]) {
  vec3_cross(out, a, b);
  return vec3_normalize(out) != 0.0f;
}

// Cyclic shift (x, y, z) -> (y, z, x), used as the last-choice second direction. For example, (1,
// 0, 0) becomes (0, 0, 1), and m0 x p is then (0, -1, 0).
inline void rotate_left(float out[3], const float v[3]) {
  out[0] = v[1]; out[1] = v[2]; out[2] = v[0];
}

}  // namespace

void mat3_orthogonalize(float m[3][3], int32_t k) {
  // Lengths are taken before column k is normalised and the other two are replaced; the scaling at
  // the end restores them.
  const float len[3] = {vec3_length(m[0]), vec3_length(m[1]), vec3_length(m[2])};
  float* m0 = m[0];
  float* m1 = m[1];
  float* m2 = m[2];
  float t[3], p[3];
  // Each case keeps column k and tries a cross product with the next column, then with the other
  // column, then with the cyclic shift. When the cross product succeeds, the columns become a
  // right-handed orthonormal set. Example with k = 0 and columns (2,0,0), (0.5,3,0), (0,0,5): m0
  // becomes (1,0,0), m2 becomes (0,0,1), m1 = m2 x m0 = (0,1,0), and rescaling gives (2,0,0),
  // (0,3.041,0), (0,0,5).
  switch (k) {
    case 0:
      vec3_normalize(m0);
      if (vec3_dot(m0, m1) < 1.0f && cross_normalized(t, m0, m1)) {
        vec3_copy(m2, t);
        vec3_cross(m1, m2, m0);
      } else if (vec3_dot(m0, m2) < 1.0f && cross_normalized(t, m2, m0)) {
        vec3_copy(m1, t);
        vec3_cross(m2, m0, m1);
      } else {
        rotate_left(p, m0);
        cross_normalized(m2, m0, p);
        vec3_cross(m1, m2, m0);
      }
      break;
    case 1:
      vec3_normalize(m1);
      if (vec3_dot(m1, m0) < 1.0f && cross_normalized(t, m0, m1)) {
        vec3_copy(m2, t);
        vec3_cross(m0, m1, m2);
      } else if (vec3_dot(m1, m2) < 1.0f && cross_normalized(t, m1, m2)) {
        vec3_copy(m0, t);
        vec3_cross(m2, m0, m1);
      } else {
        rotate_left(p, m1);
        cross_normalized(m0, m1, p);
        vec3_cross(m2, m0, m1);
      }
      break;
    case 2:
      vec3_normalize(m2);
      if (vec3_dot(m2, m0) < 1.0f && cross_normalized(t, m2, m0)) {
        vec3_copy(m1, t);
        vec3_cross(m0, m1, m2);
      } else if (vec3_dot(m2, m1) < 1.0f && cross_normalized(t, m1, m2)) {
        vec3_copy(m0, t);
        vec3_cross(m1, m2, m0);
      } else {
        rotate_left(p, m2);
        cross_normalized(m0, p, m2);
        vec3_cross(m1, m2, m0);
      }
      break;
    default:
      // Any other k returns before the rescaling, leaving m unchanged.
      return;
  }
  vec3_scale_in_place(m0, len[0]);
  vec3_scale_in_place(m1, len[1]);
  vec3_scale_in_place(m2, len[2]);
}

bool mat3_is_orthogonal(const float m[3][3]) {
  // The tolerance applies to raw dot products, so the test depends on column length. Two columns
  // of length 100 whose angle has cosine 1e-8 already give a dot of 1e-4 and fail.
  const float tol = 1e-5f;
  return fabsf(vec3_dot(m[0], m[1])) <= tol && fabsf(vec3_dot(m[0], m[2])) <= tol &&
         fabsf(vec3_dot(m[1], m[2])) <= tol;
}

bool mat3_is_orthonormal(const float m[3][3]) {
  if (!mat3_is_orthogonal(m)) return false;
  for (int c = 0; c < 3; c++) {
    // Squared length must be within 1e-5 of 1; the negated form also rejects NaN.
    if (!(fabsf(vec3_dot(m[c], m[c]) - 1.0f) <= 1e-5f)) return false;
  }
  return true;
}

bool mat3_is_negative(const float m[3][3]) {
  float c[3];
  vec3_cross(c, m[0], m[1]);
  // (m0 x m1) . m2 is the determinant, which is negative when the axes are mirrored. A zero
  // determinant counts as not negative.
  return vec3_dot(c, m[2]) < 0.0f;
}

void mat4_axis_lengths(float out[3], const float m[4][4]) {
  out[0] = vec3_length(m[0]);
  out[1] = vec3_length(m[1]);
  out[2] = vec3_length(m[2]);
}

void mat4_scale_axes(float m[4][4], const float s[3]) {
  for (int c = 0; c < 3; c++) vec3_scale_in_place(m[c], s[c]);
}

void mat4_scale_3x3(float m[4][4], float f) {
  for (int c = 0; c < 3; c++) vec3_scale_in_place(m[c], f);
}

// Builds translation * rotation * scale, with column c equal to rotation column c times scale[c].
// All sixteen entries are written, so out needs no setup. Identity rotation with scale (2, 1, 1)
// gives out[0] = (2, 0, 0, 0).
void mat4_from_loc_rot_scale(float out[4][4], const float translation[3], const float rotation[3][3],
                             const float scale[3]) {
  for (int c = 0; c < 3; c++) {
    vec3_scale(out[c], rotation[c], scale[c]);
    out[c][3] = 0.0f;
  }
  vec3_copy(out[3], translation);
  out[3][3] = 1.0f;
}
