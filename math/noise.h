// Procedural noise over the shared permutation table. The improved Perlin noise and
// its turbulence are the roughen tool's hot path and match the host bit for bit;
// the other bases and the multifractals are spare, with the same conventions.
// Coordinates whose floor does not fit a 32-bit integer (huge, infinite, NaN) use
// cell 0 instead of an undefined conversion.
#pragma once

#include <cstdint>

// Basis numbers of noise_turbulence and noise_generic; any other value is lattice.
enum : uint32_t {
  NOISE_BASIS_LATTICE = 0,
  NOISE_BASIS_PERLIN_CLASSIC = 1,
  NOISE_BASIS_PERLIN_IMPROVED = 2,
  NOISE_BASIS_VORONOI_F1 = 3,
  NOISE_BASIS_VORONOI_F2 = 4,
  NOISE_BASIS_VORONOI_F3 = 5,
  NOISE_BASIS_VORONOI_F4 = 6,
  NOISE_BASIS_VORONOI_F2F1 = 7,
  NOISE_BASIS_VORONOI_CRACKLE = 8,
  NOISE_BASIS_CELL = 14,
};

// Voronoi distance metrics; any other value is Euclidean.
enum : int32_t {
  NOISE_METRIC_DISTANCE_SQUARED = 1,
  NOISE_METRIC_MANHATTAN = 2,
  NOISE_METRIC_CHEBYCHEV = 3,
  NOISE_METRIC_MINKOVSKY_HALF = 4,
  NOISE_METRIC_MINKOVSKY_FOUR = 5,
  NOISE_METRIC_MINKOVSKY = 6,
};

// Improved Perlin noise: signed value, and 0.5 + 0.5 * signed in [0, 1].
float noise_perlin_improved_signed(float x, float y, float z);
float noise_perlin_improved(float x, float y, float z);

// Sum of octaves + 1 octaves of the unsigned basis at doubling frequency and halving
// amplitude, scaled by 2^octaves / (2^(octaves+1) - 1). Coordinates are divided by
// size unless it is 0. Negative octaves give 0; above 29 count as 29.
float noise_turbulence(int32_t octaves, uint8_t hard, uint32_t basis, float size, float x, float y, float z);
// One octave of the same.
float noise_generic(float size, float x, float y, float z, uint8_t hard, uint32_t basis);

float noise_lattice(float x, float y, float z);
float noise_lattice_signed(float x, float y, float z);
// noise_lattice at ((x + 1) / size, ...); 0 when size is 0.
float noise_lattice_sized(float size, float x, float y, float z);
float noise_lattice_turbulence(float size, float x, float y, float z, int32_t depth);

float noise_perlin_classic(float x, float y, float z);
float noise_perlin_classic_signed(float x, float y, float z);
float noise_perlin_classic_sized_signed(float size, float x, float y, float z);

// Four nearest feature points of the 27 cells around floor(p): distances ascending
// and their positions (12 floats).
void noise_voronoi(float x, float y, float z, float distances[4], float points[12], float exponent, int32_t metric);
float noise_voronoi_f1(float x, float y, float z);
float noise_voronoi_f2(float x, float y, float z);
float noise_voronoi_f3(float x, float y, float z);
float noise_voronoi_f4(float x, float y, float z);
float noise_voronoi_f2f1(float x, float y, float z);
float noise_voronoi_crackle(float x, float y, float z);
float noise_voronoi_f1_signed(float x, float y, float z);
float noise_voronoi_f2_signed(float x, float y, float z);
float noise_voronoi_f3_signed(float x, float y, float z);
float noise_voronoi_f4_signed(float x, float y, float z);
float noise_voronoi_f2f1_signed(float x, float y, float z);
float noise_voronoi_crackle_signed(float x, float y, float z);

// Integer hash of the cell, in [0, 1].
float noise_cell(float x, float y, float z);
float noise_cell_signed(float x, float y, float z);
void noise_cell_vector(float x, float y, float z, float out[3]);

// Multifractals over a signed basis.
float noise_fbm(float x, float y, float z, float H, float lacunarity, float octaves, uint32_t basis);
float noise_multifractal(float x, float y, float z, float H, float lacunarity, float octaves, uint32_t basis);
float noise_hetero_terrain(float x, float y, float z, float H, float lacunarity, float octaves, float offset,
                           uint32_t basis);
float noise_hybrid_multifractal(float x, float y, float z, float H, float lacunarity, float octaves, float offset,
                                float gain, uint32_t basis);
float noise_ridged_multifractal(float x, float y, float z, float H, float lacunarity, float octaves, float offset,
                                float gain, uint32_t basis);
float noise_variable_lacunarity(float x, float y, float z, float distortion, uint32_t basis1, uint32_t basis2);
