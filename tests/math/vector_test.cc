/*
 * Tests the vector routines of the vector header, with close attention to exact floating-point
 * behavior. Helpers compare bit patterns, so signed zeros and untouched outputs are checked
 * exactly. The cases pin down the zero-length threshold in normalization, the tie-breaking in the
 * orthogonal and sorting routines, and the order in which sums are added. They also cover aliased
 * outputs and the results given for degenerate input such as zero vectors, NaN and opposite
 * directions. Geometric results from trigonometry are checked against tolerances.
 */
#include "math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vector_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Compares bits, so -0.0f differs from 0.0f and an output must match exactly, down to the sign of
// zero.
bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof(float)) == 0; }

void expect_vec3_bits(const float got[3], float x, float y, float z) {
  EXPECT_TRUE(same_bits(got[0], x)) << got[0] << " vs " << x;
  EXPECT_TRUE(same_bits(got[1], y)) << got[1] << " vs " << y;
  EXPECT_TRUE(same_bits(got[2], z)) << got[2] << " vs " << z;
}

// A fused multiply-add in a*b - c*d keeps the rounding error of c*d: with
// v = (1 + 2^-12)(1, 1, 1), cross(v, v) becomes 2^-24 per component instead of 0.
TEST(FloatContraction, CrossOfVectorWithItselfIsExactlyZero) {
  // volatile forces k to be read at run time, so the cross product is computed by the library
  // rather than folded by the compiler.
  volatile float k = 1.0f + 1.0f / 4096.0f;
  const float v[3] = {k, k, k};
  float c[3];
  vec3_cross(c, v, v);
  expect_vec3_bits(c, 0.0f, 0.0f, 0.0f);
}

TEST(Vector, NormalizeUsesZeroLengthThreshold) {
  struct Case {
    float in[3];
    float out[3];
    float len;
  };
  // 1e-18 squared is 1e-36, below the zero-length threshold, while 1e-17 squared is 1e-34, above
  // it. Inputs below the threshold give the zero vector and a length of 0, and so does a NaN
  // input.
  const Case cases[] = {
      {{1e-18f, 0, 0}, {0, 0, 0}, 0.0f},  // squared length 1e-36
      {{1e-17f, 0, 0}, {1, 0, 0}, 1e-17f},
      {{3, 0, 4}, {0.6f, 0, 0.8f}, 5.0f},
      {{kNaN, 0, 0}, {0, 0, 0}, 0.0f},  // NaN takes the zero branch
  };
  for (const Case& c : cases) {
    float v[3] = {c.in[0], c.in[1], c.in[2]};
    const float len = vec3_normalize(v);
    EXPECT_FLOAT_EQ(len, c.len);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(v[i], c.out[i]);
  }
}

TEST(Vector, OrthogonalCasesAndTies) {
  struct Case {
    float in[3];
    float out[3];
  };
  // Each output has an exactly zero dot product with its input, for example (3, 1, 1)·(-2, 3, 3) =
  // -6 + 3 + 3 = 0. Zero input gives (0, 0, -0).
  const Case cases[] = {
      {{0, 0, 1}, {1, 1, -0.0f}},
      {{3, 1, 1}, {-2, 3, 3}},
      {{1, 1, 0}, {1, -1, 1}},  // ax = ay goes to the y case
      {{0, 0, 0}, {0, 0, -0.0f}},
  };
  for (const Case& c : cases) {
    float o[3];
    vec3_orthogonal(o, c.in);
    expect_vec3_bits(o, c.out[0], c.out[1], c.out[2]);
    EXPECT_EQ(vec3_dot(o, c.in), 0.0f);
  }
}

TEST(Vector, OrthonormalBasis) {
  struct Case {
    float n[3];
    float t1[3];
    float t2[3];
  };
  // For axis-aligned normals the tangents are fixed exactly, and each basis is right-handed: (-1,
  // 0, 0) × (0, 1, 0) = (0, 0, -1).
  const Case cases[] = {
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    float t1[3], t2[3];
    vec3_orthonormal_basis(t1, t2, c.n);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(t1[i], c.t1[i]);
      EXPECT_EQ(t2[i], c.t2[i]);
    }
  }
  // A generic unit normal: cross(t1, t2) = n.
  float n[3] = {0.3f, -0.5f, 0.7f};
  vec3_normalize(n);
  float t1[3], t2[3], c[3];
  vec3_orthonormal_basis(t1, t2, n);
  vec3_cross(c, t1, t2);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(c[i], n[i], 1e-6f);
  EXPECT_NEAR(vec3_dot(t1, n), 0.0f, 1e-6f);
}

TEST(Vector, AngleNormalized) {
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, mx[3] = {-1, 0, 0};
  EXPECT_EQ(vec3_angle_normalized(x, x), 0.0f);
  EXPECT_EQ(vec3_angle_normalized(x, mx), VEC_PI);
  EXPECT_FLOAT_EQ(vec3_angle_normalized(x, y), VEC_PI_2);
  // Nearly opposite: the chord form keeps the small difference from pi.
  float a[3] = {1, 1e-4f, 0};
  vec3_normalize(a);
  EXPECT_NEAR(vec3_angle_normalized(a, mx), VEC_PI - 1e-4f, 1e-6f);
}

TEST(Vector, AtDistanceFrom) {
  const float ref[3] = {1, 2, 3};
  // A point that coincides with the reference has no direction and is left unchanged.
  float same[3] = {1, 2, 3};
  vec3_at_distance_from(same, ref, 5.0f);
  expect_vec3_bits(same, 1, 2, 3);

  const float origin[3] = {0, 0, 0};
  float v[3] = {3, 4, 0};
  // (3, 4, 0) has length 5 from the origin; scaling it to length 10 gives (6, 8, 0).
  vec3_at_distance_from(v, origin, 10.0f);
  EXPECT_FLOAT_EQ(v[0], 6.0f);
  EXPECT_FLOAT_EQ(v[1], 8.0f);
  EXPECT_EQ(v[2], 0.0f);
}

TEST(Vector, MinmaxIgnoresNaNAndIsFinite) {
  float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1};
  const float p[3] = {kNaN, kNaN, kNaN};
  // NaN components leave both bounds unchanged. After that, q lowers min x to -1 and raises max z
  // to 2.
  vec3_minmax(mn, mx, p);
  expect_vec3_bits(mn, 0, 0, 0);
  expect_vec3_bits(mx, 1, 1, 1);
  const float q[3] = {-1, 0.5f, 2};
  vec3_minmax(mn, mx, q);
  expect_vec3_bits(mn, -1, 0, 0);
  expect_vec3_bits(mx, 1, 1, 2);

  struct Case {
    float v[3];
    bool finite;
  };
  const Case cases[] = {
      {{0, FLT_MAX, -FLT_MAX}, true}, {{kInf, 0, 0}, false}, {{0, -kInf, 0}, false}, {{0, 0, kNaN}, false}};
  for (const Case& c : cases) EXPECT_EQ(vec3_is_finite(c.v), c.finite);
}

TEST(Vector, SumsKeepTheirOrder) {
  // (1e8 + 1) - 1e8 is 0 in single precision; any reordering gives 1.
  const float p0[3] = {1e8f, 1e8f, 1e8f}, p1[3] = {1, 1, 1}, p2[3] = {-1e8f, -1e8f, -1e8f};
  const float p3[3] = {0, 0, 0};
  const float w3[3] = {1, 1, 1}, w4[4] = {1, 1, 1, 1};
  float out[3];
  // The results must be exactly zero, so the terms are added in argument order, with the weights
  // all 1.
  vec3_weighted_sum3(out, p0, p1, p2, w3);
  expect_vec3_bits(out, 0, 0, 0);
  vec3_weighted_sum4(out, p0, p1, p2, p3, w4);
  expect_vec3_bits(out, 0, 0, 0);

  // Aliased outputs.
  float a[3] = {0, 2, 4};
  const float b[3] = {2, 2, 0};
  // Output aliases the first input: 0.75·(0, 2, 4) + 0.25·(2, 2, 0) = (0.5, 2, 3).
  vec3_lerp(a, a, b, 0.25f);
  expect_vec3_bits(a, 0.5f, 2.0f, 3.0f);
  float m[3] = {1, 2, 3};
  // Output aliases the second input: ((2 + 1)/2, (2 + 2)/2, (0 + 3)/2) = (1.5, 2, 1.5).
  vec3_midpoint(m, b, m);
  expect_vec3_bits(m, 1.5f, 2.0f, 1.5f);
}

TEST(Vector, ProjectOntoZeroVectorIsNaN) {
  const float a[3] = {1, 2, 3}, zero[3] = {0, 0, 0}, b[3] = {0, 2, 0};
  float out[3];
  // Projecting onto a zero vector divides 0 by 0 and gives NaN. Onto (0, 2, 0) the result is
  // (4/4)·(0, 2, 0).
  vec3_project_onto(out, a, zero);
  EXPECT_TRUE(std::isnan(out[0]));
  vec3_project_onto(out, a, b);
  expect_vec3_bits(out, 0, 2, 0);
  const float n[3] = {0, 0, 1};
  vec3_project_onto_plane(out, a, n);
  expect_vec3_bits(out, 1, 2, 0);
}

// Both weighted-angle forms saturate instead of taking acosf of a factor above 1.
TEST(Vector, AngleWeightedFormsClampTheArcCosine) {
  const float a[3] = {2, 0, 0};
  float out[3];
  // For a = (2, 0, 0), |a + a|/2 = 2, above 1. The clamped arc cosine is 0, so the output is the
  // zero vector.
  vec3_mid_angle_weighted(out, a, a);
  expect_vec3_bits(out, 0, 0, 0);
  float v[3] = {2, 0, 0};
  vec3_angle_weighted_in_place(v);
  expect_vec3_bits(v, 0, 0, 0);

  // Perpendicular unit vectors: |a + b| / 2 = cos(pi/4), so the factor is 1.
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  vec3_mid_angle_weighted(out, x, y);
  EXPECT_NEAR(vec3_length(out), 1.0f, 1e-6f);
}

TEST(Vector, Slerp) {
  const float x[3] = {1, 0, 0}, mx[3] = {-1, 0, 0}, y[3] = {0, 1, 0};
  float out[3] = {7, 7, 7};
  // Opposite vectors make plain slerp report failure and leave out untouched at (7, 7, 7).
  EXPECT_FALSE(vec3_slerp(out, x, mx, 0.5f));
  expect_vec3_bits(out, 7, 7, 7);
  EXPECT_TRUE(vec3_slerp(out, x, y, 0.5f));
  EXPECT_NEAR(out[0], 0.70710677f, 1e-6f);
  EXPECT_NEAR(out[1], 0.70710677f, 1e-6f);

  // The safe form still finds a path between opposite vectors: halfway is a unit vector
  // perpendicular to x, and t = 1 reaches -x.
  vec3_slerp_safe(out, x, mx, 0.5f);
  EXPECT_NEAR(vec3_length(out), 1.0f, 1e-6f);
  EXPECT_NEAR(vec3_dot(out, x), 0.0f, 1e-6f);
  vec3_slerp_safe(out, x, mx, 1.0f);
  EXPECT_NEAR(out[0], -1.0f, 1e-6f);
}

TEST(Vector, AxisSort3IsStableAndLeavesValues) {
  struct Case {
    float values[3];
    int32_t order[3];
    int32_t sorted[3];
  };
  // order holds labels that follow a stable ascending sort of values by position, while values
  // stay where they are. For {3, 1, 2} this gives {1, 2, 0}, ties keep their input order, and
  // labels such as 7, 8, 9 need not be valid indices.
  const Case cases[] = {
      {{3, 1, 2}, {0, 1, 2}, {1, 2, 0}},
      {{1, 1, 0}, {0, 1, 2}, {2, 0, 1}},
      {{5, 5, 5}, {2, 0, 1}, {2, 0, 1}},
      {{0, 1, 2}, {7, 8, 9}, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    float values[3] = {c.values[0], c.values[1], c.values[2]};
    int32_t order[3] = {c.order[0], c.order[1], c.order[2]};
    axis_sort3(values, order);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(order[i], c.sorted[i]);
      EXPECT_EQ(values[i], c.values[i]);
    }
  }
}

TEST(Vector, VecnSumsInDoubleFromTheLastElement) {
  // Each product is rounded to float first: (1 + 2^-12)^2 = 1 + 2^-11 in float.
  const float k = 1.0f + 1.0f / 4096.0f;
  EXPECT_EQ(vecn_dot(&k, &k, 1), double(1.0f + 1.0f / 2048.0f));
  // Summed last first: -1 + 1 cancels before the tiny term is added.
  const float a[3] = {1e-20f, 1.0f, -1.0f}, ones[3] = {1, 1, 1};
  EXPECT_EQ(vecn_dot(a, ones, 3), double(1e-20f));
  // A count of 0 gives 0, for the dot product and for normalize_to.
  EXPECT_EQ(vecn_length_squared(a, 0), 0.0);

  float out[2] = {9, 9};
  const float v[2] = {3, 4};
  EXPECT_FLOAT_EQ(vecn_normalize_to(out, v, 2), 5.0f);
  EXPECT_FLOAT_EQ(out[0], 0.6f);
  EXPECT_FLOAT_EQ(out[1], 0.8f);
  EXPECT_EQ(vecn_normalize_to(out, v, 0), 0.0f);
  const float tiny[2] = {1e-20f, 0};
  // (1e-20)² = 1e-40, below the zero-length threshold, so the length is 0 and out is zeroed.
  EXPECT_EQ(vecn_normalize_to(out, tiny, 2), 0.0f);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(Vector, AnglesAtVertexAndOnAxis) {
  const float a[3] = {1, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 1, 0};
  EXPECT_FLOAT_EQ(vec3_angle_at_vertex(a, b, c), VEC_PI_2);
  EXPECT_NEAR(vec3_cos_at_vertex(a, b, c), 0.0f, 1e-7f);
  const float z[3] = {0, 0, 1};
  // Projected along z, p and q become (1, 0) and (0, 1), so their z components do not affect the
  // angle.
  const float p[3] = {1, 0, 5}, q[3] = {0, 1, -3};
  EXPECT_FLOAT_EQ(vec3_angle_on_axis(p, q, z), VEC_PI_2);
  // Counter-clockwise about z is positive: the signed form reports 2pi - angle.
  EXPECT_FLOAT_EQ(vec3_angle_on_axis_signed(p, q, z), VEC_TWO_PI - VEC_PI_2);
  EXPECT_FLOAT_EQ(vec3_angle_on_axis_signed(q, p, z), VEC_PI_2);

  float angles[3];
  const float t0[3] = {0, 0, 0}, t1[3] = {1, 0, 0}, t2[3] = {0, 1, 0};
  // A right isosceles triangle: pi/2 at t0 and pi/4 at each other corner.
  tri_angles(angles, t0, t1, t2);
  EXPECT_FLOAT_EQ(angles[0], VEC_PI_2);
  EXPECT_FLOAT_EQ(angles[1], VEC_PI / 4);
  EXPECT_NEAR(angles[2], VEC_PI / 4, 1e-6f);
}

TEST(Vector, RotateAndBezier) {
  const float v[2] = {1, 0};
  float out[2];
  vec2_rotate(out, v, VEC_PI_2);
  EXPECT_NEAR(out[0], 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);

  const float b0[2] = {0, 0}, b1[2] = {0, 1}, b2[2] = {1, 1}, b3[2] = {1, 0};
  // The cubic weights at t = 0.5 are 1/8, 3/8, 3/8 and 1/8, giving x = 3/8 + 1/8 = 0.5 and y = 3/8
  // + 3/8 = 0.75.
  vec2_bezier_cubic(out, b0, b1, b2, b3, 0.5f);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.75f);
}

TEST(Vector, MeanOfPoints) {
  const float pts[3][3] = {{0, 0, 0}, {3, 6, 9}, {3, 0, 0}};
  float out[3];
  // Each column sums to 6, 6 and 9, giving a mean of (2, 2, 3). A count of 0 yields +0 components
  // exactly.
  vec3_mean(out, pts, 3);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f);
  EXPECT_FLOAT_EQ(out[2], 3.0f);
  vec3_mean(out, pts, 0);
  expect_vec3_bits(out, 0, 0, 0);
}

}  // namespace
