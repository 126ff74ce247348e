// The particle random tables: 1024 base values with per-seed offset and
// multiplier, drawn once from a generator seeded 5831. The brush, drawing and
// render-hook modules must agree on every value, so the tables and the one
// lookup rule below are shared by all three.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int frand_table_size = 1024;

// Module-wide, zero at load; filled by frand_tables_init and read-only after.
struct FrandTables {
  float base[frand_table_size];         // in [0, 1)
  int32_t seed_offset[frand_table_size];
  int32_t seed_multiplier[frand_table_size];
  uint8_t built;
};
extern FrandTables frand_tables;

// Builds the tables on the first call; later calls return at once. Host thread
// only, before any parallel range reads them (no lock).
void frand_tables_init(void);

// The random value of a particle system with `seed` for integer key `key` (a
// particle index plus a fixed offset). The seed's slot is seed & 1023, which is
// the seed modulo 1024 for a non-negative seed and stays in the table for a
// negative one; the arithmetic wraps in 32 bits. The tables must be built.
inline float frand_lookup(int32_t seed, uint32_t key) {
  const uint32_t slot = static_cast<uint32_t>(seed) & (frand_table_size - 1);
  const uint32_t mul = static_cast<uint32_t>(frand_tables.seed_multiplier[slot]);
  const uint32_t off = static_cast<uint32_t>(frand_tables.seed_offset[slot]);
  return frand_tables.base[(key * mul + off) & (frand_table_size - 1)];
}

}  // extern "C"
