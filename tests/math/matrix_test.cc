/*
 * Exercises the matrix library on column-major arrays, indexed m[column][row]. Most tests feed the
 * shared kAffine and kGeneral constants through a routine and compare the result against an
 * unaliased reference call, usually with memcmp, so aliased and in-place variants must give
 * bit-identical results, not just close ones. Inversion tests pin the failure contract: a false
 * return and an exactly zeroed output. diag4 and all_zero4 are small helpers for building scale
 * matrices and checking that zeroed output.
 */
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace matrix_test {

// kNaN poisons otherwise invertible inputs; kInf seeds min/max accumulators so the first compared
// value always replaces them.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A generic affine matrix with non-trivial values in every element but the
// projective row.
const float kAffine[4][4] = {
    {0.8f, 0.3f, -0.2f, 0.0f}, {-0.25f, 1.1f, 0.4f, 0.0f}, {0.15f, -0.35f, 0.9f, 0.0f}, {2.0f, -3.0f, 0.5f, 1.0f}};
// Unlike kAffine, every element here is non-zero, including the projective row, so 4x4 paths that
// use w are exercised.
const float kGeneral[4][4] = {
    {1.5f, 0.25f, -0.75f, 0.1f}, {0.5f, 2.0f, 0.125f, -0.2f}, {-1.0f, 0.3f, 1.25f, 0.05f}, {0.7f, -0.4f, 0.9f, 1.3f}};

// Zeroes all 16 floats before setting the diagonal, so off-diagonal terms are exact zeros.
void diag4(float m[4][4], float a, float b, float c, float d) {
  memset(m, 0, sizeof(float) * 16);
  m[0][0] = a;
  m[1][1] = b;
  m[2][2] = c;
  m[3][3] = d;
}

// Uses != 0, so -0.0 passes and any NaN fails.
bool all_zero4(const float m[4][4]) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      if (m[c][r] != 0.0f) return false;
  return true;
}

// Inputs are copied fresh each case because the aliased calls overwrite one of them.
TEST(Matrix, Mat4MultiplyAliasingGivesIdenticalBits) {
  float expected[4][4];
  mat4_multiply_direct(expected, kAffine, kGeneral);
  enum Alias { kSeparate, kIsA, kIsB, kIsBoth };
  for (Alias alias : {kSeparate, kIsA, kIsB, kIsBoth}) {
    float a[4][4], b[4][4], r[4][4];
    mat4_copy(a, kAffine);
    mat4_copy(b, kGeneral);
    if (alias == kSeparate) mat4_multiply(r, a, b);
    if (alias == kIsA) mat4_multiply(a, a, b);
    if (alias == kIsB) mat4_multiply(b, a, b);
    // With both operands aliased the product is kAffine squared, so it needs its own reference.
    if (alias == kIsBoth) {
      float sq[4][4];
      mat4_multiply_direct(sq, kAffine, kAffine);
      mat4_multiply(a, a, a);
      EXPECT_EQ(memcmp(a, sq, sizeof(sq)), 0);
      continue;
    }
    const float(*got)[4] = alias == kSeparate ? r : (alias == kIsA ? a : b);
    EXPECT_EQ(memcmp(got, expected, sizeof(expected)), 0) << "alias " << alias;
  }
}

TEST(Matrix, Mat3MultiplyAliasingGivesIdenticalBits) {
  float A[3][3], B[3][3], expected[3][3], square[3][3];
  mat3_from_mat4(A, kAffine);
  mat3_from_mat4(B, kGeneral);
  mat3_multiply_unaliased(expected, A, B);
  mat3_multiply_unaliased(square, A, A);
  struct Case {
    int alias;  // 0 separate, 1 R = A, 2 R = B, 3 R = A = B
  };
  for (Case c : {Case{0}, Case{1}, Case{2}, Case{3}}) {
    float a[3][3], b[3][3], r[3][3];
    mat3_copy(a, A);
    mat3_copy(b, B);
    const float(*want)[3] = expected;
    float(*got)[3] = r;
    // got tracks whichever buffer received the product; want switches to the square only when all
    // three alias.
    switch (c.alias) {
      case 0: mat3_multiply(r, a, b); break;
      case 1: mat3_multiply(a, a, b); got = a; break;
      case 2: mat3_multiply(b, a, b); got = b; break;
      case 3: mat3_multiply(a, a, a); got = a; want = square; break;
    }
    EXPECT_EQ(memcmp(got, want, sizeof(float) * 9), 0) << "alias " << c.alias;
  }
}

// Each in-place variant must match its out-of-place twin bit for bit.
TEST(Matrix, TransformsReadInputsBeforeWriting) {
  const float p[3] = {1.5f, -2.0f, 0.25f};
  float out[3], in_place[3] = {p[0], p[1], p[2]};
  mat4_transform_point(out, kAffine, p);
  mat4_transform_point_in_place(kAffine, in_place);
  EXPECT_EQ(memcmp(out, in_place, sizeof(out)), 0);
  // Row 0: M[0][0]*x + M[1][0]*y + M[2][0]*z + M[3][0].
  EXPECT_EQ(out[0], 0.8f * 1.5f + -0.25f * -2.0f + 0.15f * 0.25f + 2.0f);

  // The direction transform skips the translation row: out[0] = 1.2 + 0.5 + 0.0375 + 2.0 = 3.7375,
  // dir[0] = 1.7375.
  float dir[3] = {p[0], p[1], p[2]};
  mat4_transform_dir_in_place(kAffine, dir);
  EXPECT_FLOAT_EQ(dir[0], out[0] - 2.0f);

  float m3[3][3];
  mat3_from_mat4(m3, kAffine);
  float v[3] = {p[0], p[1], p[2]};
  float full[3];
  mat3_transform_vec(full, m3, v);
  // Only two floats are written, so v[2] must still equal p[2].
  mat3_transform_vec_xy(v, m3, v);  // the vec2 lies over v's first two floats
  EXPECT_EQ(v[0], full[0]);
  EXPECT_EQ(v[1], full[1]);
  EXPECT_EQ(v[2], p[2]);

  // The point form supplies w = 1 itself, matching h2's explicit 1.
  float h[4];
  mat4_transform_point_vec4(h, kGeneral, p);
  float h2[4] = {p[0], p[1], p[2], 1.0f};
  mat4_transform_vec4_in_place(kGeneral, h2);
  EXPECT_EQ(memcmp(h, h2, sizeof(h)), 0);
}

// w = -2 is divided by |w| = 2, so signs survive: (2, -4, 6) becomes (1, -2, 3).
TEST(Matrix, ProjectPointDividesByAbsoluteW) {
  float m[4][4];
  diag4(m, 1, 1, 1, -2);
  float p[3] = {2, -4, 6};
  mat4_project_point(m, p);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[1], -2.0f);
  EXPECT_EQ(p[2], 3.0f);
}

// out is preloaded with kAffine, which proves that a failure overwrites it with zeros rather than
// leaving it as it was.
TEST(Matrix, Mat4InvertCheckedFailures) {
  float zero[4][4], equal_cols[4][4], with_nan[4][4];
  memset(zero, 0, sizeof(zero));
  mat4_copy(equal_cols, kGeneral);
  vec4_copy(equal_cols[1], equal_cols[0]);
  mat4_copy(with_nan, kGeneral);
  with_nan[2][1] = kNaN;
  const float(*cases[])[4] = {zero, equal_cols, with_nan};
  for (const float(*m)[4] : cases) {
    float out[4][4];
    mat4_copy(out, kAffine);
    EXPECT_FALSE(mat4_invert_checked(out, m));
    EXPECT_TRUE(all_zero4(out));
  }
  // The in-place inverse of a singular matrix zeroes it too.
  float s[4][4];
  mat4_copy(s, equal_cols);
  mat4_invert_in_place(s);
  EXPECT_TRUE(all_zero4(s));
}

// The determinant is 1e-15, yet inversion succeeds with 1 / 1e-5 = 1e5 on the diagonal.
TEST(Matrix, Mat4InvertHasNoRelativeTolerance) {
  float m[4][4], out[4][4];
  diag4(m, 1e-5f, 1e-5f, 1e-5f, 1.0f);
  EXPECT_TRUE(mat4_invert_checked(out, m));
  EXPECT_FLOAT_EQ(out[0][0], 1e5f);
  EXPECT_FLOAT_EQ(out[1][1], 1e5f);
  EXPECT_FLOAT_EQ(out[2][2], 1e5f);
  EXPECT_FLOAT_EQ(out[3][3], 1.0f);
  EXPECT_EQ(out[0][1], 0.0f);
}

// The aliased inverse must equal the separate one exactly; the determinants multiply to about 1.
TEST(Matrix, Mat4InvertIsAnInverseAndMayAlias) {
  for (const float(*src)[4] : {kAffine, kGeneral}) {
    float inv[4][4], prod[4][4];
    ASSERT_TRUE(mat4_invert(inv, src));
    mat4_multiply(prod, src, inv);
    for (int c = 0; c < 4; c++)
      for (int r = 0; r < 4; r++) EXPECT_NEAR(prod[c][r], c == r ? 1.0f : 0.0f, 2e-6f);
    float same[4][4];
    mat4_copy(same, src);
    EXPECT_TRUE(mat4_invert_checked(same, same));
    EXPECT_EQ(memcmp(same, inv, sizeof(inv)), 0);
    EXPECT_NEAR(mat4_determinant(src) * mat4_determinant(inv), 1.0f, 1e-5f);
  }
}

TEST(Matrix, Mat3Invert) {
  struct Case {
    float in[3][3];
    bool ok;
    float out[3][3];
  };
  // Each failing case pins its output element by element; the diagonal case inverts to
  // reciprocals: 2 to 0.5, 4 to 0.25, 0.5 to 2.
  const Case cases[] = {
      {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, false, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
      {{{2, 0, 0}, {0, 4, 0}, {0, 0, 0.5f}}, true, {{0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 2}}},
  };
  for (const Case& c : cases) {
    float out[3][3];
    EXPECT_EQ(mat3_invert(out, c.in), c.ok);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) EXPECT_EQ(out[i][j], c.out[i][j]) << i << "," << j;
  }
  // A NaN element is no inverse.
  float m[3][3] = {{1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}}, out[3][3];
  EXPECT_FALSE(mat3_invert(out, m));

  // Checks a general 3x3 inverse by multiplying back to the identity within 1e-6.
  float g[3][3], gi[3][3], prod[3][3];
  mat3_from_mat4(g, kGeneral);
  ASSERT_TRUE(mat3_invert(gi, g));
  mat3_multiply(prod, g, gi);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(prod[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
}

// Column 1, length 1e-18, is zeroed rather than scaled up; (3, 0, 4), length 5, becomes (0.6, 0,
// 0.8).
TEST(Matrix, NormalizeAxesZeroesTinyColumns) {
  float m[3][3] = {{3, 0, 4}, {1e-18f, 0, 0}, {0, -2, 0}};
  mat3_normalize_axes_in_place(m);
  const float want[3][3] = {{0.6f, 0, 0.8f}, {0, 0, 0}, {0, -1, 0}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(m[i][j], want[i][j]);
}

// An all-zero matrix gives 0 rather than NaN.
TEST(Matrix, MeanScale) {
  float m[4][4];
  diag4(m, 2, 2, 2, 1);
  EXPECT_FLOAT_EQ(mat4_mean_scale(m), 2.0f);
  diag4(m, 0, 0, 0, 0);
  EXPECT_EQ(mat4_mean_scale(m), 0.0f);
}

// Bits of i choose each corner: bit 0 sets x to ±1, bit 1 sets y to 0 or 2, bit 2 sets z to ±0.5,
// so i = 5 gives (1, 0, 0.5).
TEST(Matrix, BboxMinmaxTransformedGivesExactBounds) {
  float corners[8][3];
  for (int i = 0; i < 8; i++) {
    corners[i][0] = (i & 1) ? 1.0f : -1.0f;
    corners[i][1] = (i & 2) ? 2.0f : 0.0f;
    corners[i][2] = (i & 4) ? 0.5f : -0.5f;
  }
  float mn[3] = {kInf, kInf, kInf}, mx[3] = {-kInf, -kInf, -kInf};
  bbox_minmax_transformed(corners, kAffine, mn, mx);
  float want_min[3] = {kInf, kInf, kInf}, want_max[3] = {-kInf, -kInf, -kInf};
  for (int i = 0; i < 8; i++) {
    float t[3];
    mat4_transform_point(t, kAffine, corners[i]);
    for (int k = 0; k < 3; k++) {
      want_min[k] = std::min(want_min[k], t[k]);
      want_max[k] = std::max(want_max[k], t[k]);
    }
  }
  // The bounds must equal the per-corner transform results exactly.
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(mn[k], want_min[k]);
    EXPECT_EQ(mx[k], want_max[k]);
  }
}

// The in-place and copying transposes must agree bit for bit.
TEST(Matrix, TransposeAndDeterminants) {
  float m[3][3], t[3][3];
  mat3_from_mat4(m, kGeneral);
  mat3_transpose_to(t, m);
  mat3_transpose_in_place(m);
  EXPECT_EQ(memcmp(m, t, sizeof(t)), 0);
  EXPECT_EQ(t[0][1], kGeneral[1][0]);

  // The single off-diagonal 1 leaves the matrix triangular, so det = 2 * 3 * 4 = 24; the 2x2 gives
  // 1*4 - 2*3 = -2.
  const float d[3][3] = {{2, 0, 0}, {0, 3, 0}, {1, 0, 4}};
  EXPECT_EQ(mat3_determinant(d), 24.0f);
  EXPECT_EQ(mat3_determinant_scalars(2, 0, 0, 0, 3, 0, 1, 0, 4), 24.0f);
  EXPECT_EQ(mat2_determinant(1, 2, 3, 4), -2.0f);
}

// A parallel column shorter than 1 passes the "dot < 1" test yet has no cross
// product with the kept column; the next choice must be taken instead.
TEST(Matrix, OrthogonalizeFallsThroughParallelColumns) {
  // Column 1 lies along column 0 with length 0.5; after keeping axis 0, the lengths stay 1, 0.5
  // and 1, and every dot product is exactly 0.
  float m[3][3] = {{1, 0, 0}, {0.5f, 0, 0}, {0, 0, 1}};
  mat3_orthogonalize(m, 0);
  EXPECT_FLOAT_EQ(vec3_length(m[0]), 1.0f);
  EXPECT_FLOAT_EQ(vec3_length(m[1]), 0.5f);
  EXPECT_FLOAT_EQ(vec3_length(m[2]), 1.0f);
  EXPECT_EQ(vec3_dot(m[0], m[1]), 0.0f);
  EXPECT_EQ(vec3_dot(m[0], m[2]), 0.0f);
  EXPECT_EQ(vec3_dot(m[1], m[2]), 0.0f);

  // For each kept axis k, its direction must not change and every column length must be preserved
  // within 1e-5.
  for (int k = 0; k < 3; k++) {
    float g[3][3];
    mat3_from_mat4(g, kGeneral);
    float kept[3];
    vec3_normalize_to(kept, g[k]);
    const float lengths[3] = {vec3_length(g[0]), vec3_length(g[1]), vec3_length(g[2])};
    mat3_orthogonalize(g, k);
    float unit[3][3];
    mat3_normalize_axes_to(unit, g);
    EXPECT_TRUE(mat3_is_orthonormal(unit)) << "k " << k;
    EXPECT_FALSE(mat3_is_negative(unit)) << "k " << k;
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(unit[k][i], kept[i], 1e-6f);
      EXPECT_NEAR(vec3_length(g[i]), lengths[i], 1e-5f);
    }
  }
}

// premultiply(r, G) must equal the direct product G * r.
TEST(Matrix, SpareCompositions) {
  float r[4][4], expected[4][4];
  mat4_copy(r, kAffine);
  mat4_premultiply(r, kGeneral);
  mat4_multiply_direct(expected, kGeneral, kAffine);
  EXPECT_EQ(memcmp(r, expected, sizeof(r)), 0);

  // Identity rotation, scale (2, 3, 4) and translation (1, 2, 3): the axis lengths equal the
  // scales, r[3][1] holds y = 2, and the projective entries stay 0 and 1.
  float t[3] = {1, 2, 3}, s[3] = {2, 3, 4};
  float rot[3][3];
  mat3_identity(rot);
  mat4_from_loc_rot_scale(r, t, rot, s);
  float lengths[3];
  mat4_axis_lengths(lengths, r);
  EXPECT_EQ(lengths[0], 2.0f);
  EXPECT_EQ(lengths[2], 4.0f);
  EXPECT_EQ(r[3][1], 2.0f);
  EXPECT_EQ(r[3][3], 1.0f);
  EXPECT_EQ(r[0][3], 0.0f);
}

}  // namespace
