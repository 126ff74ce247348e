#include "hostdata/particle_random.h"

#include "support/rng.h"

FrandTables frand_tables = {};

void frand_tables_init(void) {
  if (frand_tables.built) {
    return;
  }
  // A generator on the stack draws the same sequence as an allocated one and
  // cannot fail.
  RNG rng;
  rng_seed_scrambled(&rng, 5831);
  for (int i = 0; i < frand_table_size; i++) {
    frand_tables.base[i] = rng_next_float(&rng);
    frand_tables.seed_offset[i] = static_cast<int32_t>(rng_next_uint(&rng));
    frand_tables.seed_multiplier[i] = static_cast<int32_t>(rng_next_uint(&rng));
  }
  frand_tables.built = 1;
}
