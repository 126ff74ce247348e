// The stroke index's record: the points' boxes and state bytes, the lists of
// stale points, the screen grid's cells, and the candidates' key pixel slots.
// Apart from the index's operations (brush/stroke_index.h) so that the index and
// its screen grid (brush/stroke_index_grid.h) both build on it.
#pragma once

#include <cstdint>

#include "brush/hit_test.h"
#include "brush/range_drivers.h"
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
  // The points' key pixels (see BrushKeyPixels): slots by point, laid out
  // when the index is reset, filled whenever the point's box is made.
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
// The point's keys may have moved during this sample: the next one checks it
// (stroke_index_begin_sample).
inline constexpr uint8_t STROKE_INDEX_MOVED = 8;
// Set with STROKE_INDEX_BOX_STALE on such a point whose box was fresh: the box
// is kept if its keys turn out not to have moved. The refresh that keeps it
// clears only BOX_STALE, and its grid step, which then leaves the point's cells
// as they are, clears CHECK.
inline constexpr uint8_t STROKE_INDEX_CHECK = 16;
// Side of a screen cell in pixels.
inline constexpr int32_t STROKE_INDEX_CELL = 16;
