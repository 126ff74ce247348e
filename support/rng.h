// 48-bit linear congruential generator (the POSIX drand48 step) with the host's
// scrambled seeding, so a seed yields the host's sequence bit for bit.
#pragma once

#include <cstdint>

extern "C" {

// 48-bit state in the low bits of one word.
struct RNG {
  uint64_t x;
};

// New generators ("RNG"); null when the allocation fails.
RNG* rng_create(uint32_t seed);
RNG* rng_create_scrambled(uint32_t seed);
RNG* rng_copy(const RNG* rng);
void rng_destroy(RNG* rng);

void rng_seed(RNG* rng, uint32_t seed);
// Seeds through the permutation table three times over.
void rng_seed_scrambled(RNG* rng, uint32_t seed);

// One step; the top 31 of the 48 state bits.
uint32_t rng_next_uint(RNG* rng);
int32_t rng_next_int(RNG* rng);
// One step, scaled by 2^-31 after rounding to float: 1.0 is a possible result.
float rng_next_float(RNG* rng);
double rng_next_double(RNG* rng);
void rng_get_bytes(RNG* rng, uint8_t* out, uint32_t n);
void rng_skip(RNG* rng, int n);

void rng_unit_vector_2d(RNG* rng, float out[2]);
void rng_unit_vector_3d(RNG* rng, float out[3]);
void rng_triangle_sample_2d(RNG* rng, const float a[2], const float b[2], const float c[2], float out[2]);
void rng_triangle_sample_3d(RNG* rng, const float a[3], const float b[3], const float c[3], float out[3]);
// floor(x), plus 1 when the fractional part exceeds the next float. NaN gives 0
// (no draw); values beyond the int range saturate.
int rng_round_probabilistic(RNG* rng, float x);

void rng_shuffle_array(RNG* rng, void* data, uint32_t elem_size, uint32_t count);
void rng_shuffle_bitmap(RNG* rng, uint32_t* bits, uint32_t count);
void rng_fill_floats(float* values, int count, uint32_t seed);
float rng_hash_float(uint32_t seed);
void rng_array_randomize(void* data, uint32_t elem_size, uint32_t count, uint32_t seed);
void rng_bitmap_randomize(uint32_t* bits, uint32_t count, uint32_t seed);

// Module-wide per-thread states, set to the seed-0 state at load. An index outside
// 0..1023 (negative included) uses state 0.
void rng_thread_seed(int thread, uint32_t seed);
uint32_t rng_thread_next_uint(int thread);
float rng_thread_next_float(int thread);

// 1024 states ("random_array") seeded from the processor clock.
RNG* rng_threaded_create();
void rng_threaded_destroy(RNG* states);
uint32_t rng_threaded_next_uint(RNG* states, int thread);

// Low-discrepancy sequences. A base below 2 makes no increment.
void halton_1d(uint32_t prime, uint32_t n, double* out);
void halton_2d(const uint32_t primes[2], double offsets[2], uint32_t n, double out[2]);
void halton_3d(const uint32_t primes[3], double offsets[3], uint32_t n, double out[3]);
void halton_2d_sequence(const uint32_t primes[2], double offsets[2], uint32_t n, double* out);
void hammersley_1d(uint32_t n, double* out);
void hammersley_2d_sequence(uint32_t n, double* out);

}  // extern "C"
