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
// moved is checked again at the start of the next sample, after that update: its
// box is made again unless every key is still where its box and pixels were made
// from, bit for bit.
//
// The same marks keep the stored segment lengths: a point's lengths are
// recomputed only when its keys may have moved since they were last computed.
// Called on the host thread, except the pass callbacks below (range tasks that
// write their own point's state byte and lengths). The calls that walk many
// points or cells split that walk over range tasks of their own.
#pragma once

#include <cstdint>

#include "brush/hit_test.h"
#include "brush/range_drivers.h"
#include "brush/stroke_context.h"
#include "support/task.h"

// The points listed in one screen cell: a run of the grid's pool after a fill,
// moved to a block of its own (system heap, grows by doubling) once it outgrows
// the run.
struct StrokeIndexCell {
  int32_t* points;
  int32_t count;
  int32_t capacity;
  bool own_block;
};

// A work array of the circle query (system heap, grows as needed).
struct StrokeIndexScratch {
  int32_t* items;
  int32_t capacity;
};

// Points by index. A point enters when the bit the list stands for is set anew;
// a list that would outgrow the point count stands for every point instead.
struct StrokeIndexList {
  int32_t* points;
  int32_t count;
  bool all;  // every point is in it; `points` is not used
};

struct StrokeIndex {
  int32_t point_count;
  void* points;              // the edit cache's point array the boxes belong to
  int32_t (*boxes)[4];       // min x, min y, max x, max y; empty when min x > max x
  int32_t (*spans)[4];       // the cells the point is listed in, the same form
  uint8_t* state;            // STROKE_INDEX_* bits per point
  StrokeIndexList stale_boxes;    // points with STROKE_INDEX_BOX_STALE
  StrokeIndexList stale_lengths;  // points with STROKE_INDEX_LENGTHS_STALE
  StrokeIndexList moved;          // points with STROKE_INDEX_MOVED
  int32_t grid_size[2];      // cells across and down
  StrokeIndexCell* cells;    // row by row
  // After a pass that made every box: the cells are filled by the second step
  // that follows it; the first finds its candidates by testing every box.
  bool grid_pending;
  bool grid_scanned;
  int32_t* cell_pool;        // the runs the last fill laid out
  int64_t cell_pool_capacity;
  uint64_t* hit_bits;        // one bit per point, all clear between steps
  // Per cell: in a circle query, where each queried cell's points go, then how
  // many passed; in a fill, each slice's count, then its first slot.
  StrokeIndexScratch cell_slots;
  StrokeIndexScratch query_found;    // the points each queried cell passed
  int32_t* hits;             // this step's candidates, ascending
  int32_t hit_count;
  float view_projection[4][4];
  int32_t region_size[2];
  bool built;
  // The candidates' key pixels (see BrushKeyPixels): slots by point, laid out
  // when the index is reset, filled by the step that first needs them after
  // the point's box was last made.
  int32_t* key_first;
  int32_t* key_count;
  uint8_t* key_ready;
  uint32_t* key_pixels;
  float (*key_positions)[3];
  int64_t key_capacity;
  BrushKeyPixels key_view;
  // Hair matrices of the points hit so far, while what they are made from
  // (below) stays as it was when they were made.
  TaskAffinity* affinity;  // of the passes over the candidates; null: none
  BrushHairMatrixCache matrices;
  float matrices_object[4][4];        // the object's world matrix
  const void* matrices_sources[4];    // final mesh, its vertices, particle system, its particles
  int32_t matrices_emit_from;
  int32_t matrices_particle_count;
};

inline constexpr uint8_t STROKE_INDEX_BOX_STALE = 1;
inline constexpr uint8_t STROKE_INDEX_LENGTHS_STALE = 2;
inline constexpr uint8_t STROKE_INDEX_STALE = STROKE_INDEX_BOX_STALE | STROKE_INDEX_LENGTHS_STALE;
// Every key of the point was tested at its stored world position when the box
// was made. The served tools move keys through their hair-space co pointers
// and leave key flags and world positions alone, so such a box outlives a hit.
inline constexpr uint8_t STROKE_INDEX_WORLD_KEYS = 4;
// The point's keys may have moved during this sample: it is checked at the
// start of the next one (stroke_index_begin_sample).
inline constexpr uint8_t STROKE_INDEX_MOVED = 8;
// Side of a screen cell in pixels.
inline constexpr int32_t STROKE_INDEX_CELL = 16;

// Test seam: false makes every step scan every hair, as without an index.
void stroke_index_set_enabled(bool enabled);
bool stroke_index_enabled();

// Creates an empty index (system heap); everything is stale until the first step.
StrokeIndex* stroke_index_create();
void stroke_index_destroy(StrokeIndex* index);

// The index of a stroke, and its end. Between strokes the module keeps the last
// stroke's index as memory only: nothing of what it held is used again (a
// stroke's first step finds it unbuilt and makes every box, slot and cell anew,
// and forgets every kept hair matrix), but its arrays, already touched, spare the
// next stroke the page faults of fresh ones, which made a stroke's first sample
// on 100,000 hairs several times slower. One index at most is kept (keeping one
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

// At the start of every sample that runs steps: marks stale the boxes of the
// points the previous samples may have moved whose keys are not where their box
// was made from (the caller may have rewritten their stored world positions
// since), and of those it cannot tell.
void stroke_index_begin_sample(StrokeIndex* index, void* edit);

// Before a served step (ctx->mouse and ctx->radius_px set): re-projects stale
// boxes (all of them when the point array or the view changed) and lists them
// in the cells they now meet, then collects the points whose box meets the brush circle,
// marked stale, since the step may move them. Sets ctx->hit_candidates and
// ctx->hit_candidate_count to them (ascending), ctx->hit_affinity, and
// ctx->hit_keys, the candidates' key pixels: a point's pixels are dropped
// whenever its box is made again, so those kept were made from its keys as they
// are when the step begins, and a step moves a key only after its last test.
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
