// Attract brush: pulls the hairs under the brush toward a target hair (the hit
// hair nearest the brush) or toward the mean shape of the hit hairs, keeping a
// gap from it. The target lives in brush_attract_target between samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brush/stroke_context.h"
#include "brush/tool_step.h"

// The tool's per-stroke state: one per module, no lock, one stroke at a time.
// Chosen by the step (at the first sample, or every sample with
// continuous_attract), read by the kernel, released by attract_target_release,
// the tool's stroke_end.
struct AttractTarget {
  int32_t target_index;    // -1: none
  int32_t averaged_count;  // hairs averaged into a mean target
  int32_t position_count;
  float best_distance;
  float (*positions)[3];   // system heap
  uint8_t failed;
};
extern AttractTarget brush_attract_target;

extern "C" {

// Moves keys 1..n-1 of the point toward the target positions (world space,
// target[k - 1] for key k); keys past the target's positions stay. params:
// random share of the gap, reference segment length, 1 - percent. method 0
// weights keys by their place along the hair. Sets EditPoint::flag_recalc. Calling
// thread only (it reseeds the process-wide generator when params[0] != 0).
void brush_attract_hair(BrushStrokeContext* ctx, int32_t point_index, const float params[3], int32_t method,
                        float distance);

// The mean target's per-key sums and counts come from here: std::calloc, which
// tests may replace to make them run out of memory. Without them the sample
// has no target and attracts nothing.
extern void* (*attract_mean_calloc)(size_t count, size_t size);

// ---- Not exported: the target's helpers, and a record no operation uses ----
struct AttractCollectEntry {
  float (*positions)[3];  // system heap
  int32_t count;
};
struct AttractCollect {
  int32_t count;
  AttractCollectEntry* entries;
};
// Best distance = the brush radius (rad_3d for the 3-D brush, else radius_px),
// target index -1, not failed.
void attract_target_begin(const BrushStrokeContext* ctx);
// count = n and n zeroed entries.
void attract_collect_create(AttractCollect* collect, int32_t n);
// Frees every entry's positions and the entries.
void attract_collect_free(AttractCollect* collect);
// A new array (system heap) of the stored world positions of keys 1..n-1 of
// the point; null for a hair of fewer than two keys.
float (*attract_copy_key_positions(const BrushStrokeContext* ctx, int32_t point_index))[3];
// Zeroes the target index, counts and best distance and frees the positions.
// Also the tool table's stroke_end of attract, run at every handle's release.
void attract_target_release(void);

}  // extern "C"

// The attract step of the stroke driver: chooses the target at the first sample
// (every sample with continuous_attract), then attracts every hit hair but the
// target (nearest mode) or every hit hair when several were averaged (mean
// mode). The caller checks for the particle system.
bool brush_attract_step(BrushToolStep* step);
