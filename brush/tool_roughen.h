// Roughen brush: noise or random displacement of the keys of the hairs under
// the brush, optionally always from the shape the hairs had at the stroke's
// first sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

// The tool's per-stroke state: one per module, no lock, one stroke at a time.
// The parameters are written from the handle at every roughen step and read by
// the kernel. The snapshot holds the key positions of every edit point at the
// first sample of a stroke with noise_flag bits 3 and 4 (hidden points: key_count
// 0 and no positions; system heap); roughen_snapshot_release, the tool's
// stroke_end, frees it.
struct RoughenParams {
  float head_strength;
  float middle_strength;
  float endpoint_strength;
  int32_t noise_bits[6];  // bits 0..5 of noise_flag, each 0 or 1
  int32_t rough_seed;
};
struct RoughenSnapshotPoint {
  int32_t key_count;
  float (*positions)[3];
};
struct RoughenSnapshot {
  int32_t point_count;
  RoughenSnapshotPoint* points;
};
extern RoughenParams brush_roughen_params;
extern RoughenSnapshot* brush_roughen_snapshot;

extern "C" {

// Per-point kernel (brush_range_hit_points), reading brush_roughen_params and,
// with noise_flag bits 3 and 4, brush_roughen_snapshot. Needs the edit cache's
// particle system. Sets EditPoint::flag_recalc on the point.
void brush_roughen_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index, float distance);

// Adds turbulence along the three axes (the first three floats of axes[0..2],
// the columns of a 4x4 matrix) to the edit key's position: the noise is sampled
// at source * scale, at the three rotations of its coordinates, mapped from
// [0, 1] to [-amplitude, amplitude].
void roughen_noise_displace(const float source[3], const float (*axes)[4], void* edit_key, float scale,
                            float amplitude, float size);

// An integer seed from the digits of x: the units digit and the first seven
// decimals of (trunc(x) mod 10) + frac(x) as an eight-digit number, negated when
// x <= 0; 0 for a value that is not finite.
int32_t seed_from_float_digits(double x);

// Test-only: forgets the legacy variant's reference length (otherwise kept for
// the process), so each test meets it unset.
void brush_roughen_reference_length_clear(void);

// Every block of the roughen snapshot comes from here: std::calloc, which tests
// may replace to make the snapshot run out of memory part-way.
extern void* (*roughen_snapshot_calloc)(size_t count, size_t size);

// Frees the snapshot (each point's positions, then the block) and sets it to
// none. Also the tool table's stroke_end of roughen, run at every handle's release.
void roughen_snapshot_release(void);

}  // extern "C"

// Replaces the snapshot by the current key positions (hair space, as the co
// pointers give them) of every edit point; hidden points get no positions.
// False, with no snapshot left, when a block could not be allocated.
bool brush_roughen_snapshot_take(void* edit);

// The roughen step of the stroke driver: parameters from the handle, the
// snapshot at the first sample when noise_flag has bits 3 and 4 (a sample
// whose snapshot could not be taken roughens nothing), then the kernel over
// the hit points: in parallel for the noise variant, on the calling thread for
// the legacy one. The caller checks for the particle system.
bool brush_roughen_step(BrushToolStep* step);
