#include "math/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace noise_test {

int64_t ulp_distance(float a, float b) {
  int32_t ia, ib;
  memcpy(&ia, &a, 4);
  memcpy(&ib, &b, 4);
  if ((ia < 0) != (ib < 0)) return a == b ? 0 : INT64_MAX;
  return std::llabs(int64_t(ia) - int64_t(ib));
}

TEST(Noise, IntegerCoordinatesGiveTheMidValue) {
  const float pts[][3] = {{0, 0, 0}, {3, 5, 7}, {-4, 100, -255}, {1000, -1, 2}};
  for (const auto& p : pts) {
    EXPECT_EQ(noise_perlin_improved_signed(p[0], p[1], p[2]), 0.0f);
    EXPECT_EQ(noise_perlin_improved(p[0], p[1], p[2]), 0.5f);
  }
  EXPECT_EQ(noise_turbulence(2, 0, 2, 1.0f, 3, 5, 7), 0.5f);
}

TEST(Noise, ImprovedNoiseVariesAndStaysInRange) {
  float lo = 1, hi = 0;
  for (int i = 0; i < 2000; i++) {
    const float x = float(i) * 0.173f - 50.0f, y = float(i % 37) * 0.41f, z = float(i % 11) * -0.29f;
    const float n = noise_perlin_improved(x, y, z);
    lo = std::min(lo, n);
    hi = std::max(hi, n);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, 0.25f);
  EXPECT_GT(hi, 0.75f);
}

// Dyadic fractions stay bit-identical when 256 is added, so the noise repeats.
TEST(Noise, PeriodOf256) {
  const float base[][3] = {{0.25f, 0.5f, 0.75f}, {10.125f, -3.5f, 7.0625f}, {-0.25f, 0.5f, 0.5f}};
  for (const auto& p : base) {
    const float n = noise_perlin_improved_signed(p[0], p[1], p[2]);
    EXPECT_EQ(n, noise_perlin_improved_signed(p[0] + 256.0f, p[1], p[2]));
    EXPECT_EQ(n, noise_perlin_improved_signed(p[0], p[1] - 256.0f, p[2]));
    EXPECT_EQ(n, noise_perlin_improved_signed(p[0], p[1], p[2] + 512.0f));
  }
  // -0.25 lies in cell -1 (index 255) with fraction 0.75.
  EXPECT_EQ(noise_perlin_improved(-0.25f, 0.5f, 0.5f), noise_perlin_improved(255.75f, 0.5f, 0.5f));
}

TEST(Noise, TurbulenceOctaves) {
  const float x = 0.3f, y = 1.7f, z = -2.45f;
  // Size 0 uses the coordinates unscaled, like size 1.
  EXPECT_EQ(noise_turbulence(2, 0, 2, 0.0f, x, y, z), noise_turbulence(2, 0, 2, 1.0f, x, y, z));
  // Octaves 0: one octave, factor 1/1.
  EXPECT_EQ(noise_turbulence(0, 0, 2, 1.0f, x, y, z), noise_perlin_improved(x, y, z));
  // The roughen form: (n(p) + 0.5 n(2p) + 0.25 n(4p)) * 4/7.
  for (float size : {1.0f, 0.5f, 3.0f}) {
    const float px = x * (1.0f / size), py = y * (1.0f / size), pz = z * (1.0f / size);
    const float want = (noise_perlin_improved(px, py, pz) + 0.5f * noise_perlin_improved(2 * px, 2 * py, 2 * pz) +
                        0.25f * noise_perlin_improved(4 * px, 4 * py, 4 * pz)) *
                       4.0f / 7.0f;
    EXPECT_LE(ulp_distance(noise_turbulence(2, 0, 2, size, x, y, z), want), 1) << size;
  }
  // Six octaves against the explicit sum.
  float sum = 0, amp = 1, freq = 1;
  for (int i = 0; i <= 6; i++) {
    sum += noise_perlin_improved(x * freq, y * freq, z * freq) * amp;
    amp *= 0.5f;
    freq *= 2.0f;
  }
  EXPECT_LE(ulp_distance(noise_turbulence(6, 0, 2, 1.0f, x, y, z), sum * 64.0f / 127.0f), 1);

  EXPECT_EQ(noise_turbulence(-1, 0, 2, 1.0f, x, y, z), 0.0f);
  EXPECT_EQ(noise_turbulence(40, 0, 2, 1.0f, x, y, z), noise_turbulence(29, 0, 2, 1.0f, x, y, z));
}

TEST(Noise, HardModeFolds) {
  // At integer points the value is 0.5, which hard mode maps to 0.
  EXPECT_EQ(noise_turbulence(0, 1, 2, 1.0f, 3, 5, 7), 0.0f);
  const float t = noise_perlin_improved(0.3f, 0.6f, 0.9f);
  EXPECT_EQ(noise_turbulence(0, 1, 2, 1.0f, 0.3f, 0.6f, 0.9f), fabsf(2.0f * t - 1.0f));
  EXPECT_EQ(noise_generic(0.0f, 0.3f, 0.6f, 0.9f, 1, 2), fabsf(2.0f * t - 1.0f));
}

// Floors beyond the 32-bit range convert to cell 0 instead of undefined behaviour
// (checked under -fsanitize=float-cast-overflow in the sanitizer build).
TEST(Noise, HugeAndNonFiniteCoordinatesRunClean) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float v : {3e9f, -3e9f, inf, -inf, nan}) {
    const float a = noise_perlin_improved(v, 0.5f, 0.25f);
    const float b = noise_turbulence(2, 0, 2, 1.0f, 0.5f, v, 0.25f);
    if (std::isfinite(v)) {
      // A float this large is a multiple of 256: cell 0, fraction 0.
      EXPECT_EQ(a, noise_perlin_improved(0.0f, 0.5f, 0.25f));
    }
    (void)b;
    for (uint32_t basis : {0u, 1u, 3u, 8u, 14u}) (void)noise_turbulence(1, 0, basis, 1.0f, v, v, 0.5f);
    (void)noise_fbm(0.5f, 0.5f, 0.5f, 1.0f, 2.0f, v, 2);
  }
  // The cell hash wraps in unsigned arithmetic.
  const float c = noise_cell(1e4f, 1e4f, 1e4f);
  EXPECT_GE(c, 0.0f);
  EXPECT_LE(c, 1.0f);
}

// Voronoi and cell-vector noise at the ends of the int range: the neighbour
// cells and the hash wrap like the improved noise's (the sanitizer build traps
// a signed overflow), and the feature points stay sorted and finite.
TEST(Noise, VoronoiAndCellVectorAtTheIntLimits) {
  const float low = -2147483648.0f;  // -2^31
  const float high = 2147483520.0f;  // the largest float below 2^31
  for (float v : {low, high, low + 128.0f, high - 128.0f}) {
    SCOPED_TRACE(v);
    for (int axis = 0; axis < 3; axis++) {
      float p[3] = {0.25f, 0.5f, 0.75f};
      p[axis] = v;
      float d[4], pts[12];
      noise_voronoi(p[0], p[1], p[2], d, pts, 1.0f, 0);
      EXPECT_LE(d[0], d[1]);
      EXPECT_LE(d[2], d[3]);
      EXPECT_LT(d[3], 1e10f);
      for (float c : pts) EXPECT_TRUE(std::isfinite(c));
      float cell[3];
      noise_cell_vector(p[0], p[1], p[2], cell);
      for (float c : cell) EXPECT_TRUE(std::isfinite(c));
      const float n = noise_cell(p[0], p[1], p[2]);
      EXPECT_GE(n, 0.0f);
      EXPECT_LE(n, 1.0f);
    }
  }
}

TEST(Noise, SpareBases) {
  for (int i = 0; i < 200; i++) {
    const float x = float(i) * 0.37f - 20.0f, y = float(i % 13) * 0.77f, z = float(i % 7) * -1.3f;
    const float l = noise_lattice(x, y, z);
    EXPECT_GE(l, 0.0f);
    EXPECT_LE(l, 1.0f);
    const float c = noise_perlin_classic(x, y, z);
    EXPECT_FALSE(std::isnan(c));
    float d[4], pts[12];
    noise_voronoi(x, y, z, d, pts, 1.0f, 0);
    EXPECT_LE(d[0], d[1]);
    EXPECT_LE(d[1], d[2]);
    EXPECT_LE(d[2], d[3]);
    EXPECT_FLOAT_EQ(std::hypot(std::hypot(x - pts[0], y - pts[1]), z - pts[2]), d[0]);
    EXPECT_EQ(noise_voronoi_f1(x, y, z), d[0]);
    EXPECT_EQ(noise_voronoi_f2f1(x, y, z), d[1] - d[0]);
    for (int32_t metric = 1; metric <= 6; metric++) {
      float dm[4];
      noise_voronoi(x, y, z, dm, pts, 2.5f, metric);
      EXPECT_LE(dm[0], dm[3]);
    }
  }
  // Cell noise is constant within a cell.
  EXPECT_EQ(noise_cell(2.1f, 3.2f, 4.3f), noise_cell(2.9f, 3.8f, 4.05f));
  EXPECT_NE(noise_cell(2.1f, 3.2f, 4.3f), noise_cell(3.1f, 3.2f, 4.3f));
  // Lattice noise through turbulence is shifted by +1 before the size scaling.
  EXPECT_EQ(noise_generic(2.0f, 0.3f, 0.4f, 0.5f, 0, 0), noise_lattice((0.3f + 1.0f) * 0.5f, (0.4f + 1.0f) * 0.5f, (0.5f + 1.0f) * 0.5f));
  EXPECT_EQ(noise_lattice_sized(0.0f, 1, 2, 3), 0.0f);
}

TEST(Noise, Multifractals) {
  const float x = 0.3f, y = -1.2f, z = 2.2f;
  // One whole octave of fbm is the signed basis itself.
  EXPECT_EQ(noise_fbm(x, y, z, 1.0f, 2.0f, 1.0f, 2), noise_perlin_improved_signed(x, y, z));
  // The fractional remainder adds its share of the next octave.
  const float w = powf(2.0f, -1.0f);
  const float two = noise_fbm(x, y, z, 1.0f, 2.0f, 1.5f, 2);
  EXPECT_FLOAT_EQ(two, noise_perlin_improved_signed(x, y, z) +
                           0.5f * noise_perlin_improved_signed(2 * x, 2 * y, 2 * z) * w);
  EXPECT_FLOAT_EQ(noise_multifractal(x, y, z, 1.0f, 2.0f, 1.0f, 2), noise_perlin_improved_signed(x, y, z) + 1.0f);
  EXPECT_FLOAT_EQ(noise_hetero_terrain(x, y, z, 1.0f, 2.0f, 1.0f, 0.5f, 2),
                  0.5f + noise_perlin_improved_signed(x, y, z));
  const float r = 1.0f - fabsf(noise_perlin_improved_signed(x, y, z));
  EXPECT_FLOAT_EQ(noise_ridged_multifractal(x, y, z, 1.0f, 2.0f, 1.0f, 1.0f, 2.0f, 2), r * r);
  EXPECT_FALSE(std::isnan(noise_hybrid_multifractal(x, y, z, 1.0f, 2.0f, 4.0f, 1.0f, 1.0f, 2)));
  EXPECT_FALSE(std::isnan(noise_variable_lacunarity(x, y, z, 1.0f, 0, 2)));
}

}  // namespace
