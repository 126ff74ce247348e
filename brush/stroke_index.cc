#include "brush/stroke_index.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/post_step.h"
#include "brush/range_drivers.h"
#include "hostdata/view_projection.h"
#include "math/vector.h"
#include "support/task.h"

namespace {

namespace E = host::ParticleEditCache;
namespace EP = host::PTCacheEditPoint;
namespace EK = host::PTCacheEditKey;

bool index_enabled = true;

// Slack in pixels on the circle test, so that no rounding of the hit test's own
// float distance can put a key inside the brush that the box test left out.
constexpr double kCirclePad = 1.0;

const float (*view_projection_of(const void* region))[4] {
  return host_ptr(host_get(region, host::HostViewRegion::region_view), host::HostRegionView::view_projection);
}

void read_region_size(const void* region, int32_t size[2]) {
  size[0] = host_get(region, host::HostViewRegion::width);
  size[1] = host_get(region, host::HostViewRegion::height);
}

// The point's box; true when every key was read at its world position.
bool project_box(const void* region, void* point, int32_t box[4]) {
  box[0] = box[1] = INT32_MAX;
  box[2] = box[3] = INT32_MIN;
  const int32_t key_count = host_get(point, EP::key_count);
  if (key_count <= 0 || host_get(point, EP::keys) == nullptr) return false;
  bool world_keys = true;
  for (int32_t k = 0; k < key_count; k++) {
    const void* key = brush_edit_key(point, k);
    if (!(host_get(key, EK::flag) & EDIT_KEY_USE_WORLD)) world_keys = false;
    int pixel[2];
    // The very call of the screen hit test, so a key lands on the same pixel.
    if (view3d_project_to_region_int(region, brush_edit_key_position(key), pixel, VIEW3D_PROJ_TEST_WINDOW) !=
        VIEW3D_PROJ_OK) {
      continue;
    }
    if (pixel[0] < box[0]) box[0] = pixel[0];
    if (pixel[1] < box[1]) box[1] = pixel[1];
    if (pixel[0] > box[2]) box[2] = pixel[0];
    if (pixel[1] > box[3]) box[3] = pixel[1];
  }
  return world_keys;
}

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

struct StepData {
  StrokeIndex* index;
  const BrushStrokeContext* ctx;
  void* edit;
  double reach;
};

void begin_step_point(void* userdata, int32_t i, const RangeTaskLocal* /*local*/) {
  const StepData* d = static_cast<const StepData*>(userdata);
  StrokeIndex* index = d->index;
  uint8_t state = index->state[i];
  if (state & STROKE_INDEX_BOX_STALE) {
    const bool world_keys = project_box(d->ctx->region, brush_edit_point(d->edit, i), index->boxes[i]);
    state = static_cast<uint8_t>((state & STROKE_INDEX_LENGTHS_STALE) | (world_keys ? STROKE_INDEX_WORLD_KEYS : 0));
  }
  const bool candidate = box_meets_circle(index->boxes[i], d->ctx->mouse, d->reach);
  index->candidates[i] = candidate ? 1 : 0;
  // The step may move a candidate's keys: its lengths are redone after it, and
  // its box too unless the box was made from world positions only.
  if (candidate) state |= (state & STROKE_INDEX_WORLD_KEYS) ? STROKE_INDEX_LENGTHS_STALE : STROKE_INDEX_STALE;
  index->state[i] = state;
}

void refresh_lengths(StrokeIndex* index, void* edit, int32_t i) {
  if (!(index->state[i] & STROKE_INDEX_LENGTHS_STALE)) return;
  // A point without the recalc bit or without segments has its lengths left
  // alone, and it can gain either only through a path that marks it stale
  // again (a hit, a mirror copy, a step of a tool the index does not serve).
  index->state[i] &= static_cast<uint8_t>(~STROKE_INDEX_LENGTHS_STALE);
  void* point = brush_edit_point(edit, i);
  const int32_t key_count = host_get(point, EP::key_count);
  if (!(host_get(point, EP::flag) & EDIT_POINT_RECALC) || key_count <= 1) return;
  void* key = brush_edit_key(point, 0);
  for (int32_t k = 0; k + 1 < key_count; k++) {
    void* next = brush_edit_key(point, k + 1);
    host_set(key, EK::length, vec3_distance(host_get(key, EK::position), host_get(next, EK::position)));
    key = next;
  }
}

void lengths_point(void* userdata, int32_t i, const RangeTaskLocal* /*local*/) {
  const StepData* d = static_cast<const StepData*>(userdata);
  refresh_lengths(d->index, d->edit, i);
}

void run_points(StepData* data, int32_t count, RangeTaskFunc func) {
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1024;
  task_run_range(0, count, data, func, &settings);
}

bool index_matches(const StrokeIndex* index, void* edit) {
  return index != nullptr && index->built && index->point_count == host_get(edit, E::point_count) &&
         index->points == host_get(edit, E::points);
}

}  // namespace

void stroke_index_set_enabled(bool enabled) { index_enabled = enabled; }
bool stroke_index_enabled() { return index_enabled; }

StrokeIndex* stroke_index_create() { return static_cast<StrokeIndex*>(std::calloc(1, sizeof(StrokeIndex))); }

void stroke_index_destroy(StrokeIndex* index) {
  if (index == nullptr) return;
  std::free(index->boxes);
  std::free(index->state);
  std::free(index->candidates);
  std::free(index);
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

const uint8_t* stroke_index_begin_step(StrokeIndex* index, const BrushStrokeContext* ctx) {
  void* edit = ctx->edit;
  const int32_t count = host_get(edit, E::point_count);
  int32_t region_size[2];
  read_region_size(ctx->region, region_size);
  const float(*view_projection)[4] = view_projection_of(ctx->region);
  const bool view_moved = std::memcmp(index->view_projection, view_projection, sizeof(index->view_projection)) != 0 ||
                          index->region_size[0] != region_size[0] || index->region_size[1] != region_size[1];
  if (!index_matches(index, edit) || view_moved) {
    if (index->point_count != count || !index->built) {
      const size_t n = static_cast<size_t>(count > 0 ? count : 1);
      std::free(index->boxes);
      std::free(index->state);
      std::free(index->candidates);
      index->boxes = static_cast<int32_t(*)[4]>(std::malloc(n * sizeof(int32_t[4])));
      index->state = static_cast<uint8_t*>(std::malloc(n));
      index->candidates = static_cast<uint8_t*>(std::malloc(n));
    }
    index->point_count = count;
    index->points = host_get(edit, E::points);
    std::memcpy(index->view_projection, view_projection, sizeof(index->view_projection));
    index->region_size[0] = region_size[0];
    index->region_size[1] = region_size[1];
    std::memset(index->state, STROKE_INDEX_STALE, static_cast<size_t>(count > 0 ? count : 1));
    index->built = true;
  }
  StepData data{index, ctx, edit, circle_reach(ctx->radius_px)};
  run_points(&data, count, begin_step_point);
  return index->candidates;
}

void stroke_index_mark_all_stale(StrokeIndex* index) {
  if (index == nullptr || !index->built) return;
  std::memset(index->state, STROKE_INDEX_STALE, static_cast<size_t>(index->point_count > 0 ? index->point_count : 1));
}

void stroke_index_invalidate(StrokeIndex* index) {
  if (index != nullptr) index->built = false;
}

void stroke_index_recompute_lengths(StrokeIndex* index, void* edit) {
  if (!index_matches(index, edit)) {
    edit_keys_recompute_lengths(edit);
    return;
  }
  StepData data{index, nullptr, edit, 0.0};
  run_points(&data, index->point_count, lengths_point);
}

void stroke_index_hit_keys(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  StrokeIndexPass* pass = static_cast<StrokeIndexPass*>(userdata);
  brush_range_hit_keys(&pass->range, point_index, local);
  if (pass->lengths && pass->index->candidates[point_index]) {
    refresh_lengths(pass->index, pass->range.edit, point_index);
  }
}

void stroke_index_hit_points(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  StrokeIndexPass* pass = static_cast<StrokeIndexPass*>(userdata);
  brush_range_hit_points_walker_rule(&pass->range, point_index, local);
  if (pass->lengths && pass->index->candidates[point_index]) {
    refresh_lengths(pass->index, pass->range.edit, point_index);
  }
}
