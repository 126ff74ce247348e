#include "brush/stroke_index.h"

#include <cstdlib>
#include <cstring>

#include "brush/edit_access.h"
#include "brush/key_lengths.h"
#include "brush/range_drivers.h"
#include "brush/stroke_index_grid.h"
#include "hostdata/view_projection.h"
#include "math/vector.h"
#include "support/scope_guard.h"
#include "support/task.h"

namespace {

bool index_enabled = true;

const float (*view_projection_of(const void* region))[4] {
  return host_ptr(host_get(region, host::HostViewRegion::region_view), host::HostRegionView::view_projection);
}

void read_region_size(const void* region, int32_t size[2]) {
  size[0] = host_get(region, host::HostViewRegion::width);
  size[1] = host_get(region, host::HostViewRegion::height);
}

// What one read of a point's keys gives: its box, whether every key was read at
// its world position, and (when asked) whether it counts as selected.
struct PointRead {
  bool world_keys;
  bool selected;
};

// The point's box, with `pixels` also its keys' pixel words (BrushKeyPixels)
// and positions, and with select_mode >= 0 also edit_point_has_selection's
// answer for that mode, from the same read of the keys. The flags are read in a
// loop of their own, whose reads do not wait on each other, so the keys come
// from memory together; then the projection finds them in cache.
PointRead project_box(const View3DProjector* projector, void* point, int32_t box[4], int32_t select_mode,
                      uint32_t* pixels, float (*positions)[3]) {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  PointRead read{false, false};
  const int32_t key_count = host_get(point, EditPoint::key_count);
  const void* keys = host_get(point, EditPoint::keys);
  if (key_count > 0 && keys != nullptr) {
    const View3DProjector p = *projector;
    int16_t all_flags = -1;
    bool selected_visible = false;
    for (int32_t k = 0; k < key_count; k++) {
      const int16_t flag = host_get(host_elem(keys, EditKey::stride, k), EditKey::flag);
      all_flags &= flag;
      selected_visible |= (flag & (EditKey::flag_selected | EditKey::flag_hidden)) == EditKey::flag_selected;
    }
    for (int32_t k = 0; k < key_count; k++) {
      const void* key = host_elem(keys, EditKey::stride, k);
      const float* position = brush_edit_key_position(key);
      if (pixels != nullptr) std::memcpy(positions[k], position, sizeof(float[3]));
      int pixel[2];
      // The very projection of the screen hit test, so a key lands on the same pixel.
      if (!view3d_projector_window_int(&p, position, pixel)) {
        if (pixels != nullptr) pixels[k] = BRUSH_KEY_OUTSIDE;
        continue;
      }
      if (pixels != nullptr) pixels[k] = uint32_t(pixel[0]) | (uint32_t(pixel[1]) << 16);
      x0 = pixel[0] < x0 ? pixel[0] : x0;
      y0 = pixel[1] < y0 ? pixel[1] : y0;
      x1 = pixel[0] > x1 ? pixel[0] : x1;
      y1 = pixel[1] > y1 ? pixel[1] : y1;
    }
    read.world_keys = (all_flags & EditKey::flag_use_world) != 0;
    if (select_mode >= 0 && !edit_point_hidden(point)) {
      read.selected = select_mode == EditSettings::select_tip
                          ? edit_key_selected(host_elem(keys, EditKey::stride, key_count - 1))
                          : selected_visible;
    }
  } else if (select_mode >= 0) {
    read.selected = edit_point_has_selection(point, select_mode);
  }
  box[0] = x0;
  box[1] = y0;
  box[2] = x1;
  box[3] = y1;
  return read;
}

void list_push(StrokeIndexList* list, int32_t point, int32_t point_count) {
  if (list->all) return;
  // A point enters at most once per bit it stands for; a full list stands for all.
  if (list->count >= point_count) {
    list->all = true;
    return;
  }
  list->points[list->count++] = point;
}

void list_set_all(StrokeIndexList* list) {
  list->all = true;
  list->count = 0;
}

// Sets `bits` on the point, listing it where a bit is new.
void mark(StrokeIndex* index, int32_t i, uint8_t bits) {
  const uint8_t added = static_cast<uint8_t>(bits & ~index->state[i]);
  index->state[i] |= bits;
  if (added & STROKE_INDEX_BOX_STALE) list_push(&index->stale_boxes, i, index->point_count);
  if (added & STROKE_INDEX_LENGTHS_STALE) list_push(&index->stale_lengths, i, index->point_count);
  if (added & STROKE_INDEX_MOVED) list_push(&index->moved, i, index->point_count);
}

// Lists `count` points in one go from any task: the slots are taken at once,
// and a list that would outgrow the point count stands for every point.
void list_push_shared(StrokeIndexList* list, const int32_t* points, int32_t count, int32_t point_count) {
  if (count == 0 || __atomic_load_n(&list->all, __ATOMIC_RELAXED)) return;
  const int32_t at = __atomic_fetch_add(&list->count, count, __ATOMIC_RELAXED);
  if (at > point_count - count) {
    __atomic_store_n(&list->all, true, __ATOMIC_RELAXED);
    return;
  }
  std::memcpy(list->points + at, points, static_cast<size_t>(count) * sizeof(int32_t));
}

// Hits per marking task.
constexpr int32_t kMarkChunk = 512;

// The step may move a candidate's keys: its lengths are redone after it, its
// box too unless the box was made from world positions only, and it is checked
// again at the next sample. A task marks a chunk of the hits (distinct points),
// then lists the new marks.
void mark_hits(void* userdata, int32_t chunk, const RangeTaskLocal* /*local*/) {
  StrokeIndex* index = static_cast<StrokeIndex*>(userdata);
  const int32_t begin = chunk * kMarkChunk;
  const int32_t end = begin + kMarkChunk < index->hit_count ? begin + kMarkChunk : index->hit_count;
  int32_t new_boxes[kMarkChunk], new_lengths[kMarkChunk], new_moved[kMarkChunk];
  int32_t box_count = 0, length_count = 0, moved_count = 0;
  for (int32_t j = begin; j < end; j++) {
    const int32_t i = index->hits[j];
    const uint8_t state = index->state[i];
    const uint8_t bits = STROKE_INDEX_MOVED | ((state & STROKE_INDEX_WORLD_KEYS) ? STROKE_INDEX_LENGTHS_STALE
                                                                                 : STROKE_INDEX_STALE);
    index->state[i] = state | bits;
    if (bits & ~state & STROKE_INDEX_BOX_STALE) new_boxes[box_count++] = i;
    if (bits & ~state & STROKE_INDEX_LENGTHS_STALE) new_lengths[length_count++] = i;
    if (bits & ~state & STROKE_INDEX_MOVED) new_moved[moved_count++] = i;
  }
  list_push_shared(&index->stale_boxes, new_boxes, box_count, index->point_count);
  list_push_shared(&index->stale_lengths, new_lengths, length_count, index->point_count);
  list_push_shared(&index->moved, new_moved, moved_count, index->point_count);
}

// Whether every key of point p is still at the position its box and pixels
// were made from: then making them again would give the same bits.
bool keys_unmoved(const StrokeIndex* index, void* edit, int32_t p) {
  if (!index->key_ready[p]) return false;
  void* point = brush_edit_point(edit, p);
  const int32_t key_count = host_get(point, EditPoint::key_count);
  if (key_count != index->key_count[p] || key_count <= 0) return false;
  const void* keys = host_get(point, EditPoint::keys);
  const float(*positions)[3] = index->key_positions + index->key_first[p];
  for (int32_t k = 0; k < key_count; k++) {
    const float* now = brush_edit_key_position(host_elem(keys, EditKey::stride, k));
    // Bit for bit: -0 is not 0 here, and a NaN is the NaN it was.
    uint32_t a[3], b[3];
    std::memcpy(a, positions[k], sizeof(a));
    std::memcpy(b, now, sizeof(b));
    if ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) return false;
  }
  return true;
}

struct PointsData {
  StrokeIndex* index;
  void* edit;
  const View3DProjector* projector;
  const int32_t* list;  // null: the range index is the point index
  // Every point, at a fill: re-projection also writes the point's span.
  bool fill;
  // With select_mode >= 0, re-projection also answers edit_any_selected for
  // that mode in `selected`, while the point's keys are in cache.
  int32_t select_mode;
  bool selected;
  int32_t count;  // of the range
  // At a fill: also recompute the point's lengths, while its keys are in cache.
  bool lengths;
};

inline int32_t point_at(const PointsData* d, int32_t i) { return d->list != nullptr ? d->list[i] : i; }

void reproject_point(void* userdata, int32_t i, const RangeTaskLocal* /*local*/) {
  PointsData* d = static_cast<PointsData*>(userdata);
  StrokeIndex* index = d->index;
  const int32_t p = point_at(d, i);
  void* point = brush_edit_point(d->edit, p);
  brush_prefetch_ahead(d->edit, d->list, i, d->count, false);
  // Once a point answers, the rest cannot change the answer.
  const int32_t select_mode =
      d->select_mode >= 0 && !__atomic_load_n(&d->selected, __ATOMIC_RELAXED) ? d->select_mode : -1;
  const uint8_t state = index->state[p];
  // A hair the last sample moved whose keys are back where its box was made
  // from (the caller's refresh rewrote them, or the step left them) keeps its
  // box and pixels. The check runs here rather than at the sample's start, so it
  // shares this pass's threads; a fill lays out every span, so it reprojects.
  // CHECK stays set on a kept box, for the grid step after the pass.
  if ((state & STROKE_INDEX_CHECK) && !d->fill && keys_unmoved(index, d->edit, p)) {
    index->state[p] = static_cast<uint8_t>(state & ~STROKE_INDEX_BOX_STALE);
    return;
  }
  if (!(state & STROKE_INDEX_BOX_STALE)) {
    if (select_mode >= 0 && edit_point_has_selection(point, select_mode)) {
      __atomic_store_n(&d->selected, true, __ATOMIC_RELAXED);
    }
    return;
  }
  // A point whose box is made again has its key pixels made with it, at the
  // first sample's pass over every point as well: the keys are in registers
  // there and the slots are written in order, where a step would read the keys
  // again and write its candidates' slots apart in memory. Measured on 100,000
  // hairs, the pass takes a little longer and the steps much less, on one
  // thread and on eight.
  uint32_t* pixels = nullptr;
  float(*positions)[3] = nullptr;
  if (index->key_count[p] > 0 && index->key_count[p] == host_get(point, EditPoint::key_count)) {
    pixels = index->key_pixels + index->key_first[p];
    positions = index->key_positions + index->key_first[p];
  }
  index->key_ready[p] = pixels != nullptr ? 1 : 0;
  const PointRead read = project_box(d->projector, point, index->boxes[p], select_mode, pixels, positions);
  if (read.selected) __atomic_store_n(&d->selected, true, __ATOMIC_RELAXED);
  uint8_t kept = state & (STROKE_INDEX_LENGTHS_STALE | STROKE_INDEX_MOVED);
  if (d->lengths) {
    kept &= static_cast<uint8_t>(~STROKE_INDEX_LENGTHS_STALE);
    edit_point_recompute_lengths(d->edit, p);
  }
  index->state[p] = static_cast<uint8_t>(kept | (read.world_keys ? STROKE_INDEX_WORLD_KEYS : 0));
  if (d->fill) stroke_grid_span(index, index->boxes[p], index->spans[p]);
}

void refresh_lengths(StrokeIndex* index, void* edit, int32_t i) {
  if (!(index->state[i] & STROKE_INDEX_LENGTHS_STALE)) return;
  // A point without the recalc bit or without segments has its lengths left
  // alone, and it can gain either only through a path that marks it stale
  // again (a hit, a mirror copy, a step of a tool the index does not serve).
  index->state[i] &= static_cast<uint8_t>(~STROKE_INDEX_LENGTHS_STALE);
  edit_point_recompute_lengths(edit, i);
}

void lengths_point(void* userdata, int32_t i, const RangeTaskLocal* /*local*/) {
  const PointsData* d = static_cast<const PointsData*>(userdata);
  const int32_t p = point_at(d, i);
  if (!(d->index->state[p] & STROKE_INDEX_LENGTHS_STALE)) return;
  if (d->list != nullptr) brush_prefetch_ahead(d->edit, d->list, i, d->count, true);
  refresh_lengths(d->index, d->edit, p);
}

void run_points(PointsData* data, int32_t count, RangeTaskFunc func, int32_t grain) {
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = grain;
  task_run_range(0, count, data, func, &settings);
}

bool index_matches(const StrokeIndex* index, void* edit) {
  return index != nullptr && index->built && index->point_count == host_get(edit, EditCache::point_count) &&
         index->points == host_get(edit, EditCache::points);
}

void* checked_malloc(size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) std::abort();
  return block;
}

// Frees an array and leaves its pointer null.
template <typename T>
void free_array(T*& array) {
  std::free(array);
  array = nullptr;
}

// The per-point arrays (those sized by the point count).
void free_point_arrays(StrokeIndex* index) {
  free_array(index->boxes);
  free_array(index->spans);
  free_array(index->state);
  free_array(index->stale_boxes.points);
  free_array(index->stale_lengths.points);
  free_array(index->moved.points);
  free_array(index->hit_bits);
  free_array(index->hits);
  free_array(index->matrices.matrices);
  free_array(index->matrices.ready);
  free_array(index->key_first);
  free_array(index->key_count);
  free_array(index->key_ready);
}

void free_key_slots(StrokeIndex* index) {
  std::free(index->key_pixels);
  std::free(index->key_positions);
  index->key_pixels = nullptr;
  index->key_positions = nullptr;
  index->key_capacity = 0;
}

// Points per task when key slots are laid out.
constexpr int32_t kSlotChunk = 4096;

struct SlotLayout {
  StrokeIndex* index;
  void* edit;
  int32_t count;
  int64_t* chunk_first;  // per chunk: its keys, then its first slot
};

template <typename F>
void for_chunk_points(const SlotLayout* l, int32_t c, F f) {
  const int32_t begin = c * kSlotChunk;
  const int32_t end = begin + kSlotChunk < l->count ? begin + kSlotChunk : l->count;
  for (int32_t i = begin; i < end; i++) {
    const int32_t keys = host_get(brush_edit_point(l->edit, i), EditPoint::key_count);
    f(i, keys > 0 ? keys : 0);
  }
}

void count_chunk_keys(void* userdata, int32_t c, const RangeTaskLocal* /*local*/) {
  const SlotLayout* l = static_cast<const SlotLayout*>(userdata);
  int64_t keys = 0;
  for_chunk_points(l, c, [&](int32_t, int32_t k) { keys += k; });
  l->chunk_first[c] = keys;
}

void place_chunk_slots(void* userdata, int32_t c, const RangeTaskLocal* /*local*/) {
  const SlotLayout* l = static_cast<const SlotLayout*>(userdata);
  int64_t at = l->chunk_first[c];
  for_chunk_points(l, c, [&](int32_t i, int32_t k) {
    l->index->key_first[i] = static_cast<int32_t>(at);
    l->index->key_count[i] = k;
    at += k;
  });
}

// Lays out a slot per key of every point, as the points' key counts are now,
// the points in order; a range task per chunk of points counts its keys, then
// places its slots. Past 2^31 keys in all, no point gets slots.
void lay_out_key_slots(StrokeIndex* index, void* edit, int32_t count) {
  const int32_t chunks = count > 0 ? (count - 1) / kSlotChunk + 1 : 0;
  int64_t* chunk_first = static_cast<int64_t*>(checked_malloc(sizeof(int64_t) * static_cast<size_t>(chunks > 0 ? chunks : 1)));
  auto release = scope_exit([&] { std::free(chunk_first); });
  SlotLayout layout{index, edit, count, chunk_first};
  RangeTaskSettings settings{};
  settings.use_threading = chunks > 2;
  settings.min_iter_per_thread = 1;
  task_run_range(0, chunks, &layout, count_chunk_keys, &settings);
  int64_t total = 0;
  for (int32_t c = 0; c < chunks; c++) {
    const int64_t keys = chunk_first[c];
    chunk_first[c] = total;
    total += keys;
  }
  if (total > INT32_MAX) {
    std::memset(index->key_count, 0, sizeof(int32_t) * static_cast<size_t>(count));
    total = 0;
  } else {
    task_run_range(0, chunks, &layout, place_chunk_slots, &settings);
  }
  if (total > index->key_capacity) {  // total > 0 here
    free_key_slots(index);
    index->key_pixels = static_cast<uint32_t*>(checked_malloc(static_cast<size_t>(total) * sizeof(uint32_t)));
    index->key_positions = static_cast<float(*)[3]>(checked_malloc(static_cast<size_t>(total) * sizeof(float[3])));
    index->key_capacity = total;
  }
  // Every point's box is made again before a step reads its slots, and that
  // leaves key_ready as it should be.
  index->key_view = BrushKeyPixels{index->key_first, index->key_count, index->key_pixels, index->key_ready};
}

// Every box and every point's lengths to be made again.
void mark_everything_stale(StrokeIndex* index) {
  std::memset(index->state, STROKE_INDEX_STALE, static_cast<size_t>(index->point_count > 0 ? index->point_count : 1));
  list_set_all(&index->stale_boxes);
  list_set_all(&index->stale_lengths);
}

// Sizes everything for the edit cache and the region; every point stale. The
// per-point arrays are made anew only when the point count changed (or there
// are none yet), so a kept index's arrays serve the next stroke: each is written
// here or by the refresh of every box before it is read, and hit_bits is all
// clear between steps.
void reset(StrokeIndex* index, void* edit, const float (*view_projection)[4], const int32_t region_size[2]) {
  const int32_t count = host_get(edit, EditCache::point_count);
  const size_t n = static_cast<size_t>(count > 0 ? count : 1);
  if (index->point_count != count || index->boxes == nullptr) {
    free_point_arrays(index);
    index->boxes = static_cast<int32_t(*)[4]>(checked_malloc(n * sizeof(int32_t[4])));
    index->spans = static_cast<int32_t(*)[4]>(checked_malloc(n * sizeof(int32_t[4])));
    index->state = static_cast<uint8_t*>(checked_malloc(n));
    index->stale_boxes.points = static_cast<int32_t*>(checked_malloc(n * sizeof(int32_t)));
    index->stale_lengths.points = static_cast<int32_t*>(checked_malloc(n * sizeof(int32_t)));
    index->moved.points = static_cast<int32_t*>(checked_malloc(n * sizeof(int32_t)));
    index->hit_bits = static_cast<uint64_t*>(std::calloc((n + 63) / 64, sizeof(uint64_t)));
    index->hits = static_cast<int32_t*>(checked_malloc(n * sizeof(int32_t)));
    if (index->hit_bits == nullptr) std::abort();
    index->matrices.matrices = static_cast<float(*)[2][4][4]>(checked_malloc(n * sizeof(float[2][4][4])));
    index->matrices.ready = static_cast<uint8_t*>(checked_malloc(n));
    index->key_first = static_cast<int32_t*>(checked_malloc(n * sizeof(int32_t)));
    index->key_count = static_cast<int32_t*>(checked_malloc(n * sizeof(int32_t)));
    index->key_ready = static_cast<uint8_t*>(checked_malloc(n));
  }
  lay_out_key_slots(index, edit, count);
  std::memset(index->matrices.ready, 0, n);
  stroke_grid_size(index, region_size);
  index->point_count = count;
  index->points = host_get(edit, EditCache::points);
  std::memcpy(index->view_projection, view_projection, sizeof(index->view_projection));
  index->region_size[0] = region_size[0];
  index->region_size[1] = region_size[1];
  index->built = true;
  // Nothing has moved yet: the boxes are made from the keys as they are now.
  mark_everything_stale(index);
  index->moved.all = false;
  index->moved.count = 0;
}

// Forgets the kept hair matrices when anything they are made from changed.
void check_matrices(StrokeIndex* index, const BrushStrokeContext* ctx) {
  void* edit = ctx->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  const void* mesh = edit_final_mesh(edit);
  const void* sources[4] = {mesh, mesh != nullptr ? host_get(mesh, host::Mesh::verts) : nullptr, psys,
                            psys != nullptr ? host_get(psys, Psys::particles) : nullptr};
  const int32_t emit_from = psys != nullptr ? psys_emit_from(psys) : 0;
  const int32_t particle_count = psys != nullptr ? host_get(psys, Psys::particle_count) : 0;
  float object[4][4] = {};
  if (ctx->object != nullptr) std::memcpy(object, host_ptr(ctx->object, host::Object::world_matrix), sizeof(object));
  if (std::memcmp(sources, index->matrices_sources, sizeof(sources)) == 0 &&
      std::memcmp(object, index->matrices_object, sizeof(object)) == 0 && emit_from == index->matrices_emit_from &&
      particle_count == index->matrices_particle_count) {
    return;
  }
  std::memset(index->matrices.ready, 0, static_cast<size_t>(index->point_count > 0 ? index->point_count : 1));
  std::memcpy(index->matrices_sources, sources, sizeof(sources));
  std::memcpy(index->matrices_object, object, sizeof(object));
  index->matrices_emit_from = emit_from;
  index->matrices_particle_count = particle_count;
}

// Brings every stale box up to date and lists the points in their cells. With
// a select_mode >= 0 (only when every box is stale, so that every point is
// read), also returns edit_any_selected's answer for it; with `lengths` (only
// then too), also brings every point's lengths up to date.
bool refresh_boxes(StrokeIndex* index, void* edit, const void* region, int32_t select_mode, bool lengths) {
  StrokeIndexList* stale = &index->stale_boxes;
  View3DProjector projector;
  view3d_projector_init(&projector, region);
  bool selected = false;
  if (stale->all) {
    PointsData data{index, edit, &projector, nullptr, true, select_mode, false, index->point_count, lengths};
    run_points(&data, index->point_count, reproject_point, 1024);
    selected = data.selected;
    if (lengths) {
      index->stale_lengths.all = false;
      index->stale_lengths.count = 0;
    }
    // The next step finds its candidates without the cells; a stroke of one
    // sample never needs them.
    index->grid_pending = true;
    index->grid_scanned = false;
  } else {
    PointsData data{index, edit, &projector, stale->points, false, -1, false, stale->count, false};
    run_points(&data, stale->count, reproject_point, 64);
    for (int32_t j = 0; j < stale->count; j++) {
      const int32_t p = stale->points[j];
      if (index->state[p] & STROKE_INDEX_CHECK) {  // a kept box: its cells list it already
        index->state[p] &= static_cast<uint8_t>(~STROKE_INDEX_CHECK);
        continue;
      }
      if (index->grid_pending) {
        stroke_grid_span(index, index->boxes[p], index->spans[p]);  // the fill lists it there
      } else {
        stroke_grid_update(index, p);
      }
    }
  }
  stale->all = false;
  stale->count = 0;
  return selected;
}

// Resizes and empties the index when the edit cache's points or the view
// changed, and forgets kept matrices whose sources changed.
void check_inputs(StrokeIndex* index, const BrushStrokeContext* ctx) {
  void* edit = ctx->edit;
  int32_t region_size[2];
  read_region_size(ctx->region, region_size);
  const float(*view_projection)[4] = view_projection_of(ctx->region);
  const bool view_moved = std::memcmp(index->view_projection, view_projection, sizeof(index->view_projection)) != 0 ||
                          index->region_size[0] != region_size[0] || index->region_size[1] != region_size[1];
  if (!index_matches(index, edit) || view_moved) reset(index, edit, view_projection, region_size);
  check_matrices(index, ctx);
}

}  // namespace

void stroke_index_set_enabled(bool enabled) { index_enabled = enabled; }
bool stroke_index_enabled() { return index_enabled; }

StrokeIndex* stroke_index_create() {
  StrokeIndex* index = static_cast<StrokeIndex*>(std::calloc(1, sizeof(StrokeIndex)));
  if (index != nullptr) index->affinity = task_affinity_create();  // none: the passes balance as usual
  return index;
}

void stroke_index_destroy(StrokeIndex* index) {
  if (index == nullptr) return;
  stroke_grid_free(index);
  free_point_arrays(index);
  free_key_slots(index);
  task_affinity_destroy(index->affinity);
  std::free(index);
}

namespace {

// The index kept between strokes (see stroke_index_take); freed at unload.
struct KeptIndex {
  StrokeIndex* index = nullptr;
  ~KeptIndex() { stroke_index_destroy(index); }
} kept_index;

// Bytes of the arrays an index holds, roughly.
int64_t index_bytes(const StrokeIndex* index) {
  const int64_t per_point = 2 * sizeof(int32_t[4]) + 4 * sizeof(int32_t) + sizeof(float[2][4][4]) +
                            2 * sizeof(int32_t) + 4;
  return int64_t(index->point_count) * per_point + index->key_capacity * int64_t(sizeof(uint32_t) + sizeof(float[3])) +
         index->cell_pool_capacity * int64_t(sizeof(int32_t)) +
         int64_t(index->grid_size[0]) * index->grid_size[1] * int64_t(sizeof(StrokeIndexCell));
}

}  // namespace

StrokeIndex* stroke_index_take() {
  StrokeIndex* index = kept_index.index;
  kept_index.index = nullptr;
  return index != nullptr ? index : stroke_index_create();
}

void stroke_index_keep(StrokeIndex* index) {
  if (index == nullptr) return;
  if (index_bytes(index) > kStrokeIndexKeptBytes) {
    stroke_index_destroy(index);
    return;
  }
  index->built = false;
  // Which thread ran which part of the candidate list belongs to this stroke
  // (and its thread count): the next stroke starts without it.
  task_affinity_destroy(index->affinity);
  index->affinity = task_affinity_create();
  stroke_index_free_kept();
  kept_index.index = index;
}

void stroke_index_free_kept() {
  stroke_index_destroy(kept_index.index);
  kept_index.index = nullptr;
}

bool stroke_index_serves(const BrushStrokeContext* ctx, uint16_t brush_type) {
  if (brush_is_3d(ctx)) return false;
  switch (static_cast<BrushType>(brush_type)) {
    case BrushType::comb:
    case BrushType::smooth:
    case BrushType::length:
    case BrushType::lift:
      return true;
    default:
      return false;
  }
}

int32_t stroke_index_prepare(StrokeIndex* index, const BrushStrokeContext* ctx, int32_t select_mode) {
  check_inputs(index, ctx);
  const bool scans = edit_select_mode_scans(select_mode);
  // Fused only when the refresh reads every point.
  const bool fused = scans && index->stale_boxes.all;
  // The first step's post-step work recomputes the lengths of every point
  // unless lengths are kept; the step moves only its candidates (marked stale
  // again when it begins), so the other points' lengths are the same done now,
  // while their keys are read for their boxes.
  const bool lengths = index->stale_boxes.all && !edit_lengths_kept(ctx->scene);
  const bool selected = refresh_boxes(index, ctx->edit, ctx->region, fused ? select_mode : -1, lengths);
  if (!scans) return 0;
  return fused ? (selected ? 1 : 0) : edit_any_selected(ctx->edit, select_mode);
}

void stroke_index_begin_sample(StrokeIndex* index) {
  if (index == nullptr || !index->built) return;
  StrokeIndexList* moved = &index->moved;
  if (moved->all) {
    for (int32_t i = 0; i < index->point_count; i++) {
      index->state[i] = static_cast<uint8_t>((index->state[i] | STROKE_INDEX_BOX_STALE) & ~STROKE_INDEX_MOVED);
    }
    list_set_all(&index->stale_boxes);
  } else {
    // Each listed hair whose box is fresh is checked at the next refresh of the
    // stale boxes, which the sample's first step runs before it looks for hits.
    for (int32_t j = 0; j < moved->count; j++) {
      const int32_t i = moved->points[j];
      uint8_t state = static_cast<uint8_t>(index->state[i] & ~STROKE_INDEX_MOVED);
      if (!(state & STROKE_INDEX_BOX_STALE)) {
        state |= STROKE_INDEX_BOX_STALE | STROKE_INDEX_CHECK;
        list_push(&index->stale_boxes, i, index->point_count);
      }
      index->state[i] = state;
    }
  }
  moved->all = false;
  moved->count = 0;
}

void stroke_index_begin_step(StrokeIndex* index, BrushStrokeContext* ctx) {
  check_inputs(index, ctx);
  refresh_boxes(index, ctx->edit, ctx->region, -1, false);
  if (index->grid_pending && !index->grid_scanned) {
    stroke_grid_scan(index, ctx->mouse, ctx->radius_px);
    index->grid_scanned = true;
  } else {
    if (index->grid_pending) {
      stroke_grid_fill(index);
      index->grid_pending = false;
    }
    stroke_grid_collect(index, ctx->mouse, ctx->radius_px);
  }
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1;
  task_run_range(0, (index->hit_count + kMarkChunk - 1) / kMarkChunk, index, mark_hits, &settings);
  ctx->hit_candidates = index->hits;
  ctx->hit_candidate_count = index->hit_count;
  ctx->hit_affinity = index->affinity;
  ctx->hit_keys = &index->key_view;
}

void stroke_index_mark_all_stale(StrokeIndex* index) {
  if (index == nullptr || !index->built) return;
  mark_everything_stale(index);
  list_set_all(&index->moved);
}

void stroke_index_mark_stale(StrokeIndex* index, int32_t point_index) {
  if (index != nullptr && index->built && point_index >= 0 && point_index < index->point_count) {
    mark(index, point_index, STROKE_INDEX_STALE | STROKE_INDEX_MOVED);
  }
}

void stroke_index_invalidate(StrokeIndex* index) {
  if (index != nullptr) index->built = false;
}

void stroke_index_recompute_lengths(StrokeIndex* index, void* edit) {
  if (!index_matches(index, edit)) {
    edit_keys_recompute_lengths(edit);
    return;
  }
  StrokeIndexList* stale = &index->stale_lengths;
  const int32_t count = stale->all ? index->point_count : stale->count;
  PointsData data{index, edit, nullptr, stale->all ? nullptr : stale->points, false, -1, false, count, false};
  run_points(&data, count, lengths_point, 256);
  stale->all = false;
  stale->count = 0;
}

void stroke_index_hit_keys(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  StrokeIndexPass* pass = static_cast<StrokeIndexPass*>(userdata);
  brush_range_hit_keys_cached(&pass->range, point_index, local, &pass->index->matrices);
  if (pass->lengths) refresh_lengths(pass->index, pass->range.edit, point_index);
}

void stroke_index_hit_points(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  StrokeIndexPass* pass = static_cast<StrokeIndexPass*>(userdata);
  brush_range_hit_points_walker_rule(&pass->range, point_index, local);
  if (pass->lengths) refresh_lengths(pass->index, pass->range.edit, point_index);
}
