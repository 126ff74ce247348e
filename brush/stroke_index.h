// Per-stroke screen index of the hairs: for every edit point, the pixel box of
// its keys as the screen hit test projects them, listed in a uniform grid of
// screen cells. The view stays put during a stroke and a step edits only the
// hairs it hits, so a step visits only the cells that meet the brush circle,
// runs the exact test only on the hairs whose box meets the circle, and
// re-projects only the boxes of hairs that may have moved.
//
// A box holds the whole-pixel projection (the same call the hit test makes) of
// every key that projects inside the region, hidden or not, selected or not, so
// no per-key rule of the test can reach a key outside it. Boxes are rebuilt
// lazily: a point is re-projected when it is marked stale (hit candidates of a
// step, mirror targets, every point after a step of a tool that may move hairs
// it did not hit) or when the edit cache's point array or the view changes.
// Stale points are kept in lists, so a step's work follows the hairs it touches,
// not the hair count.
//
// Keys tested at their stored world positions stay put while the brush moves
// their hair keys, but the caller's update between two samples rewrites those
// positions from the hair keys. So every point whose keys a sample may have
// moved is checked again at the next sample, after that update (by its first
// step, in the same pass that makes stale boxes again): its box is made again
// unless every key is still where its box and pixels were made from, bit for
// bit.
//
// The same marks keep the stored segment lengths: a point's lengths are
// recomputed only when its keys may have moved since they were last computed.
// Called on the host thread, except the pass callbacks below (range tasks that
// write their own point's state byte and lengths). The calls that walk many
// points or cells split that walk over range tasks of their own.
#pragma once

#include <cstdint>

#include "brush/range_drivers.h"
#include "brush/stroke_context.h"
#include "brush/stroke_index_record.h"
#include "support/task.h"

// Test seam: false makes every step scan every hair, as without an index.
void stroke_index_set_enabled(bool enabled);
bool stroke_index_enabled();

// Creates an empty index (system heap); everything is stale until the first step.
StrokeIndex* stroke_index_create();
void stroke_index_destroy(StrokeIndex* index);

// The index of a stroke, and its end. Between strokes the module keeps the last
// stroke's index as memory only: nothing of what it held is used again (a
// stroke's first step finds it unbuilt and makes every box, slot and cell anew,
// and forgets every kept hair matrix), but its arrays, already touched, are used
// again (the per-point ones when the point count is the same), sparing the next
// stroke the page faults of fresh ones, which made a stroke's first sample on
// 100,000 hairs several times slower. One index at most is kept (keeping one
// frees the one kept before), and none larger than kStrokeIndexKeptBytes; it is
// freed by stroke_index_free_kept, and when the module unloads.
StrokeIndex* stroke_index_take();
void stroke_index_keep(StrokeIndex* index);
void stroke_index_free_kept();
inline constexpr int64_t kStrokeIndexKeptBytes = int64_t(128) << 20;

// Whether a step of `brush_type` may use the index: a screen brush whose tool
// edits only the hairs the range drivers hand it (comb, smooth, length, lift).
// The 3-D brush tests a hair's root against a sphere around the brush point,
// which moves in depth with the surface under the mouse: a screen box says
// nothing about it, so its steps scan every hair.
bool stroke_index_serves(const BrushStrokeContext* ctx, uint16_t brush_type);

// At the first sample of a stroke the index serves: brings every box up to
// date, as a step would, and returns edit_any_selected(ctx->edit, select_mode),
// found in the same read of every point's keys when every box was stale. Then,
// unless the edit settings keep lengths, that read also recomputes every
// point's lengths as the first step's post-step work would: the step moves only
// its candidates, and marks them again.
int32_t stroke_index_prepare(StrokeIndex* index, const BrushStrokeContext* ctx, int32_t select_mode);

// At the start of every sample that runs steps: marks for a check the boxes of
// the points the previous samples may have moved (the caller may have rewritten
// their stored world positions since). The next refresh of the stale boxes
// keeps those whose keys are still where the box was made from and makes the
// others anew; a point it cannot tell about is made anew.
void stroke_index_begin_sample(StrokeIndex* index);

// Before a served step (ctx->mouse and ctx->radius_px set): re-projects stale
// boxes (all of them when the point array or the view changed) and lists them
// in the cells they now meet, then collects the points whose box meets the brush circle,
// marked stale, since the step may move them. Sets ctx->hit_candidates and
// ctx->hit_candidate_count to them (ascending), ctx->hit_affinity, and
// ctx->hit_keys, the candidates' key pixels: a point's pixels are made with its
// box (a box kept at a check keeps them, its keys not having moved), so they were
// made from its keys as they are when the step begins, and a step moves a key
// only after its last test.
void stroke_index_begin_step(StrokeIndex* index, BrushStrokeContext* ctx);

// Before a step the index does not serve: every point may move.
void stroke_index_mark_all_stale(StrokeIndex* index);
// One point's keys or lengths were written outside a served step's hits.
void stroke_index_mark_stale(StrokeIndex* index, int32_t point_index);
// Hairs were added (the point array grew and world positions were rewritten).
void stroke_index_invalidate(StrokeIndex* index);

// edit_keys_recompute_lengths for the points whose lengths are stale (all
// points when `index` is null or does not match the edit cache); clears their
// marks.
void stroke_index_recompute_lengths(StrokeIndex* index, void* edit);

// A served pass whose step recomputes segment lengths after it (`lengths`):
// the callbacks below run the plain range callback on `range`, then bring the
// point's lengths up to date at once, while its keys are still in cache. The
// pass is the step's last write to its hit points (a kernel writes only its own
// point), so the lengths are those the recomputation would find, and it then
// skips the point. The pass visits only the step's candidates. `range` comes
// first: the pass's address is the range's.
struct StrokeIndexPass {
  BrushRangeData range;
  StrokeIndex* index;
  bool lengths;
};
void stroke_index_hit_keys(void* userdata, int32_t point_index, const RangeTaskLocal* local);
void stroke_index_hit_points(void* userdata, int32_t point_index, const RangeTaskLocal* local);
