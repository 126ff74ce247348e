/*
 * Procedural 3-D noise built on one byte permutation table: improved and classic Perlin gradient
 * noise, lattice noise with Hermite falloff, Voronoi distances to hashed feature points, and
 * hashed cell noise. Each basis has an unsigned and a signed function. Most signed ones are 2t - 1
 * of the unsigned; the Perlin pairs go the other way, with unsigned = 0.5 + 0.5 * signed.
 * basis_unsigned and basis_signed map a basis id to one of these function pointers. Turbulence,
 * fBm and the multifractals then sample the chosen basis over octaves, growing the frequency by 2
 * or by lacunarity and shrinking the amplitude by 0.5 or by lacunarity^-H.
 */
#include "math/noise.h"

#include <cmath>

#include "math/noise_tables.h"
#include "support/permutation_table.h"

namespace {

using NoiseFn = float (*)(float, float, float);

const uint8_t* const T = permutation_table;

// A floor outside the 32-bit range (or NaN) has no integer; every finite float that
// large is a multiple of 256, so 0 is also the low byte a wide conversion would give.
inline int32_t floor_to_int(float f) {
  return (f >= -2147483648.0f && f < 2147483648.0f) ? int32_t(f) : 0;
}

// Quintic 6t^5 - 15t^4 + 10t^3, whose first and second derivatives are zero at t = 0 and t = 1.
// For example, fade(0.5) = 0.125 * 4 = 0.5.
inline float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

inline float lerp(float t, float a, float b) { return a + t * (b - a); }

// Bits 0-3 of h choose which two offsets are summed, and bits 0 and 1 choose their signs. For
// example, h = 5 gives a = x and b = z, and returns -x + z.
inline float grad(int h, float x, float y, float z) {
  const int h4 = h & 15;
  const float a = h4 < 8 ? x : y;
  const float b = h4 < 4 ? y : (h4 == 12 || h4 == 14 ? x : z);
  return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
}

// Cell index (low byte of the floor) and fraction of one coordinate.
inline void cell_split(float v, int* cell, float* frac) {
  // From 2^23 up every float is already an integer, so floorf is skipped and the fraction is 0.
  // For v = -1.25: F = -2, cell = -2 & 255 = 254, fraction 0.75.
  const float F = fabsf(v) < 8388608.0f ? floorf(v) : v;
  *cell = floor_to_int(F) & 255;
  *frac = v - F;
}

}  // namespace

float noise_perlin_improved_signed(float x, float y, float z) {
  int X, Y, Z;
  float fx, fy, fz;
  cell_split(x, &X, &fx);
  cell_split(y, &Y, &fy);
  cell_split(z, &Z, &fz);
  const float u = fade(fx), v = fade(fy), w = fade(fz);
  // T holds bytes and cells are masked to 255, so A, B, AA, AB, BA and BB are at most 510. Every
  // index here, including AA + 1 and BB + 1, is therefore at most 511.
  const int A = T[X] + Y, AA = T[A] + Z, AB = T[A + 1] + Z;
  const int B = T[X + 1] + Y, BA = T[B] + Z, BB = T[B + 1] + Z;
  // Blends the eight corner gradients with the faded fractions. At a lattice point all fractions
  // are 0, so only the zero-offset corner is taken, and its dot product is 0: the result is 0, or
  // 0.5 unsigned.
  return lerp(w,
              lerp(v, lerp(u, grad(T[AA], fx, fy, fz), grad(T[BA], fx - 1.0f, fy, fz)),
                   lerp(u, grad(T[AB], fx, fy - 1.0f, fz), grad(T[BB], fx - 1.0f, fy - 1.0f, fz))),
              lerp(v, lerp(u, grad(T[AA + 1], fx, fy, fz - 1.0f), grad(T[BA + 1], fx - 1.0f, fy, fz - 1.0f)),
                   lerp(u, grad(T[AB + 1], fx, fy - 1.0f, fz - 1.0f),
                        grad(T[BB + 1], fx - 1.0f, fy - 1.0f, fz - 1.0f))));
}

float noise_perlin_improved(float x, float y, float z) { return 0.5f * noise_perlin_improved_signed(x, y, z) + 0.5f; }

// ---------------------------------------------------------------------------------
// Lattice gradient noise.

float noise_lattice(float x, float y, float z) {
  // Each of the eight corners adds its gradient dotted with the offset, weighted per axis by 1 -
  // 3o^2 + 2|o|^3, which is 1 at o = 0 and 0 at |o| = 1. The offset runs over [0,1) for index 0
  // and over [-1,0) for index 1. The sum starts at 0.5, so a lattice point returns 0.5.
  const float fx = floorf(x), fy = floorf(y), fz = floorf(z);
  const int ix = floor_to_int(fx), iy = floor_to_int(fy), iz = floor_to_int(fz);
  float value = 0.5f;
  for (int i = 0; i < 2; i++) {
    const float ox = x - (fx + float(i));
    const float hx = 1.0f - 3.0f * ox * ox + 2.0f * fabsf(ox) * ox * ox;
    const int ci = (ix + i) & 255;
    for (int j = 0; j < 2; j++) {
      const float oy = y - (fy + float(j));
      const float hy = 1.0f - 3.0f * oy * oy + 2.0f * fabsf(oy) * oy * oy;
      const int cj = (iy + j) & 255;
      for (int k = 0; k < 2; k++) {
        const float oz = z - (fz + float(k));
        const float hz = 1.0f - 3.0f * oz * oz + 2.0f * fabsf(oz) * oz * oz;
        const int ck = (iz + k) & 255;
        const float* g = noise_unit_gradients[T[T[T[ci] + cj] + ck]];
        value += hx * hy * hz * (g[0] * ox + g[1] * oy + g[2] * oz);
      }
    }
  }
  if (value < 0.0f) return 0.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

float noise_lattice_signed(float x, float y, float z) { return 2.0f * noise_lattice(x, y, z) - 1.0f; }

float noise_lattice_sized(float size, float x, float y, float z) {
  // A zero size returns 0 before the division. The +1 shift matches the one noise_turbulence and
  // noise_generic apply to the lattice basis.
  if (size == 0.0f) return 0.0f;
  return noise_lattice((x + 1.0f) / size, (y + 1.0f) / size, (z + 1.0f) / size);
}

float noise_lattice_turbulence(float size, float x, float y, float z, int32_t depth) {
  // Octave k samples at size / 2^k with weight 1 / 2^k, and the sum is divided by the weights
  // used. Depth 1 gives (n(s) + 0.5 n(s/2)) / 1.5. A negative depth or a zero size samples nothing
  // and returns 0.
  float sum = 0.0f, weights = 0.0f, weight = 1.0f, s = size;
  for (int32_t k = 0; k <= depth; k++) {
    if (s != 0.0f) {
      sum += weight * noise_lattice_sized(s, x, y, z);
      weights += weight;
    }
    weight *= 0.5f;
    s *= 0.5f;
  }
  return weights != 0.0f ? sum / weights : 0.0f;
}

// ---------------------------------------------------------------------------------
// Classic gradient noise: the permutation table extended to 514 entries (T, T[0],
// T[1]) and the gradients repeated to 514; both are read through their period.

namespace {

inline int perm514(int i) { return T[i & 511]; }
inline const float* grad514(int i) { return noise_unit_gradients[i & 255]; }

// Cubic 3t^2 - 2t^3, flat at 0 and 1. For example, scurve(0.25) = 0.0625 * 2.5 = 0.15625.
inline float scurve(float t) { return t * t * (3.0f - 2.0f * t); }

inline float grad_dot(int i, float rx, float ry, float rz) {
  const float* g = grad514(i);
  return rx * g[0] + ry * g[1] + rz * g[2];
}

}  // namespace

float noise_perlin_classic_signed(float x, float y, float z) {
  const float tx = x + 10000.0f, ty = y + 10000.0f, tz = z + 10000.0f;
  const float fx = floorf(tx), fy = floorf(ty), fz = floorf(tz);
  const int bx0 = floor_to_int(fx) & 255, bx1 = (bx0 + 1) & 255;
  const int by0 = floor_to_int(fy) & 255, by1 = (by0 + 1) & 255;
  const int bz0 = floor_to_int(fz) & 255, bz1 = (bz0 + 1) & 255;
  const float rx0 = tx - fx, rx1 = rx0 - 1.0f;
  const float ry0 = ty - fy, ry1 = ry0 - 1.0f;
  const float rz0 = tz - fz, rz1 = rz0 - 1.0f;

  // i, j and the by terms are each at most 255, so these indices stay at most 510. The corner
  // hashes b + bz then go through grad514, which folds them onto 256 rows.
  const int i = perm514(bx0), j = perm514(bx1);
  const int b00 = perm514(i + by0), b10 = perm514(j + by0);
  const int b01 = perm514(i + by1), b11 = perm514(j + by1);
  const float sx = scurve(rx0), sy = scurve(ry0), sz = scurve(rz0);

  float a = lerp(sx, grad_dot(b00 + bz0, rx0, ry0, rz0), grad_dot(b10 + bz0, rx1, ry0, rz0));
  float b = lerp(sx, grad_dot(b01 + bz0, rx0, ry1, rz0), grad_dot(b11 + bz0, rx1, ry1, rz0));
  const float c = lerp(sy, a, b);
  a = lerp(sx, grad_dot(b00 + bz1, rx0, ry0, rz1), grad_dot(b10 + bz1, rx1, ry0, rz1));
  b = lerp(sx, grad_dot(b01 + bz1, rx0, ry1, rz1), grad_dot(b11 + bz1, rx1, ry1, rz1));
  const float d = lerp(sy, a, b);
  // The two z slices are blended with sz and scaled by 1.5. At a lattice point every r0 is 0, so
  // the result is 0.
  return 1.5f * lerp(sz, c, d);
}

float noise_perlin_classic(float x, float y, float z) { return 0.5f + 0.5f * noise_perlin_classic_signed(x, y, z); }

float noise_perlin_classic_sized_signed(float size, float x, float y, float z) {
  return noise_perlin_classic_signed(x / size, y / size, z / size);
}

// ---------------------------------------------------------------------------------
// Voronoi family.

namespace {

// e is read only by the general Minkowski case. For (1, -2, 2): default 3, squared 9, Manhattan 5,
// Chebychev 2, half-power (1 + 2 sqrt 2)^2 = about 14.66, fourth-power 33^(1/4) = about 2.40.
inline float voronoi_distance(float dx, float dy, float dz, float e, int32_t metric) {
  switch (metric) {
    case NOISE_METRIC_DISTANCE_SQUARED:
      return dx * dx + dy * dy + dz * dz;
    case NOISE_METRIC_MANHATTAN:
      return fabsf(dx) + fabsf(dy) + fabsf(dz);
    case NOISE_METRIC_CHEBYCHEV: {
      const float ax = fabsf(dx), ay = fabsf(dy), az = fabsf(dz);
      const float m = ax > ay ? ax : ay;
      return m > az ? m : az;
    }
    case NOISE_METRIC_MINKOVSKY_HALF: {
      const float d = sqrtf(fabsf(dx)) + sqrtf(fabsf(dy)) + sqrtf(fabsf(dz));
      return d * d;
    }
    case NOISE_METRIC_MINKOVSKY_FOUR: {
      const float x2 = dx * dx, y2 = dy * dy, z2 = dz * dz;
      return sqrtf(sqrtf(x2 * x2 + y2 * y2 + z2 * z2));
    }
    case NOISE_METRIC_MINKOVSKY:
      return powf(powf(fabsf(dx), e) + powf(fabsf(dy), e) + powf(fabsf(dz), e), 1.0f / e);
    default:
      return sqrtf(dx * dx + dy * dy + dz * dz);
  }
}

// Unsigned like the improved noise's hash: cells next to +-2^31 wrap instead of
// overflowing, and only the low byte counts anyway.
inline int cell_hash(uint32_t i, uint32_t j, uint32_t k) { return T[(i + T[(j + T[k & 255u]) & 255u]) & 255u]; }

}  // namespace

void noise_voronoi(float x, float y, float z, float da[4], float pa[12], float exponent, int32_t metric) {
  const int xi = floor_to_int(floorf(x)), yi = floor_to_int(floorf(y)), zi = floor_to_int(floorf(z));
  da[0] = da[1] = da[2] = da[3] = 1e10f;
  for (int i = 0; i < 12; i++) pa[i] = 0.0f;
  // Neighbour cells in 64 bits: the cell beside -2^31 or 2^31 - 1 has no int.
  for (int64_t xx = int64_t(xi) - 1; xx <= int64_t(xi) + 1; xx++) {
    for (int64_t yy = int64_t(yi) - 1; yy <= int64_t(yi) + 1; yy++) {
      for (int64_t zz = int64_t(zi) - 1; zz <= int64_t(zi) + 1; zz++) {
        // Each of the 27 surrounding cells holds one feature point: the table offset at the cell's
        // hash, added to the cell corner. The same cell gives the same point on every call.
        const float* fp = noise_feature_points[cell_hash(uint32_t(xx), uint32_t(yy), uint32_t(zz))];
        const float px = fp[0] + float(xx), py = fp[1] + float(yy), pz = fp[2] + float(zz);
        const float d = voronoi_distance(x - px, y - py, z - pz, exponent, metric);
        // Insert into the sorted four.
        int slot = 4;
        while (slot > 0 && d < da[slot - 1]) slot--;
        // slot ends at the first entry larger than d, so a tie goes after the equal entry, and
        // slot 4 drops d. With da = {1, 2, 3, 4} and d = 2.5, slot is 2; entries 2 and 3 move
        // down, giving {1, 2, 2.5, 3}.
        if (slot == 4) continue;
        for (int s = 3; s > slot; s--) {
          da[s] = da[s - 1];
          pa[3 * s] = pa[3 * s - 3];
          pa[3 * s + 1] = pa[3 * s - 2];
          pa[3 * s + 2] = pa[3 * s - 1];
        }
        da[slot] = d;
        pa[3 * slot] = px;
        pa[3 * slot + 1] = py;
        pa[3 * slot + 2] = pz;
      }
    }
  }
}

namespace {

inline void voronoi_euclidean(float x, float y, float z, float da[4]) {
  float pa[12];
  noise_voronoi(x, y, z, da, pa, 1.0f, 0);
}

}  // namespace

float noise_voronoi_f1(float x, float y, float z) {
  float da[4];
  voronoi_euclidean(x, y, z, da);
  return da[0];
}
float noise_voronoi_f2(float x, float y, float z) {
  float da[4];
  voronoi_euclidean(x, y, z, da);
  return da[1];
}
float noise_voronoi_f3(float x, float y, float z) {
  float da[4];
  voronoi_euclidean(x, y, z, da);
  return da[2];
}
float noise_voronoi_f4(float x, float y, float z) {
  float da[4];
  voronoi_euclidean(x, y, z, da);
  return da[3];
}
float noise_voronoi_f2f1(float x, float y, float z) {
  float da[4];
  voronoi_euclidean(x, y, z, da);
  return da[1] - da[0];
}
float noise_voronoi_crackle(float x, float y, float z) {
  // The distances are sorted, so F2 - F1 is at least 0 and the result lies in [0, 1]. A gap of
  // 0.05 gives 0.5.
  const float t = 10.0f * noise_voronoi_f2f1(x, y, z);
  return t > 1.0f ? 1.0f : t;
}
float noise_voronoi_f1_signed(float x, float y, float z) { return 2.0f * noise_voronoi_f1(x, y, z) - 1.0f; }
float noise_voronoi_f2_signed(float x, float y, float z) { return 2.0f * noise_voronoi_f2(x, y, z) - 1.0f; }
float noise_voronoi_f3_signed(float x, float y, float z) { return 2.0f * noise_voronoi_f3(x, y, z) - 1.0f; }
float noise_voronoi_f4_signed(float x, float y, float z) { return 2.0f * noise_voronoi_f4(x, y, z) - 1.0f; }
float noise_voronoi_f2f1_signed(float x, float y, float z) { return 2.0f * noise_voronoi_f2f1(x, y, z) - 1.0f; }
float noise_voronoi_crackle_signed(float x, float y, float z) {
  return 2.0f * noise_voronoi_crackle(x, y, z) - 1.0f;
}

// ---------------------------------------------------------------------------------
// Cell noise.

namespace {

// The nudge moves values just below an integer into the next cell, and the scaling shifts
// boundaries more as c grows. 0.9999995 lands in cell 1, and 99999.5 becomes about 100000.5, which
// is cell 100000.
inline int32_t cell_coord(float c) { return floor_to_int(floorf((c + 0.000001f) * 1.00001f)); }

}  // namespace

float noise_cell(float x, float y, float z) {
  // Unsigned throughout: the hash wraps by design.
  const uint32_t X = uint32_t(cell_coord(x)), Y = uint32_t(cell_coord(y)), Z = uint32_t(cell_coord(z));
  // The cell coordinates are mixed by multiplication, an xor-shift and a cubic polynomial, all
  // wrapping mod 2^32. Scaling by 2^-32 puts the result in [0, 1], the same value for every point
  // in a cell.
  uint32_t n = X + Y * 1301u + Z * 314159u;
  n ^= n << 13;
  const uint32_t r = n * (n * n * 15731u + 789221u) + 1376312589u;
  return float(r) * 2.3283064365386963e-10f;  // 2^-32
}

float noise_cell_signed(float x, float y, float z) { return 2.0f * noise_cell(x, y, z) - 1.0f; }

void noise_cell_vector(float x, float y, float z, float out[3]) {
  const float* fp =
      noise_feature_points[cell_hash(uint32_t(cell_coord(x)), uint32_t(cell_coord(y)), uint32_t(cell_coord(z)))];
  out[0] = fp[0];
  out[1] = fp[1];
  out[2] = fp[2];
}

// ---------------------------------------------------------------------------------
// Basis selection, turbulence and multifractals.

namespace {

// Any id not listed, including the lattice id, maps to noise_lattice. basis_signed follows the
// same list and default.
NoiseFn basis_unsigned(uint32_t basis) {
  switch (basis) {
    case NOISE_BASIS_PERLIN_CLASSIC: return noise_perlin_classic;
    case NOISE_BASIS_PERLIN_IMPROVED: return noise_perlin_improved;
    case NOISE_BASIS_VORONOI_F1: return noise_voronoi_f1;
    case NOISE_BASIS_VORONOI_F2: return noise_voronoi_f2;
    case NOISE_BASIS_VORONOI_F3: return noise_voronoi_f3;
    case NOISE_BASIS_VORONOI_F4: return noise_voronoi_f4;
    case NOISE_BASIS_VORONOI_F2F1: return noise_voronoi_f2f1;
    case NOISE_BASIS_VORONOI_CRACKLE: return noise_voronoi_crackle;
    case NOISE_BASIS_CELL: return noise_cell;
    default: return noise_lattice;
  }
}

NoiseFn basis_signed(uint32_t basis) {
  switch (basis) {
    case NOISE_BASIS_PERLIN_CLASSIC: return noise_perlin_classic_signed;
    case NOISE_BASIS_PERLIN_IMPROVED: return noise_perlin_improved_signed;
    case NOISE_BASIS_VORONOI_F1: return noise_voronoi_f1_signed;
    case NOISE_BASIS_VORONOI_F2: return noise_voronoi_f2_signed;
    case NOISE_BASIS_VORONOI_F3: return noise_voronoi_f3_signed;
    case NOISE_BASIS_VORONOI_F4: return noise_voronoi_f4_signed;
    case NOISE_BASIS_VORONOI_F2F1: return noise_voronoi_f2f1_signed;
    case NOISE_BASIS_VORONOI_CRACKLE: return noise_voronoi_crackle_signed;
    case NOISE_BASIS_CELL: return noise_cell_signed;
    default: return noise_lattice_signed;
  }
}

// Compares function pointers, so every unknown id also counts as lattice and receives the +1
// coordinate shift.
bool basis_is_lattice(uint32_t basis) { return basis_unsigned(basis) == noise_lattice; }

// The octave loop, instantiated per basis so the roughen path calls the improved
// noise directly.
template <float (*Basis)(float, float, float)>
float turbulence_sum(int32_t octaves, bool hard, float x, float y, float z) {
  // Takes octaves + 1 samples at frequencies 1, 2, 4, ... with amplitudes 1, 1/2, 1/4, ..., and
  // hard folds each t to |2t - 1|. With octaves = 2 and every t = 1, the sum is 1.75.
  float sum = 0.0f, amp = 1.0f, freq = 1.0f;
  for (int32_t i = 0; i <= octaves; i++) {
    float t = Basis(x * freq, y * freq, z * freq);
    if (hard) t = fabsf(2.0f * t - 1.0f);
    sum += t * amp;
    amp *= 0.5f;
    freq *= 2.0f;
  }
  return sum;
}

float turbulence_sum_any(NoiseFn basis, int32_t octaves, bool hard, float x, float y, float z) {
  float sum = 0.0f, amp = 1.0f, freq = 1.0f;
  for (int32_t i = 0; i <= octaves; i++) {
    float t = basis(x * freq, y * freq, z * freq);
    if (hard) t = fabsf(2.0f * t - 1.0f);
    sum += t * amp;
    amp *= 0.5f;
    freq *= 2.0f;
  }
  return sum;
}

// Integer part and remainder of a fractional octave count.
inline void octave_split(float octaves, int32_t* whole, float* rest) {
  // 3.4 gives whole 3 and rest about 0.4. -0.5 gives whole -1 and rest 0.5, so the octave loops
  // below skip but the partial octave still runs.
  const float f = floorf(octaves);
  *whole = floor_to_int(f);
  *rest = octaves - f;
}

}  // namespace

float noise_turbulence(int32_t octaves, uint8_t hard, uint32_t basis, float size, float x, float y, float z) {
  if (octaves < 0) return 0.0f;
  // 2^(octaves+1) must stay a 32-bit integer.
  if (octaves > 29) octaves = 29;
  if (basis_is_lattice(basis)) {
    x += 1.0f;
    y += 1.0f;
    z += 1.0f;
  }
  // A zero size leaves the coordinates unscaled, whereas noise_lattice_sized returns 0.
  if (size != 0.0f) {
    const float r = 1.0f / size;
    x *= r;
    y *= r;
    z *= r;
  }
  float sum;
  if (basis == NOISE_BASIS_PERLIN_IMPROVED) {
    sum = turbulence_sum<noise_perlin_improved>(octaves, hard != 0, x, y, z);
  } else {
    sum = turbulence_sum_any(basis_unsigned(basis), octaves, hard != 0, x, y, z);
  }
  // The sum of amplitudes is (2^(octaves+1) - 1) / 2^octaves, so dividing by it keeps the range of
  // a single sample. octaves = 2 gives a factor of 4/7, and a full sum of 1.75 maps to 1.
  return sum * float(int32_t(1) << octaves) / float((int32_t(1) << (octaves + 1)) - 1);
}

float noise_generic(float size, float x, float y, float z, uint8_t hard, uint32_t basis) {
  if (basis_is_lattice(basis)) {
    x += 1.0f;
    y += 1.0f;
    z += 1.0f;
  }
  if (size != 0.0f) {
    const float r = 1.0f / size;
    x *= r;
    y *= r;
    z *= r;
  }
  // One sample with the same shift, scaling and hard fold as noise_turbulence, so it equals
  // noise_turbulence with octaves 0.
  const float t = basis_unsigned(basis)(x, y, z);
  return hard ? fabsf(2.0f * t - 1.0f) : t;
}

float noise_fbm(float x, float y, float z, float H, float lacunarity, float octaves, uint32_t basis) {
  const NoiseFn n = basis_signed(basis);
  // Octave i adds the signed basis times w^i, where w = lacunarity^-H, at coordinates scaled by
  // lacunarity^i; the fractional rest adds one more, partial octave. With H = 1, lacunarity 2 and
  // octaves 2.5, the weights are 1, 0.5 and 0.5 * 0.25.
  const float w = powf(lacunarity, -H);
  int32_t whole;
  float rest;
  octave_split(octaves, &whole, &rest);
  float value = 0.0f, pwr = 1.0f;
  for (int32_t i = 0; i < whole; i++) {
    value += n(x, y, z) * pwr;
    pwr *= w;
    x *= lacunarity;
    y *= lacunarity;
    z *= lacunarity;
  }
  if (rest != 0.0f) value += rest * n(x, y, z) * pwr;
  return value;
}

float noise_multifractal(float x, float y, float z, float H, float lacunarity, float octaves, uint32_t basis) {
  const NoiseFn n = basis_signed(basis);
  const float w = powf(lacunarity, -H);
  int32_t whole;
  float rest;
  octave_split(octaves, &whole, &rest);
  // Multiplies factors n * pwr + 1 instead of summing, so zero whole octaves with no rest returns
  // 1.
  float value = 1.0f, pwr = 1.0f;
  for (int32_t i = 0; i < whole; i++) {
    value *= n(x, y, z) * pwr + 1.0f;
    pwr *= w;
    x *= lacunarity;
    y *= lacunarity;
    z *= lacunarity;
  }
  if (rest != 0.0f) value *= rest * n(x, y, z) * pwr + 1.0f;
  return value;
}

float noise_hetero_terrain(float x, float y, float z, float H, float lacunarity, float octaves, float offset,
                           uint32_t basis) {
  const NoiseFn n = basis_signed(basis);
  const float w = powf(lacunarity, -H);
  int32_t whole;
  float rest;
  octave_split(octaves, &whole, &rest);
  // The first octave enters unweighted as offset plus noise. Each later octave is multiplied by
  // pwr and by the running value. With whole <= 1, only the first octave and any rest contribute.
  float value = offset + n(x, y, z);
  x *= lacunarity;
  y *= lacunarity;
  z *= lacunarity;
  float pwr = w;
  for (int32_t i = 1; i < whole; i++) {
    value += (n(x, y, z) + offset) * pwr * value;
    pwr *= w;
    x *= lacunarity;
    y *= lacunarity;
    z *= lacunarity;
  }
  if (rest != 0.0f) value += rest * (n(x, y, z) + offset) * pwr * value;
  return value;
}

float noise_hybrid_multifractal(float x, float y, float z, float H, float lacunarity, float octaves, float offset,
                                float gain, uint32_t basis) {
  const NoiseFn n = basis_signed(basis);
  const float w = powf(lacunarity, -H);
  int32_t whole;
  float rest;
  octave_split(octaves, &whole, &rest);
  float result = n(x, y, z) + offset;
  // Each octave is added times weight, capped at 1, and weight is then multiplied by gain times
  // that octave's signal. Once weight reaches 0.001 or below the loop ends, and the rest is added
  // unweighted at the frequency reached.
  float weight = gain * result;
  x *= lacunarity;
  y *= lacunarity;
  z *= lacunarity;
  float pwr = w;
  int32_t i = 1;
  for (; weight > 0.001f && i < whole; i++) {
    if (weight > 1.0f) weight = 1.0f;
    const float signal = (n(x, y, z) + offset) * pwr;
    pwr *= w;
    result += weight * signal;
    weight *= gain * signal;
    x *= lacunarity;
    y *= lacunarity;
    z *= lacunarity;
  }
  if (rest != 0.0f) result += rest * ((n(x, y, z) + offset) * pwr);
  return result;
}

float noise_ridged_multifractal(float x, float y, float z, float H, float lacunarity, float octaves, float offset,
                                float gain, uint32_t basis) {
  const NoiseFn n = basis_signed(basis);
  const float w = powf(lacunarity, -H);
  int32_t whole;
  float rest;
  octave_split(octaves, &whole, &rest);
  // The signal is (offset - |n|)^2, so with offset 1 and n = 0 it is 1. Later octaves are scaled
  // by the previous signal times gain, clamped to [0, 1]. Only the whole part of octaves is used;
  // rest has no effect.
  float signal = offset - fabsf(n(x, y, z));
  signal *= signal;
  float result = signal;
  float pwr = w;
  for (int32_t i = 1; i < whole; i++) {
    x *= lacunarity;
    y *= lacunarity;
    z *= lacunarity;
    float weight = signal * gain;
    if (weight > 1.0f) weight = 1.0f;
    if (weight < 0.0f) weight = 0.0f;
    signal = offset - fabsf(n(x, y, z));
    signal *= signal;
    signal *= weight;
    result += signal * pwr;
    pwr *= w;
  }
  return result;
}

float noise_variable_lacunarity(float x, float y, float z, float distortion, uint32_t basis1, uint32_t basis2) {
  const NoiseFn a = basis_signed(basis1);
  const NoiseFn b = basis_signed(basis2);
  // basis1, sampled at three offset points, gives a displacement that is scaled by distortion and
  // added before basis2 is sampled. Distortion 0 samples basis2 at (x, y, z) unchanged.
  const float dx = a(x + 13.5f, y + 13.5f, z + 13.5f);
  const float dy = a(x, y, z);
  const float dz = a(x - 13.5f, y - 13.5f, z - 13.5f);
  return b(x + distortion * dx, y + distortion * dy, z + distortion * dz);
}
