// Weights of keys along a hair, and the falloff of the host's brush curve
// presets, shared by the brush tools and exported by the render hook.
#pragma once

#include <cstdint>

extern "C" {

// Row n, column i: (i / n)^2 to the nearest 0.0001 for 1 <= n and i <= n, else 0.
// Row key_count - 1 weights the keys of a hair: the root gets 0, the tip 1.
extern const float key_weight_table[50][50];

// Weight of key `key_index` on a hair of `key_count` keys, the one rule every
// kernel uses: the table's row for hairs of up to 50 keys, the same rounded
// (k / (n - 1))^2 computed for longer ones; 0 for a hair of 0 or 1 keys and for a
// key index outside the hair.
float key_weight(int32_t key_count, int32_t key_index);

// Not on any export's path. 1.0 for rows above 31; 0 for a negative row or
// a column outside 0..49; else the table entry.
float key_weight_lookup(int32_t row, int32_t column);

// pow(1 - distance / radius, exponent) as the tools use it: the base in single
// precision, clamped to [0, 1] (NaN counts as 0) so a key beyond the radius gets
// no weight instead of a NaN, the power in double precision, the result in single.
float brush_falloff_pow(float distance, float radius, float exponent);

// The falloff of the caller's host brush at `distance` within `radius`:
// `*curve` is its curve_mapping (read only for preset 0), `*preset` its preset
// number. Unknown presets give 1, and so do a null `preset` (no brush record) and
// preset 0 with a null `curve` or `*curve`.
float brush_falloff_curve_value(void* const* curve, const int32_t* preset, float distance, float radius);

}  // extern "C"
