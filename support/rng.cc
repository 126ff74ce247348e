/*
 * Supplies pseudo-random numbers from a 48-bit linear congruential generator that uses the drand48
 * multiplier, addend and low seed word. The generator is offered as heap RNG objects, as a fixed
 * array of per-thread states, and as one-shot helpers seeded on the stack. Each draw steps the
 * state and keeps its top 31 bits, and the float, double, vector, triangle, rounding and shuffle
 * functions are built from that value. Scrambled seeding mixes the seed with the shared
 * permutation table defined here. The Halton and Hammersley functions make low-discrepancy points
 * without the generator.
 */
#include "support/rng.h"

#include <array>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/mem.h"
#include "support/permutation_table.h"

#define PERM_ROWS                                                                            \
  162, 160, 25, 59, 248, 235, 170, 238, 243, 28, 103, 40, 29, 237, 0, 222, 149, 46, 220, 63, 58, \
      130, 53, 77, 108, 186, 54, 208, 246, 12, 121, 50, 209, 89, 244, 8, 139, 99, 137, 47, 184, \
      180, 151, 131, 242, 143, 24, 199, 81, 20, 101, 135, 72, 32, 66, 168, 128, 181, 64, 19, 178, \
      34, 126, 87, 188, 127, 107, 157, 134, 76, 200, 219, 124, 213, 37, 78, 90, 85, 116, 80, 205, \
      179, 122, 187, 195, 203, 182, 226, 228, 236, 253, 152, 11, 150, 211, 158, 92, 161, 100, 241, \
      129, 97, 225, 196, 36, 114, 73, 140, 144, 75, 132, 52, 56, 171, 120, 202, 31, 1, 215, 147, \
      17, 193, 88, 169, 49, 249, 68, 109, 191, 51, 156, 95, 9, 148, 163, 133, 6, 198, 154, 30, 123, \
      70, 21, 48, 39, 43, 27, 113, 60, 91, 214, 111, 98, 172, 79, 194, 192, 14, 177, 35, 167, 223, \
      71, 176, 119, 105, 5, 233, 230, 231, 118, 115, 15, 254, 110, 155, 86, 239, 18, 165, 55, 252, \
      174, 217, 3, 142, 221, 16, 185, 206, 201, 141, 218, 42, 189, 104, 23, 159, 190, 212, 10, 204, \
      210, 232, 67, 61, 112, 183, 2, 125, 153, 216, 13, 96, 138, 4, 44, 62, 146, 229, 175, 83, 7, \
      224, 41, 166, 197, 227, 245, 247, 74, 65, 38, 106, 22, 94, 82, 45, 33, 173, 240, 145, 255, \
      234, 84, 250, 102, 26, 69, 57, 207, 117, 164, 136, 251, 93

// Stored twice so that noise lookups up to index 511 need no wrapping.
extern const uint8_t permutation_table[512] = {PERM_ROWS, PERM_ROWS};

#undef PERM_ROWS

namespace {

constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr uint64_t kAddend = 0xB;
constexpr uint64_t kMask = (uint64_t(1) << 48) - 1;
constexpr uint64_t kLowSeed = 0x330E;
constexpr int kThreadStates = 1024;

// The seed fills the upper 32 of the 48 bits, and the fixed low 16 bits keep even the seed-0 state
// nonzero; seed 1 gives 0x1330E.
constexpr uint64_t plain_seed_state(uint32_t seed) { return (uint64_t(seed) << 16) | kLowSeed; }

inline void step(uint64_t& x) { x = (x * kMultiplier + kAddend) & kMask; }

// Bits 17 to 47 of the new state give a 31-bit value below 2^31.
inline uint32_t next_uint(uint64_t& x) {
  step(x);
  return uint32_t(x >> 17);
}

// Dividing by 2^31 maps the value into [0, 1), though float rounding can turn values near 2^31
// into exactly 1.0f.
inline float next_float(uint64_t& x) { return float(next_uint(x)) * (1.0f / 2147483648.0f); }

// There are three rounds. Each seeds plainly from a value plus the table entry picked by that
// value's low byte, then draws once to get the next round's value. The state after the third
// seeding is kept.
void seed_scrambled(uint64_t& x, uint32_t seed) {
  x = plain_seed_state(seed + permutation_table[seed & 255]);
  const uint32_t v = next_uint(x);
  x = plain_seed_state(v + permutation_table[v & 255]);
  const uint32_t w = next_uint(x);
  x = plain_seed_state(w + permutation_table[w & 255]);
}

// Constant-initialised: in place at load with no constructor that a static-library
// link could leave out.
constinit std::array<uint64_t, kThreadStates> g_thread_states = [] {
  std::array<uint64_t, kThreadStates> states{};
  for (uint64_t& s : states) s = plain_seed_state(0);
  return states;
}();

// Thread numbers outside 0 to 1023 share slot 0.
inline uint64_t& thread_state(int thread) {
  return g_thread_states[(thread >= 0 && thread < kThreadStates) ? thread : 0];
}

RNG* new_rng() { return static_cast<RNG*>(mem_malloc(sizeof(RNG), "RNG")); }

inline void swap_bytes(char* a, char* b, char* scratch, uint32_t size) {
  memcpy(scratch, a, size);
  memcpy(a, b, size);
  memcpy(b, scratch, size);
}

inline bool bit_get(const uint32_t* bits, uint32_t k) { return (bits[k / 32] >> (k % 32)) & 1u; }
inline void bit_set(uint32_t* bits, uint32_t k, bool v) {
  if (v) {
    bits[k / 32] |= 1u << (k % 32);
  } else {
    bits[k / 32] &= ~(1u << (k % 32));
  }
}

// This moves value to the next point of the one-dimensional Halton sequence. c is the distance
// left to 1. If 1/base fits below c, it is simply added. Otherwise the carry is resolved by
// finding the first power of 1/base below c. In base 2 from 0.5, c is just under 0.5, so 0.5 does
// not fit but h = 0.25 does, and value becomes 0.5 + 0.5 + 0.25 - 1 = 0.25.
void halton_increment(double inv_base, double* value) {
  const double c = fabs(1.0 - *value - 1e-10);
  if (inv_base < c) {
    *value += inv_base;
    return;
  }
  double prev = inv_base;
  double h = inv_base * inv_base;
  // h reaches 0 only when c is 0 (an offset at 1 - 1e-10); stop there.
  while (h >= c && h > 0.0) {
    prev = h;
    h *= inv_base;
  }
  *value += prev + h - 1.0;
}

// Base 0 divides by zero and base 1 never finds a power below c: no increment.
void halton_steps(uint32_t base, uint32_t n, double* value) {
  if (base < 2) return;
  const double inv_base = 1.0 / double(base);
  for (uint32_t i = 0; i < n; i++) halton_increment(inv_base, value);
}

// This mirrors the bits of n across the binary point, so 6 (110) gives 0.011 = 0.375.
double radical_inverse_2(uint32_t n) {
  double result = 0.0;
  double weight = 0.5;
  for (; n; n >>= 1, weight *= 0.5) {
    if (n & 1) result += weight;
  }
  return result;
}

}  // namespace

extern "C" {

RNG* rng_create(uint32_t seed) {
  RNG* rng = new_rng();
  if (rng) rng_seed(rng, seed);
  return rng;
}

RNG* rng_create_scrambled(uint32_t seed) {
  RNG* rng = new_rng();
  if (rng) rng_seed_scrambled(rng, seed);
  return rng;
}

RNG* rng_copy(const RNG* rng) {
  RNG* copy = new_rng();
  if (copy) copy->x = rng->x;
  return copy;
}

void rng_destroy(RNG* rng) { mem_free(rng); }

void rng_seed(RNG* rng, uint32_t seed) { rng->x = plain_seed_state(seed); }
void rng_seed_scrambled(RNG* rng, uint32_t seed) { seed_scrambled(rng->x, seed); }

uint32_t rng_next_uint(RNG* rng) { return next_uint(rng->x); }
int32_t rng_next_int(RNG* rng) { return int32_t(next_uint(rng->x)); }
float rng_next_float(RNG* rng) { return next_float(rng->x); }
double rng_next_double(RNG* rng) { return double(next_uint(rng->x)) * (1.0 / 2147483648.0); }

// Each full group of six copies the first six bytes of the state as stored in memory, which on a
// little-endian host are its 48 bits, then steps the state. Leftover bytes come from the current
// state with no further step. An n of 6 or less uses the state once without stepping, and n = 12
// gives two groups and no leftover.
void rng_get_bytes(RNG* rng, uint8_t* out, uint32_t n) {
  uint8_t state[8];
  if (n > 6) {
    for (uint32_t g = 0; g < n / 6; g++) {
      memcpy(state, &rng->x, 8);
      memcpy(out, state, 6);
      out += 6;
      step(rng->x);
    }
    n %= 6;
  }
  memcpy(state, &rng->x, 8);
  memcpy(out, state, n);
}

void rng_skip(RNG* rng, int n) {
  for (int i = 0; i < n; i++) step(rng->x);
}

void rng_unit_vector_2d(RNG* rng, float out[2]) {
  const float a = 6.2831855f * next_float(rng->x);
  out[0] = cosf(a);
  out[1] = sinf(a);
}

// A uniform z in [-1, 1) with a uniform angle gives a uniform point on the sphere. When r2 is not
// positive, as at z = -1, the pole (0, 0, 1) is returned and no angle is drawn.
void rng_unit_vector_3d(RNG* rng, float out[3]) {
  const float z = 2.0f * next_float(rng->x) - 1.0f;
  const float r2 = 1.0f - z * z;
  if (r2 > 0.0f) {
    const float a = 6.2831855f * next_float(rng->x);
    const float r = sqrtf(r2);
    out[0] = r * cosf(a);
    out[1] = r * sinf(a);
    out[2] = z;
  } else {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
  }
}

// The pair (t, r) is drawn in the unit square, and the half where t + r > 1 is reflected onto the
// other half, so a + t(b - a) + r(c - a) is uniform over the triangle.
static void triangle_sample(RNG* rng, const float* a, const float* b, const float* c, float* out, int dims) {
  float t = next_float(rng->x);
  float r = next_float(rng->x);
  if (t + r > 1.0f) {
    t = 1.0f - t;
    r = 1.0f - r;
  }
  for (int k = 0; k < dims; k++) {
    float v = a[k];
    v += (b[k] - a[k]) * t;
    v += (c[k] - a[k]) * r;
    out[k] = v;
  }
}

void rng_triangle_sample_2d(RNG* rng, const float a[2], const float b[2], const float c[2], float out[2]) {
  triangle_sample(rng, a, b, c, out, 2);
}

void rng_triangle_sample_3d(RNG* rng, const float a[3], const float b[3], const float c[3], float out[3]) {
  triangle_sample(rng, a, b, c, out, 3);
}

// This rounds up with a probability equal to the fractional part, so 2.3 gives 3 when the draw is
// below 0.3 and 2 otherwise. The draw comes before the range checks, so every non-NaN call
// advances the state once, and results are clamped to the int range.
int rng_round_probabilistic(RNG* rng, float x) {
  if (std::isnan(x)) return 0;
  const float whole = floorf(x);
  const float frac = x - whole;
  const bool up = frac > next_float(rng->x);
  if (whole >= 2147483648.0f) return INT_MAX;
  if (whole < -2147483648.0f) return INT_MIN;
  const int base = int(whole);
  return (up && base < INT_MAX) ? base + 1 : base;
}

void rng_shuffle_array(RNG* rng, void* data, uint32_t elem_size, uint32_t count) {
  if (count < 2) return;
  char* bytes = static_cast<char*>(data);
  char* scratch = static_cast<char*>(malloc(elem_size));
  if (!scratch) return;
  // From the last index down, each position is swapped with one drawn from all count positions. If
  // the scratch buffer cannot be had, the array is left unchanged.
  for (uint32_t i = count; i-- > 0;) {
    const uint32_t j = next_uint(rng->x) % count;
    if (i != j) swap_bytes(bytes + size_t(i) * elem_size, bytes + size_t(j) * elem_size, scratch, elem_size);
  }
  free(scratch);
}

void rng_shuffle_bitmap(RNG* rng, uint32_t* bits, uint32_t count) {
  if (count < 2) return;
  for (uint32_t i = count; i-- > 0;) {
    const uint32_t j = next_uint(rng->x) % count;
    if (i != j) {
      const bool bi = bit_get(bits, i);
      bit_set(bits, i, bit_get(bits, j));
      bit_set(bits, j, bi);
    }
  }
}

void rng_fill_floats(float* values, int count, uint32_t seed) {
  RNG rng;
  seed_scrambled(rng.x, seed);
  for (int i = 0; i < count; i++) values[i] = next_float(rng.x);
}

float rng_hash_float(uint32_t seed) {
  RNG rng;
  seed_scrambled(rng.x, seed);
  return next_float(rng.x);
}

void rng_array_randomize(void* data, uint32_t elem_size, uint32_t count, uint32_t seed) {
  // Seeding here is plain, so the result matches rng_seed followed by rng_shuffle_array with the
  // same seed.
  RNG rng{plain_seed_state(seed)};
  rng_shuffle_array(&rng, data, elem_size, count);
}

void rng_bitmap_randomize(uint32_t* bits, uint32_t count, uint32_t seed) {
  RNG rng{plain_seed_state(seed)};
  rng_shuffle_bitmap(&rng, bits, count);
}

void rng_thread_seed(int thread, uint32_t seed) { seed_scrambled(thread_state(thread), seed); }
uint32_t rng_thread_next_uint(int thread) { return next_uint(thread_state(thread)); }
float rng_thread_next_float(int thread) { return next_float(thread_state(thread)); }

RNG* rng_threaded_create() {
  RNG* states = static_cast<RNG*>(mem_malloc(sizeof(RNG) * kThreadStates, "random_array"));
  if (!states) return nullptr;
  for (int i = 0; i < kThreadStates; i++) seed_scrambled(states[i].x, uint32_t(clock()));
  return states;
}

void rng_threaded_destroy(RNG* states) { mem_free(states); }

uint32_t rng_threaded_next_uint(RNG* states, int thread) {
  return next_uint(states[(thread >= 0 && thread < kThreadStates) ? thread : 0].x);
}

void halton_1d(uint32_t prime, uint32_t n, double* out) {
  *out = 0.0;
  halton_steps(prime, n, out);
}

// offsets carry each dimension's current point between calls and are advanced n steps in place;
// out receives the new values.
void halton_2d(const uint32_t primes[2], double offsets[2], uint32_t n, double out[2]) {
  for (int k = 0; k < 2; k++) {
    halton_steps(primes[k], n, &offsets[k]);
    out[k] = offsets[k];
  }
}

void halton_3d(const uint32_t primes[3], double offsets[3], uint32_t n, double out[3]) {
  for (int k = 0; k < 3; k++) {
    halton_steps(primes[k], n, &offsets[k]);
    out[k] = offsets[k];
  }
}

void halton_2d_sequence(const uint32_t primes[2], double offsets[2], uint32_t n, double* out) {
  for (uint32_t i = 0; i < n; i++) {
    for (int k = 0; k < 2; k++) {
      halton_steps(primes[k], 1, &offsets[k]);
      out[2 * i + k] = offsets[k];
    }
  }
}

void hammersley_1d(uint32_t n, double* out) { *out = radical_inverse_2(n); }

// The first coordinate puts points at cell centres, so n = 4 gives 0.125, 0.375, 0.625 and 0.875.
// The second coordinate is the base-2 radical inverse of k.
void hammersley_2d_sequence(uint32_t n, double* out) {
  for (uint32_t k = 0; k < n; k++) {
    out[2 * k] = (double(k) + 0.5) / double(n);
    out[2 * k + 1] = radical_inverse_2(k);
  }
}

}  // extern "C"
