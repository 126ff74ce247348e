#include "brush/stroke_index_grid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Slack in pixels on the circle test, so that no rounding of the hit test's own
// float distance can put a key inside the brush that the box test left out.
constexpr double kCirclePad = 1.0;
// Cells per axis at most; pixels past the last cell are listed in it.
constexpr int32_t kMaxCells = 256;
// How many points ahead the circle query asks for their boxes.
constexpr int32_t kPrefetchAhead = 8;

// The nearest pixel of the box lies within the radius (plus the pad) of the
// mouse. Any key in the box is at least as far from the mouse on both axes, so a
// box that fails holds no key the circle test could pass.
// `reach` is the radius plus the pad, squared (see circle_reach).
bool box_meets_circle(const int32_t box[4], const int32_t mouse[2], double reach) {
  if (box[0] > box[2]) return false;
  double d2 = 0.0;
  for (int a = 0; a < 2; a++) {
    const int64_t m = mouse[a];
    const int64_t nearest = m < box[a] ? box[a] : (m > box[a + 2] ? box[a + 2] : m);
    const double d = static_cast<double>(m - nearest);
    d2 += d * d;
  }
  return !(d2 > reach);
}

// Squared reach of the brush; a radius the hit test could never reject (NaN)
// reaches everything, and one below minus the pad reaches nothing.
double circle_reach(float radius) {
  const double r = static_cast<double>(radius) + kCirclePad;
  if (std::isnan(r)) return HUGE_VAL;
  return r < 0.0 ? -1.0 : r * r;
}

// Cell of a pixel coordinate on an axis of `cells` cells. Clamping keeps the
// map monotone, so a pixel between two others lands between their cells.
int32_t cell_of(double pixel, int32_t cells) {
  const double c = std::floor(pixel / STROKE_INDEX_CELL);
  if (!(c > 0.0)) return 0;
  return c >= static_cast<double>(cells - 1) ? cells - 1 : static_cast<int32_t>(c);
}

bool span_has(const int32_t span[4], int32_t cx, int32_t cy) {
  return cx >= span[0] && cx <= span[2] && cy >= span[1] && cy <= span[3];
}

StrokeIndexCell* cell_at(StrokeIndex* index, int32_t cx, int32_t cy) {
  return &index->cells[static_cast<size_t>(cy) * static_cast<size_t>(index->grid_size[0]) + static_cast<size_t>(cx)];
}

void cell_reserve(StrokeIndexCell* cell, int32_t capacity) {
  if (capacity <= cell->capacity) return;
  void* grown = std::realloc(cell->points, static_cast<size_t>(capacity) * sizeof(int32_t));
  if (grown == nullptr) std::abort();
  cell->points = static_cast<int32_t*>(grown);
  cell->capacity = capacity;
}

void cell_add(StrokeIndexCell* cell, int32_t point) {
  if (cell->count == cell->capacity) cell_reserve(cell, cell->capacity > 0 ? 2 * cell->capacity : 16);
  cell->points[cell->count++] = point;
}

void cell_remove(StrokeIndexCell* cell, int32_t point) {
  for (int32_t j = 0; j < cell->count; j++) {
    if (cell->points[j] == point) {
      cell->points[j] = cell->points[--cell->count];
      return;
    }
  }
}

// Calls f(cell x, cell y) for every cell of the span.
template <typename F>
void for_span_cells(const int32_t span[4], F f) {
  for (int32_t cy = span[1]; cy <= span[3]; cy++) {
    for (int32_t cx = span[0]; cx <= span[2]; cx++) f(cx, cy);
  }
}

// Lists the point in the cells of `span` it is not listed in yet (those of
// `old`), and takes it out of the cells of `old` that `span` leaves.
void move_point(StrokeIndex* index, int32_t point, const int32_t old[4], const int32_t span[4]) {
  for_span_cells(old, [&](int32_t cx, int32_t cy) {
    if (!span_has(span, cx, cy)) cell_remove(cell_at(index, cx, cy), point);
  });
  for_span_cells(span, [&](int32_t cx, int32_t cy) {
    if (!span_has(old, cx, cy)) cell_add(cell_at(index, cx, cy), point);
  });
}

// Whether every pixel of the cell lies within the reach, so that every point
// listed there meets the circle: its box meets the cell, and the box's nearest
// pixel to the mouse is no farther on either axis than the cell's farthest.
// Cells on the grid's edge also stand for the pixels past it, and never count.
bool cell_inside_circle(const StrokeIndex* index, const int32_t cell[2], const int32_t mouse[2], double reach) {
  double d2 = 0.0;
  for (int a = 0; a < 2; a++) {
    if (cell[a] == 0 || cell[a] == index->grid_size[a] - 1) return false;
    const int64_t lo = int64_t(cell[a]) * STROKE_INDEX_CELL;
    const int64_t hi = lo + STROKE_INDEX_CELL - 1;
    const int64_t m = mouse[a];
    const double d = static_cast<double>(m - lo > hi - m ? m - lo : hi - m);
    d2 += d * d;
  }
  return !(d2 > reach);
}

}  // namespace

void stroke_grid_size(StrokeIndex* index, const int32_t region_size[2]) {
  int32_t grid_size[2];
  for (int a = 0; a < 2; a++) {
    const int32_t cells = region_size[a] > 0 ? (region_size[a] - 1) / STROKE_INDEX_CELL + 1 : 1;
    grid_size[a] = cells < kMaxCells ? cells : kMaxCells;
  }
  if (index->cells != nullptr && grid_size[0] == index->grid_size[0] && grid_size[1] == index->grid_size[1]) return;
  stroke_grid_free(index);
  index->grid_size[0] = grid_size[0];
  index->grid_size[1] = grid_size[1];
  index->cells = static_cast<StrokeIndexCell*>(
      std::calloc(static_cast<size_t>(grid_size[0]) * static_cast<size_t>(grid_size[1]), sizeof(StrokeIndexCell)));
  if (index->cells == nullptr) std::abort();
}

void stroke_grid_free(StrokeIndex* index) {
  if (index->cells == nullptr) return;
  const size_t n = static_cast<size_t>(index->grid_size[0]) * static_cast<size_t>(index->grid_size[1]);
  for (size_t c = 0; c < n; c++) std::free(index->cells[c].points);
  std::free(index->cells);
  index->cells = nullptr;
}

void stroke_grid_span(const StrokeIndex* index, const int32_t box[4], int32_t span[4]) {
  if (box[0] > box[2]) {
    span[0] = span[1] = 0;
    span[2] = span[3] = -1;
    return;
  }
  for (int a = 0; a < 4; a++) span[a] = cell_of(box[a], index->grid_size[a & 1]);
}

void stroke_grid_fill(StrokeIndex* index) {
  // Every cell counted and sized first, then filled in point order.
  const size_t cells = static_cast<size_t>(index->grid_size[0]) * static_cast<size_t>(index->grid_size[1]);
  for (size_t c = 0; c < cells; c++) index->cells[c].count = 0;
  for (int32_t i = 0; i < index->point_count; i++) {
    for_span_cells(index->spans[i], [&](int32_t cx, int32_t cy) { cell_at(index, cx, cy)->count++; });
  }
  for (size_t c = 0; c < cells; c++) {
    cell_reserve(&index->cells[c], index->cells[c].count);
    index->cells[c].count = 0;
  }
  for (int32_t i = 0; i < index->point_count; i++) {
    for_span_cells(index->spans[i], [&](int32_t cx, int32_t cy) { cell_add(cell_at(index, cx, cy), i); });
  }
}

void stroke_grid_update(StrokeIndex* index, int32_t point) {
  int32_t span[4];
  stroke_grid_span(index, index->boxes[point], span);
  if (std::memcmp(span, index->spans[point], sizeof(span)) == 0) return;
  move_point(index, point, index->spans[point], span);
  std::memcpy(index->spans[point], span, sizeof(span));
}

void stroke_grid_collect(StrokeIndex* index, const int32_t mouse[2], float radius) {
  index->hit_count = 0;
  const double reach = circle_reach(radius);
  if (reach < 0.0) return;
  // The cells of every pixel within the reach on both axes; a pixel more on
  // each side covers any rounding of the squared reach.
  const double r = std::sqrt(reach) + 1.0;
  int32_t span[4];
  for (int a = 0; a < 2; a++) {
    span[a] = cell_of(static_cast<double>(mouse[a]) - r, index->grid_size[a]);
    span[a + 2] = cell_of(static_cast<double>(mouse[a]) + r, index->grid_size[a]);
  }
  uint64_t* bits = index->hit_bits;
  int32_t first_word = INT32_MAX, last_word = -1;
  for (int32_t cy = span[1]; cy <= span[3]; cy++) {
    for (int32_t cx = span[0]; cx <= span[2]; cx++) {
      const StrokeIndexCell* cell = cell_at(index, cx, cy);
      const int32_t* points = cell->points;
      const int32_t at[2] = {cx, cy};
      const bool inside = cell->count > 0 && cell_inside_circle(index, at, mouse, reach);
      for (int32_t j = 0; j < cell->count; j++) {
        const int32_t p = points[j];
        const int32_t word = p >> 6;
        const uint64_t bit = uint64_t(1) << (p & 63);
        if (bits[word] & bit) continue;
        if (!inside) {
          // Boxes of a cell's points lie far apart in memory: ask for them ahead.
          if (j + kPrefetchAhead < cell->count) __builtin_prefetch(index->boxes[points[j + kPrefetchAhead]]);
          if (!box_meets_circle(index->boxes[p], mouse, reach)) continue;
        }
        bits[word] |= bit;
        if (word < first_word) first_word = word;
        if (word > last_word) last_word = word;
      }
    }
  }
  for (int32_t word = first_word; word <= last_word; word++) {
    uint64_t w = bits[word];
    bits[word] = 0;
    while (w != 0) {
      index->hits[index->hit_count++] = word * 64 + __builtin_ctzll(w);
      w &= w - 1;
    }
  }
}

