#include "math/interp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace interp_test {

const float kThird = 0.33333334f;

TEST(Interp, TriWeights3dReproduceThePoint) {
  // One triangle per projection plane: normal along z, x and y.
  const float tris[3][3][3] = {
      {{0, 0, 1}, {2, 0, 1}, {0, 3, 1}},
      {{5, 0, 0}, {5, 2, 0}, {5, 0, 3}},
      {{0, 7, 0}, {2, 7, 0}, {0, 7, 3}},
  };
  for (const auto& t : tris) {
    float p[3];
    const float w_in[3] = {0.2f, 0.3f, 0.5f};
    vec3_weighted_sum3(p, t[0], t[1], t[2], w_in);
    float w[3];
    tri_weights_3d(w, t[0], t[1], t[2], p);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(w[i], w_in[i], 1e-6f);
  }
  // A degenerate triangle falls back to thirds.
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {2, 2, 2}, p[3] = {1, 0, 0};
  float w[3];
  tri_weights_3d(w, a, b, c, p);
  for (float x : w) EXPECT_EQ(x, kThird);
}

TEST(Interp, Tri2dWeightsClamped) {
  const float v1[2] = {0, 0}, v2[2] = {4, 0}, v3[2] = {0, 4};
  struct Case {
    float p[2];
    float w[3];
  };
  const Case cases[] = {
      {{1, 1}, {0.5f, 0.25f, 0.25f}},
      {{2, 0}, {0.5f, 0.5f, 0.0f}},
      {{8, 0}, {0.0f, 1.0f, 0.0f}},  // outside: negative weights clamped
  };
  for (const Case& c : cases) {
    float w[3];
    tri2d_weights_clamped(v1, v2, v3, c.p, w);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(w[i], c.w[i]);
  }
  // A degenerate triangle with p on its line: every raw weight is 0.
  const float d1[2] = {0, 0}, d2[2] = {1, 1}, d3[2] = {2, 2}, p[2] = {3, 3};
  float w[3];
  tri2d_weights_clamped(d1, d2, d3, p, w);
  for (float x : w) EXPECT_EQ(x, kThird);

  EXPECT_TRUE(tri2d_weights(v1, v2, v3, cases[0].p, w));
  EXPECT_FLOAT_EQ(w[0], 0.5f);
  const float out_p[2] = {8, 0};
  EXPECT_TRUE(tri2d_weights(v1, v2, v3, out_p, w));
  EXPECT_FLOAT_EQ(w[0], -1.0f);  // unclamped
  EXPECT_FALSE(tri2d_weights(d1, d2, d3, p, w));
}

TEST(Interp, MeanValueWeights) {
  const float quad[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  struct Case {
    float p[3];
    float w[4];
  };
  const Case cases[] = {
      {{2, 0, 0}, {0, 1, 0, 0}},           // on a vertex
      {{2, 0.5f, 0}, {0, 0.75f, 0.25f, 0}},  // on an edge: linear split
      {{0, 0, 0}, {1, 0, 0, 0}},
      {{1, 1, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    float w[4];
    poly_mean_value_weights(w, quad, 4, c.p);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(w[i], c.w[i], 1e-6f) << i;
  }
  const float p[3] = {0.5f, 1.5f, 0};
  float w[4];
  poly_mean_value_weights(w, quad, 4, p);
  float sum = 0, re[3] = {0, 0, 0};
  for (int i = 0; i < 4; i++) {
    EXPECT_GT(w[i], 0.0f);
    sum += w[i];
    for (int k = 0; k < 3; k++) re[k] += quad[i][k] * w[i];
  }
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_NEAR(re[0], p[0], 1e-5f);  // mean-value coordinates reproduce p
  EXPECT_NEAR(re[1], p[1], 1e-5f);
}

// Every vertex on p: the vertex tolerance is 0, and the exact-zero distance must
// still pick the vertex instead of dividing 0 by 0.
TEST(Interp, MeanValueWeightsAllVerticesOnPoint) {
  const float v[4][3] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
  const float p[3] = {1, 2, 3};
  float w[4];
  poly_mean_value_weights(w, v, 4, p);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1], 0.0f);
  EXPECT_EQ(w[2], 0.0f);
  EXPECT_EQ(w[3], 1.0f);
}

TEST(Interp, CubicHermiteEnds) {
  const float p0[3] = {0, 0, 0}, m0[3] = {1, 0, 0}, p1[3] = {1, 1, 0}, m1[3] = {0, 2, 0};
  float pos[3], der[3];
  cubic_hermite_point(pos, der, p0, m0, p1, m1, 0.0f);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(pos[i], p0[i]);
    EXPECT_EQ(der[i], m0[i]);
  }
  cubic_hermite_point(pos, der, p0, m0, p1, m1, 1.0f);
  for (int i = 0; i < 3; i++) {
    EXPECT_FLOAT_EQ(pos[i], p1[i]);
    EXPECT_FLOAT_EQ(der[i], m1[i]);
  }
}

}  // namespace
