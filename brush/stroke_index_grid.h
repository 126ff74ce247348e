// The screen grid of the stroke index: cells of STROKE_INDEX_CELL pixels, each
// listing the points whose box meets it (a point's span: the cells from its
// box's first corner to its last, clamped to the grid, so a box past the
// region's edge is listed in the edge cells). A query for the brush circle
// visits only the cells that meet it and tests the box of every point they
// list. A point whose box moves is listed in the cells its box now meets as
// well, and stays in the old ones until the next fill: a box moves a few
// pixels a step, and taking a point out of a cell means searching the cell.
// Called on the host thread; the fill and the query split their work over range
// tasks.
#pragma once

#include <cstdint>

#include "brush/stroke_index_record.h"

// Sizes the grid for a region of `region_size` pixels; a new size empties it.
void stroke_grid_size(StrokeIndex* index, const int32_t region_size[2]);
void stroke_grid_free(StrokeIndex* index);

// The cells `box` meets: first x, first y, last x, last y; none (first x past
// last x) for an empty box.
void stroke_grid_span(const StrokeIndex* index, const int32_t box[4], int32_t span[4]);

// Lists every point anew in the cells of index->spans, the spans of the boxes.
void stroke_grid_fill(StrokeIndex* index);

// Lists `point` in the cells of its box it is not listed in yet: index->spans
// (the cells it is listed in, which then grow to a span that covers both).
void stroke_grid_update(StrokeIndex* index, int32_t point);

// index->hits and index->hit_count: the points whose box meets the circle of
// `radius` pixels (plus a pixel's slack) around `mouse`, ascending. No point the
// screen hit test could find within the radius is left out.
void stroke_grid_collect(StrokeIndex* index, const int32_t mouse[2], float radius);
// The same points, found by testing every point's box instead of the cells (the
// grid need not be filled): for a step right after every box was made.
void stroke_grid_scan(StrokeIndex* index, const int32_t mouse[2], float radius);
