// Walkers over the edit points of a ParticleEditCache that hand each hit to a tool
// kernel: a serial one, and the per-index callbacks of parallel ranges (one index =
// one edit point). Hidden points and points without keys are never hit.
//
// Which keys are tested (selection = only_selected, 0 in path select mode):
//   3-D brush       key 0 with brush_hit_test_3d, after a selection rule:
//                   tip mode: the last key must be selected (with selection);
//                   other modes: some key visible and selected (with selection);
//                   brush_range_hit_points also asks for some visible key without.
//   screen, tip     the last key only (selected, with selection), hidden or not.
//   screen, other   keys in order, skipping hidden ones and (with selection)
//                   unselected ones. Point walkers stop at the first hit; the key
//                   walker calls the kernel for every key that passes.
#pragma once

#include <cstdint>

#include "brush/stroke_context.h"
#include "support/task.h"

extern "C" {

// Every walker visits only ctx->hit_candidates when the context has them (a step
// the stroke index serves), every edit point otherwise.

// Serial walk on the calling thread over every edit point; per hit point one
// kernel call with the hit's distance. `sums` is handed to the kernel as is.
void foreach_brush_hit_point(BrushStrokeContext* ctx, BrushPointKernel kernel, int32_t only_selected,
                             BrushTaskSums* sums);

// RangeTaskFunc callbacks; userdata is a BrushRangeData (prepared by
// brush_run_range_pass), the task's block (if any) a BrushTaskSums that goes to
// the kernel.
// Per point: the point kernel once per hit point.
void brush_range_hit_points(void* userdata, int32_t point_index, const RangeTaskLocal* local);
// Per point, with the serial walker's hit rule (the 3-D brush asks for no
// visible key): for per-point tools whose kernels touch only their own point.
void brush_range_hit_points_walker_rule(void* userdata, int32_t point_index, const RangeTaskLocal* local);
// Per key: the key kernel for every key of the hit, with the point's hair
// matrices (identity unless matrix_flag is set and the hair is not in world
// space) computed once per point when first needed. A 3-D hit hands every
// visible key on with key 0's distance.
void brush_range_hit_keys(void* userdata, int32_t point_index, const RangeTaskLocal* local);

// Hair matrices kept per point across the steps of a stroke (the emitter, its
// object and the roots stay put meanwhile): `ready[p]` set once matrices[p]
// holds point p's hair-to-world (0) and world-to-hair (1) matrices. A pass
// writes only the entries of the points it visits.
struct BrushHairMatrixCache {
  float (*matrices)[2][4][4];
  uint8_t* ready;
};
// brush_range_hit_keys taking a hit point's matrices from `cache` when there,
// and leaving them there when computed. The same keys and matrices either way.
void brush_range_hit_keys_cached(const BrushRangeData* data, int32_t point_index, const RangeTaskLocal* local,
                                 BrushHairMatrixCache* cache);

// Reads the pass's settings into `data`, then runs `callback` (one of the
// above) over every edit point of data->edit (or the context's candidates), in
// parallel once more than one thread is recorded, unless data->serial asks for
// the calling thread and index order. With `sums` (which the caller zeroes)
// every task gathers into its own zeroed block (a serial run into the one it is
// seeded from), the blocks are joined and the total is added to *sums.
void brush_run_range_pass(BrushRangeData* data, RangeTaskFunc callback, BrushTaskSums* sums);

}  // extern "C"
