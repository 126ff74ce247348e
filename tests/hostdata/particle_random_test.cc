// The particle random tables and their one lookup rule.
#include <gtest/gtest.h>

#include <cstring>

#include "hostdata/particle_random.h"
#include "support/mem.h"
#include "support/rng.h"

namespace particle_random_test {

// Each test starts after frand_tables_init has run, so the tables are already built; the first
// test calls it a second time on purpose to check that a rebuild changes nothing.
class ParticleRandom : public ::testing::Test {
 protected:
  void SetUp() override { frand_tables_init(); }
};

// The lookup written out in 64-bit arithmetic and masked, as an independent
// reference for the 32-bit wrap.
float reference_lookup(uint32_t slot, uint64_t key) {
  // Casting to uint32_t before widening makes a negative table entry count as its 32-bit pattern.
  // The masked 64-bit product then matches a wrapping 32-bit product, because the low ten bits of
  // a product depend only on the low bits of its operands.
  const uint64_t mul = static_cast<uint32_t>(frand_tables.seed_multiplier[slot]);
  const uint64_t off = static_cast<uint32_t>(frand_tables.seed_offset[slot]);
  return frand_tables.base[(key * mul + off) & 1023];
}

TEST_F(ParticleRandom, BuiltOnceFromTheScrambledGenerator) {
  ASSERT_TRUE(frand_tables.built);
  FrandTables before;
  // A byte snapshot taken before the second init, so the memcmp below shows the already built
  // tables were left exactly as they were.
  std::memcpy(&before, &frand_tables, sizeof(before));
  frand_tables_init();
  EXPECT_EQ(std::memcmp(&before, &frand_tables, sizeof(before)), 0);

  RNG* rng = rng_create_scrambled(5831);
  ASSERT_NE(rng, nullptr);
  // Each slot takes three draws in a fixed order: base float, then offset, then multiplier.
  // Drawing the tables in any other order would shift every value after the first.
  for (int i = 0; i < 1024; i++) {
    ASSERT_EQ(frand_tables.base[i], rng_next_float(rng)) << i;
    ASSERT_EQ(static_cast<uint32_t>(frand_tables.seed_offset[i]), rng_next_uint(rng)) << i;
    ASSERT_EQ(static_cast<uint32_t>(frand_tables.seed_multiplier[i]), rng_next_uint(rng)) << i;
  }
  rng_destroy(rng);
}

TEST_F(ParticleRandom, ValuesPinnedAndInUnitInterval) {
  struct Pin {
    int i;
    float base;
    int32_t offset, multiplier;
  };
  const Pin pins[] = {
      {0, 0.912786186f, 465258957, 1970936723},
      {1, 0.0814951509f, 2065797633, 452748751},
      {2, 0.606844485f, 1606140755, 1925289467},
      {1023, 0.988295734f, 2057254895, 241948099},
  };
  for (const Pin& p : pins) {
    EXPECT_EQ(frand_tables.base[p.i], p.base) << p.i;
    EXPECT_EQ(frand_tables.seed_offset[p.i], p.offset) << p.i;
    EXPECT_EQ(frand_tables.seed_multiplier[p.i], p.multiplier) << p.i;
  }
  // Every base value must lie in [0, 1), not just the four pinned ones.
  for (int i = 0; i < 1024; i++) {
    ASSERT_GE(frand_tables.base[i], 0.0f) << i;
    ASSERT_LT(frand_tables.base[i], 1.0f) << i;
  }
}

TEST_F(ParticleRandom, LookupSlotAndWrap) {
  struct Case {
    int32_t seed;
    uint32_t slot;
    uint32_t key;
  };
  const Case cases[] = {
      {0, 0, 0},
      {5, 5, 125},
      {1024 + 5, 5, 125},        // the seed counts modulo 1024
      {-7, 1017, 10},            // a negative seed stays in the table
      {-1, 1023, 20},
      {3, 3, 0xFFFFFFFFu},       // key * multiplier overflows 32 bits
      {1000, 1000, 0x80000001u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frand_lookup(c.seed, c.key), reference_lookup(c.slot, c.key)) << c.seed << " " << c.key;
  }
  // Seeds 5 and 6 draw from different slots: the seed matters.
  int differing = 0;
  for (uint32_t k = 0; k < 16; k++) {
    differing += frand_lookup(5, k) != frand_lookup(6, k);
  }
  EXPECT_GT(differing, 8);
}

}  // namespace
