#include "brush/stroke_index_grid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/task.h"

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

// cell_of for a whole pixel: an arithmetic shift floors as the division does.
int32_t cell_of_pixel(int32_t pixel, int32_t cells) {
  const int32_t c = pixel >> 4;
  static_assert(STROKE_INDEX_CELL == 16);
  if (c <= 0) return 0;
  return c >= cells - 1 ? cells - 1 : c;
}

bool span_has(const int32_t span[4], int32_t cx, int32_t cy) {
  return cx >= span[0] && cx <= span[2] && cy >= span[1] && cy <= span[3];
}

StrokeIndexCell* cell_at(StrokeIndex* index, int32_t cx, int32_t cy) {
  return &index->cells[static_cast<size_t>(cy) * static_cast<size_t>(index->grid_size[0]) + static_cast<size_t>(cx)];
}

// Gives the cell room for `capacity` points in a block of its own.
void cell_reserve(StrokeIndexCell* cell, int32_t capacity) {
  if (capacity <= cell->capacity) return;
  void* grown = std::realloc(cell->own_block ? cell->points : nullptr, static_cast<size_t>(capacity) * sizeof(int32_t));
  if (grown == nullptr) std::abort();
  if (!cell->own_block && cell->count > 0) {
    std::memcpy(grown, cell->points, static_cast<size_t>(cell->count) * sizeof(int32_t));
  }
  cell->points = static_cast<int32_t*>(grown);
  cell->capacity = capacity;
  cell->own_block = true;
}

void cell_release(StrokeIndexCell* cell) {
  if (cell->own_block) std::free(cell->points);
  *cell = StrokeIndexCell{};
}

// Room a fill leaves in each cell's run for points that move in, at least.
constexpr int32_t kRunSlack = 4;

void scratch_reserve(StrokeIndexScratch* scratch, int32_t count) {
  if (count <= scratch->capacity) return;
  std::free(scratch->items);
  scratch->items = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
  if (scratch->items == nullptr) std::abort();
  scratch->capacity = count;
}

void cell_add(StrokeIndexCell* cell, int32_t point) {
  if (cell->count == cell->capacity) cell_reserve(cell, cell->capacity > 0 ? 2 * cell->capacity : 16);
  cell->points[cell->count++] = point;
}


// Calls f(cell x, cell y) for every cell of the span.
template <typename F>
void for_span_cells(const int32_t span[4], F f) {
  for (int32_t cy = span[1]; cy <= span[3]; cy++) {
    for (int32_t cx = span[0]; cx <= span[2]; cx++) f(cx, cy);
  }
}

// Points per slice when the grid is filled anew, at least.
constexpr int32_t kFillSliceMin = 4096;

// The slices of a fill: slice s holds points [s * size, (s + 1) * size); its
// row of `slots` (one int per cell) counts its points per cell, then holds
// where in each cell its first point goes.
struct FillSlices {
  StrokeIndex* index;
  int32_t size;
  int32_t cells;
  int32_t* slots;
};

template <typename F>
void for_slice_points(const FillSlices* fill, int32_t s, F f) {
  const int32_t begin = s * fill->size;
  const int32_t end = begin + fill->size < fill->index->point_count ? begin + fill->size : fill->index->point_count;
  int32_t* slots = fill->slots + static_cast<size_t>(s) * static_cast<size_t>(fill->cells);
  const int32_t across = fill->index->grid_size[0];
  for (int32_t i = begin; i < end; i++) {
    for_span_cells(fill->index->spans[i], [&](int32_t cx, int32_t cy) { f(i, cy * across + cx, slots); });
  }
}

void count_slice(void* userdata, int32_t s, const RangeTaskLocal* /*local*/) {
  for_slice_points(static_cast<const FillSlices*>(userdata), s,
                   [](int32_t /*point*/, int32_t c, int32_t* slots) { slots[c]++; });
}

void write_slice(void* userdata, int32_t s, const RangeTaskLocal* /*local*/) {
  const FillSlices* fill = static_cast<const FillSlices*>(userdata);
  StrokeIndexCell* cells = fill->index->cells;
  for_slice_points(fill, s, [&](int32_t point, int32_t c, int32_t* slots) { cells[c].points[slots[c]++] = point; });
}

// Lists the point in the cells of `span` outside `listed`, which then grows
// to the smallest span that holds both: the cells of the grown span that
// neither holds are listed too, so the point stays listed in every cell of it.
void grow_listing(StrokeIndex* index, int32_t point, int32_t listed[4], const int32_t span[4]) {
  if (span[0] > span[2]) return;
  if (listed[0] > listed[2]) {
    for_span_cells(span, [&](int32_t cx, int32_t cy) { cell_add(cell_at(index, cx, cy), point); });
    std::memcpy(listed, span, sizeof(int32_t[4]));
    return;
  }
  const int32_t grown[4] = {span[0] < listed[0] ? span[0] : listed[0], span[1] < listed[1] ? span[1] : listed[1],
                            span[2] > listed[2] ? span[2] : listed[2], span[3] > listed[3] ? span[3] : listed[3]};
  for_span_cells(grown, [&](int32_t cx, int32_t cy) {
    if (!span_has(listed, cx, cy)) cell_add(cell_at(index, cx, cy), point);
  });
  std::memcpy(listed, grown, sizeof(grown));
}

// One circle query: the cells it visits, the reach, and where each cell's
// passing points go: cell c of the span writes them from found[offsets[c]]
// and its count to counts[c].
struct CellQuery {
  StrokeIndex* index;
  int32_t span[4];
  int32_t mouse[2];
  double reach;
  const int32_t* offsets;
  int32_t* counts;
  int32_t* found;
};

// Lists the points of cell `c` whose box meets the circle. Tasks share nothing
// but what they read: a point in several cells is listed by each of them.
void query_cell(void* userdata, int32_t c, const RangeTaskLocal* /*local*/) {
  const CellQuery* q = static_cast<const CellQuery*>(userdata);
  StrokeIndex* index = q->index;
  const int32_t across = q->span[2] - q->span[0] + 1;
  const int32_t at[2] = {q->span[0] + c % across, q->span[1] + c / across};
  const StrokeIndexCell* cell = cell_at(index, at[0], at[1]);
  const int32_t* points = cell->points;
  int32_t* out = q->found + q->offsets[c];
  int32_t n = 0;
  // Every box is tested: a cell may list points whose box has left it.
  for (int32_t j = 0; j < cell->count; j++) {
    // Boxes of a cell's points lie far apart in memory: ask for them ahead.
    if (j + kPrefetchAhead < cell->count) __builtin_prefetch(index->boxes[points[j + kPrefetchAhead]]);
    if (box_meets_circle(index->boxes[points[j]], q->mouse, q->reach)) out[n++] = points[j];
  }
  q->counts[c] = n;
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
  std::free(index->cell_slots.items);
  std::free(index->query_found.items);
  index->cell_slots = StrokeIndexScratch{};
  index->query_found = StrokeIndexScratch{};
  std::free(index->cell_pool);
  index->cell_pool = nullptr;
  index->cell_pool_capacity = 0;
  if (index->cells == nullptr) return;
  const size_t n = static_cast<size_t>(index->grid_size[0]) * static_cast<size_t>(index->grid_size[1]);
  for (size_t c = 0; c < n; c++) cell_release(&index->cells[c]);
  std::free(index->cells);
  index->cells = nullptr;
}

void stroke_grid_span(const StrokeIndex* index, const int32_t box[4], int32_t span[4]) {
  if (box[0] > box[2]) {
    span[0] = span[1] = 0;
    span[2] = span[3] = -1;
    return;
  }
  for (int a = 0; a < 4; a++) span[a] = cell_of_pixel(box[a], index->grid_size[a & 1]);
}

void stroke_grid_fill(StrokeIndex* index) {
  // A counting sort by cell over slices of the points: each slice counts its
  // points per cell, the counts become each slice's first slot in each cell,
  // and each slice writes its points there. Slices follow point order, so every
  // cell lists its points in ascending order.
  const int32_t cells = index->grid_size[0] * index->grid_size[1];
  const int32_t threads = task_scheduler_thread_count();
  const int32_t wanted = threads > 1 ? threads : 1;
  const int32_t slice = (index->point_count + wanted - 1) / wanted > kFillSliceMin
                            ? (index->point_count + wanted - 1) / wanted
                            : kFillSliceMin;
  const int32_t slices = (index->point_count + slice - 1) / slice;
  for (int32_t c = 0; c < cells; c++) cell_release(&index->cells[c]);
  if (slices == 0) return;
  scratch_reserve(&index->cell_slots, slices * cells);
  FillSlices fill{index, slice, cells, index->cell_slots.items};
  std::memset(fill.slots, 0, static_cast<size_t>(slices) * static_cast<size_t>(cells) * sizeof(int32_t));
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1;
  task_run_range(0, slices, &fill, count_slice, &settings);
  // Each cell's run in one pool: its points and some room for more.
  int64_t pool = 0;
  for (int32_t c = 0; c < cells; c++) {
    int32_t total = 0;
    for (int32_t s = 0; s < slices; s++) {
      int32_t* slot = &fill.slots[static_cast<size_t>(s) * static_cast<size_t>(cells) + static_cast<size_t>(c)];
      const int32_t n = *slot;
      *slot = total;
      total += n;
    }
    index->cells[c].count = total;
    index->cells[c].capacity = total + total / 4 + kRunSlack;
    pool += index->cells[c].capacity;
  }
  if (pool > index->cell_pool_capacity) {
    std::free(index->cell_pool);
    index->cell_pool = static_cast<int32_t*>(std::malloc(static_cast<size_t>(pool) * sizeof(int32_t)));
    if (index->cell_pool == nullptr) std::abort();
    index->cell_pool_capacity = pool;
  }
  int64_t at = 0;
  for (int32_t c = 0; c < cells; c++) {
    index->cells[c].points = index->cell_pool + at;
    at += index->cells[c].capacity;
  }
  task_run_range(0, slices, &fill, write_slice, &settings);
}

void stroke_grid_update(StrokeIndex* index, int32_t point) {
  int32_t span[4];
  stroke_grid_span(index, index->boxes[point], span);
  int32_t* listed = index->spans[point];
  if (span[0] > span[2] || (listed[0] <= span[0] && listed[1] <= span[1] && span[2] <= listed[2] && span[3] <= listed[3])) {
    return;
  }
  grow_listing(index, point, listed, span);
}

namespace {

// Points per task of a scan; a multiple of 64, so each task owns its bit words.
constexpr int32_t kScanChunk = 4096;

struct BoxScan {
  StrokeIndex* index;
  int32_t mouse[2];
  double reach;
};

void scan_chunk(void* userdata, int32_t c, const RangeTaskLocal* /*local*/) {
  const BoxScan* scan = static_cast<const BoxScan*>(userdata);
  StrokeIndex* index = scan->index;
  const int32_t begin = c * kScanChunk;
  const int32_t end = begin + kScanChunk < index->point_count ? begin + kScanChunk : index->point_count;
  for (int32_t i = begin; i < end; i++) {
    if (box_meets_circle(index->boxes[i], scan->mouse, scan->reach)) index->hit_bits[i >> 6] |= uint64_t(1) << (i & 63);
  }
}

// Moves the set bits of words [first, last] into index->hits, ascending, and
// clears them.
void take_bits(StrokeIndex* index, int32_t first_word, int32_t last_word) {
  uint64_t* bits = index->hit_bits;
  for (int32_t word = first_word; word <= last_word; word++) {
    uint64_t w = bits[word];
    bits[word] = 0;
    while (w != 0) {
      index->hits[index->hit_count++] = word * 64 + __builtin_ctzll(w);
      w &= w - 1;
    }
  }
}

}  // namespace

void stroke_grid_scan(StrokeIndex* index, const int32_t mouse[2], float radius) {
  index->hit_count = 0;
  const double reach = circle_reach(radius);
  if (reach < 0.0 || index->point_count <= 0) return;
  BoxScan scan{index, {mouse[0], mouse[1]}, reach};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1;
  task_run_range(0, (index->point_count - 1) / kScanChunk + 1, &scan, scan_chunk, &settings);
  take_bits(index, 0, (index->point_count - 1) >> 6);
}

void stroke_grid_collect(StrokeIndex* index, const int32_t mouse[2], float radius) {
  index->hit_count = 0;
  const double reach = circle_reach(radius);
  if (reach < 0.0) return;
  // The cells of every pixel within the reach on both axes; a pixel more on
  // each side covers any rounding of the squared reach.
  const double r = std::sqrt(reach) + 1.0;
  CellQuery query{index, {}, {mouse[0], mouse[1]}, reach, nullptr, nullptr, nullptr};
  for (int a = 0; a < 2; a++) {
    query.span[a] = cell_of(static_cast<double>(mouse[a]) - r, index->grid_size[a]);
    query.span[a + 2] = cell_of(static_cast<double>(mouse[a]) + r, index->grid_size[a]);
  }
  const int32_t across = query.span[2] - query.span[0] + 1;
  const int32_t cells = across * (query.span[3] - query.span[1] + 1);
  scratch_reserve(&index->cell_slots, cells * 2);
  int32_t* offsets = index->cell_slots.items;
  int64_t found = 0;
  for (int32_t c = 0; c < cells; c++) {
    offsets[c] = static_cast<int32_t>(found);
    found += cell_at(index, query.span[0] + c % across, query.span[1] + c / across)->count;
    if (found > INT32_MAX) std::abort();  // out of memory long before
  }
  scratch_reserve(&index->query_found, static_cast<int32_t>(found));
  query.offsets = offsets;
  query.counts = offsets + cells;
  query.found = index->query_found.items;
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1;
  task_run_range(0, cells, &query, query_cell, &settings);

  // Each point once, by its bit; the words that gained one.
  uint64_t* bits = index->hit_bits;
  int32_t first_word = INT32_MAX, last_word = -1;
  for (int32_t c = 0; c < cells; c++) {
    const int32_t* listed = query.found + offsets[c];
    for (int32_t j = 0, n = query.counts[c]; j < n; j++) {
      const int32_t word = listed[j] >> 6;
      bits[word] |= uint64_t(1) << (listed[j] & 63);
      if (word < first_word) first_word = word;
      if (word > last_word) last_word = word;
    }
  }
  if (last_word < first_word) return;
  take_bits(index, first_word, last_word);
}
