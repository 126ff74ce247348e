/*
 * Checks the RNG module against a plain model of the 48-bit drand48 recurrence and against glibc's
 * srand48/lrand48, which each test reseeds before reading. Plain seeding must match glibc draw for
 * draw. Scrambled seeding is rebuilt as three reseed rounds through the doubled permutation table.
 * Floats, doubles, byte fills, shuffles and geometric samples are all traced back to the same raw
 * 31-bit outputs, and the per-thread states and low-discrepancy sequences come last.
 */
#include "support/rng.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <set>
#include <utility>

#include "support/permutation_table.h"
#include "tests/support/fresh_process.h"
#include "tests/support/no_leak_fixture.h"

namespace rng_test {

using RngTest = NoLeakTest;

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;
// One drand48 step, modulo 2^48; the draw a generator returns is the step's top 31 bits, x >> 17.
uint64_t oracle_step(uint64_t x) { return (x * 0x5DEECE66DULL + 11) & kMask48; }

// The state that steps to `next` (the multiplier is odd, so it has an inverse).
uint64_t oracle_step_back(uint64_t next) {
  uint64_t inv = 0x5DEECE66DULL;
  // Newton's iteration for the inverse modulo 2^64: an odd a has a * a ≡ 1 mod 8, so the start is
  // right in 3 bits and each round doubles that, past 64 within six rounds; an inverse mod 2^64 is
  // also one mod 2^48, so the masked product is the earlier state.
  for (int i = 0; i < 6; i++) inv *= 2 - 0x5DEECE66DULL * inv;
  return ((next - 11) * inv) & kMask48;
}

float float_after_output(uint32_t output) {
  RNG rng;
  // The wanted next state holds `output` in bits 17 to 47 and all ones below, so one step from
  // here yields exactly that output.
  rng.x = oracle_step_back((uint64_t(output) << 17) | 0x1FFFF);
  return rng_next_float(&rng);
}

// Scrambled seeding written out from the three-round rule, on top of glibc.
uint32_t scrambled_first_uint(uint32_t seed) {
  // The sum wraps in 32 bits: seed 4294967295 plus T[255] = 93 gives 92, which the scrambled test
  // relies on.
  uint32_t s = seed + permutation_table[seed & 255];
  srand48(long(s));
  uint32_t v = uint32_t(lrand48());
  srand48(long(v + permutation_table[v & 255]));
  uint32_t w = uint32_t(lrand48());
  srand48(long(w + permutation_table[w & 255]));
  return uint32_t(lrand48());
}

TEST_F(RngTest, PlainSeedingAndSteppingMatchGlibcDrand48) {
  for (uint32_t seed : {0u, 1u, 5831u, 2147483647u, 4294967295u}) {
    RNG* rng = rng_create(seed);
    ASSERT_NE(rng, nullptr);
    srand48(long(seed));  // glibc takes the low 32 bits of the seed
    for (int i = 0; i < 1000; i++) ASSERT_EQ(rng_next_uint(rng), uint32_t(lrand48())) << "seed " << seed << " draw " << i;
    rng_destroy(rng);
  }
  // The worked example: seed 1.
  RNG rng;
  rng_seed(&rng, 1);
  // srand48 puts the seed in the high 32 bits and 0x330E in the low 16, so seed 1 gives 0x1330E =
  // 78606 before any step.
  EXPECT_EQ(rng.x, (uint64_t(1) << 16) + 0x330E);
  EXPECT_EQ(rng_next_uint(&rng), uint32_t(oracle_step((uint64_t(1) << 16) + 0x330E) >> 17));
}

TEST_F(RngTest, PermutationTableIsAPermutationStoredTwice) {
  std::set<int> seen;
  for (int i = 0; i < 256; i++) {
    seen.insert(permutation_table[i]);
    EXPECT_EQ(permutation_table[i], permutation_table[i + 256]);
  }
  EXPECT_EQ(seen.size(), 256u);
  // Spot values of the table: first, row starts and last.
  EXPECT_EQ(permutation_table[0], 162);
  EXPECT_EQ(permutation_table[15], 222);
  EXPECT_EQ(permutation_table[16], 149);
  EXPECT_EQ(permutation_table[128], 191);
  EXPECT_EQ(permutation_table[240], 240);
  EXPECT_EQ(permutation_table[255], 93);
  EXPECT_EQ(permutation_table[511], 93);
}

TEST_F(RngTest, ScrambledSeedingRunsThreeRoundsThroughTheTable) {
  for (uint32_t seed : {0u, 1u, 5831u, 4294967295u}) {
    RNG* rng = rng_create_scrambled(seed);
    EXPECT_EQ(rng_next_uint(rng), scrambled_first_uint(seed)) << seed;
    rng_destroy(rng);
  }
  // Seed 0 plain-seeds with T[0] = 162 first; 2^32 - 1 wraps to 92 with T[255] = 93.
  uint64_t x = oracle_step((uint64_t(162) << 16) | 0x330E);
  const uint32_t v = uint32_t(x >> 17);
  x = oracle_step((uint64_t(v + permutation_table[v & 255]) << 16) | 0x330E);
  const uint32_t w = uint32_t(x >> 17);
  RNG zero;
  rng_seed_scrambled(&zero, 0);
  // The third seed is loaded but not stepped: the state is srand48's layout of w + T[w & 255],
  // wrapped to 32 bits first.
  EXPECT_EQ(zero.x, (uint64_t(uint32_t(w + permutation_table[w & 255])) << 16) | 0x330E);
  RNG wrapped, direct;
  rng_seed_scrambled(&wrapped, 4294967295u);
  // 4294967295 + 93 wraps to 92, so the first round is seeded with 92.
  srand48(92);
  const uint32_t v2 = uint32_t(lrand48());
  srand48(long(v2 + permutation_table[v2 & 255]));
  const uint32_t w2 = uint32_t(lrand48());
  rng_seed(&direct, w2 + permutation_table[w2 & 255]);
  EXPECT_EQ(wrapped.x, direct.x);
}

TEST_F(RngTest, FloatsAreScaledRoundedOutputsAndMayReachOne) {
  RNG* rng = rng_create_scrambled(5831);
  uint64_t x = rng->x;
  for (int i = 0; i < 1000; i++) {
    x = oracle_step(x);
    // The output is converted to float before scaling, so rounding to 24 significant bits happens
    // there and the multiply by 2^-31 is exact.
    const float expect = float(uint32_t(x >> 17)) * 0x1p-31f;
    const float got = rng_next_float(rng);
    ASSERT_EQ(got, expect);
    ASSERT_GE(got, 0.0f);
    ASSERT_LE(got, 1.0f);
  }
  rng_destroy(rng);
  // A state whose next output is 2^31 - 1 (one step back from all ones) gives
  // exactly 1.0; so does 2^31 - 64, while 2^31 - 65 stays below.
  EXPECT_EQ(float_after_output(0x7FFFFFFFu), 1.0f);
  EXPECT_EQ(float_after_output(0x7FFFFFFFu - 63), 1.0f);
  EXPECT_LT(float_after_output(0x7FFFFFFFu - 64), 1.0f);
  RNG d;
  rng_seed(&d, 7);
  RNG d2 = d;
  const double dv = rng_next_double(&d);
  EXPECT_EQ(dv, double(rng_next_uint(&d2)) / 2147483648.0);
}

TEST_F(RngTest, CopySkipAndBytes) {
  RNG* a = rng_create(42);
  RNG* b = rng_copy(a);
  rng_skip(a, 3);
  for (int i = 0; i < 3; i++) rng_next_uint(b);
  EXPECT_EQ(a->x, b->x);
  EXPECT_EQ(rng_next_int(a), int32_t(rng_next_uint(b)));

  uint8_t out[16];
  const uint64_t s0 = a->x;
  rng_get_bytes(a, out, 5);  // up to 6 bytes: current state, no step
  EXPECT_EQ(a->x, s0);
  EXPECT_EQ(memcmp(out, &s0, 5), 0);
  rng_get_bytes(a, out, 14);  // two groups of 6 with a step each, then 2 more
  // The first group reads s0 again because the 5-byte call did not step; steps come only between
  // groups, so 14 bytes leave the state at s2.
  const uint64_t s1 = oracle_step(s0);
  const uint64_t s2 = oracle_step(s1);
  EXPECT_EQ(memcmp(out, &s0, 6), 0);
  EXPECT_EQ(memcmp(out + 6, &s1, 6), 0);
  EXPECT_EQ(memcmp(out + 12, &s2, 2), 0);
  EXPECT_EQ(a->x, s2);
  rng_destroy(a);
  rng_destroy(b);
}

TEST_F(RngTest, CreationFailureReturnsNull) {
  FailingAllocations fail;
  // With allow 0, each creator's first allocation fails; the fixture then confirms that none of
  // them left a block behind.
  EXPECT_EQ(rng_create(1), nullptr);
  EXPECT_EQ(rng_create_scrambled(1), nullptr);
  EXPECT_EQ(rng_threaded_create(), nullptr);
}

TEST_F(RngTest, GeometricSamples) {
  RNG rng;
  rng_seed(&rng, 3);
  for (int i = 0; i < 100; i++) {
    float v2[2], v3[3];
    rng_unit_vector_2d(&rng, v2);
    EXPECT_NEAR(std::hypot(v2[0], v2[1]), 1.0f, 1e-5f);
    rng_unit_vector_3d(&rng, v3);
    EXPECT_NEAR(std::sqrt(v3[0] * v3[0] + v3[1] * v3[1] + v3[2] * v3[2]), 1.0f, 1e-5f);
  }
  // A first float of exactly 0: z = -1, r2 = 0, (0, 0, 1) after one step only.
  RNG zero_out;
  float v[3] = {9, 9, 9};
  zero_out.x = 0;  // steps to 11: output 0, float 0
  rng_unit_vector_3d(&zero_out, v);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 1.0f);
  EXPECT_EQ(zero_out.x, 11u);  // one step only

  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  for (int i = 0; i < 200; i++) {
    float p[3];
    // With a at the origin and b, c on the axes, a point inside the triangle has non-negative
    // coordinates summing to at most 1, up to float rounding.
    rng_triangle_sample_3d(&rng, a, b, c, p);
    EXPECT_GE(p[0], 0.0f);
    EXPECT_GE(p[1], 0.0f);
    EXPECT_LE(p[0] + p[1], 1.0f + 1e-6f);
    float q[2];
    rng_triangle_sample_2d(&rng, a, b, c, q);
    EXPECT_LE(q[0] + q[1], 1.0f + 1e-6f);
  }
}

TEST_F(RngTest, RoundProbabilistic) {
  struct Case {
    float x;
    int lo, hi;
  };
  // Exact integers come back unchanged; fractions come back as floor or ceiling (-1.5 as -2 or
  // -1); values beyond int range clamp to INT_MAX or INT_MIN.
  const Case cases[] = {{2.0f, 2, 2}, {2.25f, 2, 3}, {-1.5f, -2, -1}, {-3.0f, -3, -3},
                        {1e20f, INT_MAX, INT_MAX}, {-1e20f, INT_MIN, INT_MIN}};
  RNG rng;
  rng_seed(&rng, 11);
  for (const Case& c : cases) {
    int low = 0, high = 0;
    for (int i = 0; i < 200; i++) {
      const int r = rng_round_probabilistic(&rng, c.x);
      ASSERT_TRUE(r == c.lo || r == c.hi) << c.x << " gave " << r;
      low += r == c.lo;
      high += r == c.hi;
    }
    if (c.lo != c.hi) {
      EXPECT_GT(low, 0) << c.x;
      EXPECT_GT(high, 0) << c.x;
    }
  }
  const uint64_t before = rng.x;
  EXPECT_EQ(rng_round_probabilistic(&rng, NAN), 0);
  EXPECT_EQ(rng.x, before);
}

TEST_F(RngTest, ShufflesPermuteAndFollowTheRule) {
  int data[10];
  for (int i = 0; i < 10; i++) data[i] = i;
  RNG one;
  rng_seed(&one, 5);
  const uint64_t before = one.x;
  rng_shuffle_array(&one, data, sizeof(int), 1);  // count 1: untouched
  EXPECT_EQ(one.x, before);

  rng_array_randomize(data, sizeof(int), 10, 99);
  // Oracle: for i from 9 down, j = next % 10, swap when different.
  int expect[10];
  for (int i = 0; i < 10; i++) expect[i] = i;
  srand48(99);
  for (int i = 9; i >= 0; i--) {
    // At every step j ranges over all ten slots, not only 0..i, and even the last pass, i = 0, may
    // swap.
    const int j = int(uint32_t(lrand48()) % 10);
    std::swap(expect[i], expect[j]);
  }
  EXPECT_EQ(memcmp(data, expect, sizeof(data)), 0);

  uint32_t bits[2] = {0x0000FFFFu, 0x5u};  // 35 bits in use
  rng_bitmap_randomize(bits, 35, 99);
  int ones = __builtin_popcount(bits[0]) + __builtin_popcount(bits[1] & 0x7u);
  // Randomizing moves bits without changing their count: 16 in the first word, plus bits 32 and 34
  // of the second, make 18.
  EXPECT_EQ(ones, 18);
  EXPECT_EQ(bits[1] >> 3, 0u);  // bits past the count untouched
}

TEST_F(RngTest, HashAndFillUseScrambledSeeding) {
  float values[4];
  rng_fill_floats(values, 4, 5831);
  RNG* rng = rng_create_scrambled(5831);
  for (float v : values) EXPECT_EQ(v, rng_next_float(rng));
  rng_destroy(rng);
  rng = rng_create_scrambled(77);
  EXPECT_EQ(rng_hash_float(77), rng_next_float(rng));
  rng_destroy(rng);
}

TEST_F(RngTest, PerThreadStatesStartAtSeedZeroAndClampIndices) {
  // At load every state is the seed-0 state: read one in a fresh process, so that
  // repeated or shuffled runs, which advance the states, do not change the answer.
  in_fresh_process([] {
    srand48(0);
    const uint32_t first = uint32_t(lrand48());
    const uint32_t second = uint32_t(lrand48());
    // Index 700 is untouched in the fresh process, so its first two draws are the plain seed-0
    // sequence, not a scrambled one.
    EXPECT_EQ(rng_thread_next_uint(700), first);
    EXPECT_EQ(rng_thread_next_uint(700), second);
  });

  rng_thread_seed(3, 1234);
  RNG* ref = rng_create_scrambled(1234);
  EXPECT_EQ(rng_thread_next_uint(3), rng_next_uint(ref));
  EXPECT_EQ(rng_thread_next_float(3), rng_next_float(ref));
  rng_destroy(ref);

  // Out-of-range indices, negatives included, share state 0.
  for (int outside : {1024, -1, 5000}) {
    // Seeding 0 with 88 first shows that the outside index then overwrites state 0: both reads
    // below continue the seed-99 sequence.
    rng_thread_seed(0, 88);
    rng_thread_seed(outside, 99);
    RNG* r99 = rng_create_scrambled(99);
    EXPECT_EQ(rng_thread_next_uint(0), rng_next_uint(r99)) << outside;
    EXPECT_EQ(rng_thread_next_uint(outside), rng_next_uint(r99)) << outside;
    rng_destroy(r99);
  }

  RNG* states = rng_threaded_create();
  ASSERT_NE(states, nullptr);
  // 8192 bytes over the 1024 in-range indices, 0 to 1023, is 8 bytes per state.
  EXPECT_EQ(mem_block_len(states), 8192u);
  RNG copy0 = states[0];
  EXPECT_EQ(rng_threaded_next_uint(states, -1), rng_next_uint(&copy0));
  EXPECT_EQ(rng_threaded_next_uint(states, 1024), rng_next_uint(&copy0));
  RNG copy5 = states[5];
  EXPECT_EQ(rng_threaded_next_uint(states, 5), rng_next_uint(&copy5));
  rng_threaded_destroy(states);
}

TEST_F(RngTest, LowDiscrepancySequences) {
  double h;
  halton_1d(2, 0, &h);
  EXPECT_EQ(h, 0.0);
  // Base 2: 1/2, 1/4, 3/4, 1/8, ...; base 3: 1/3, 2/3, 1/9.
  const double base2[] = {0.5, 0.25, 0.75, 0.125, 0.625};
  for (int n = 1; n <= 5; n++) {
    halton_1d(2, uint32_t(n), &h);
    EXPECT_NEAR(h, base2[n - 1], 1e-9) << n;
  }
  halton_1d(3, 3, &h);
  EXPECT_NEAR(h, 1.0 / 9.0, 1e-9);
  for (uint32_t bad : {0u, 1u}) {
    halton_1d(bad, 5, &h);  // must return
    EXPECT_EQ(h, 0.0);
  }
  const uint32_t primes[3] = {2, 3, 5};
  double offsets[3] = {0, 0, 0};
  double out[3];
  // Each coordinate is index 2 in its own base: 0.25, 2/3 and 2/5. The offsets array is left
  // holding the values just returned.
  halton_3d(primes, offsets, 2, out);
  EXPECT_NEAR(out[0], 0.25, 1e-9);
  EXPECT_NEAR(out[1], 2.0 / 3.0, 1e-9);
  EXPECT_NEAR(out[2], 0.4, 1e-9);
  EXPECT_EQ(offsets[2], out[2]);
  double offsets2[2] = {0, 0};
  double seq[6];
  // Three points, indices 1 to 3, stored as x, y pairs; the third, (0.75, 1/9), is what halton_2d
  // at index 3 must repeat.
  halton_2d_sequence(primes, offsets2, 3, seq);
  EXPECT_NEAR(seq[4], 0.75, 1e-9);
  EXPECT_NEAR(seq[5], 1.0 / 9.0, 1e-9);
  double offsets3[2] = {0, 0};
  double last[2];
  halton_2d(primes, offsets3, 3, last);
  EXPECT_EQ(last[0], seq[4]);
  EXPECT_EQ(last[1], seq[5]);

  hammersley_1d(0, &h);
  EXPECT_EQ(h, 0.0);
  hammersley_1d(6, &h);  // binary 110 -> 0.011 = 0.375
  EXPECT_EQ(h, 0.375);
  double ham[8];
  // Point k is ((k + 0.5) / 4, base-2 radical inverse of k): k = 0 gives (0.125, 0) and k = 3
  // gives (0.875, 0.75).
  hammersley_2d_sequence(4, ham);
  EXPECT_EQ(ham[0], 0.125);
  EXPECT_EQ(ham[1], 0.0);
  EXPECT_EQ(ham[6], 0.875);
  EXPECT_EQ(ham[7], 0.75);
}

}  // namespace
