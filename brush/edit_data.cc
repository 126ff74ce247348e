/*
 * Builds and tears down the stroke handle. create_brush_edit_data copies the brush settings into a
 * zeroed handle. It then refuses the stroke, freeing the handle, for a non-zero hair type, an
 * unusable depth image or a missing edit cache. Otherwise it starts the task scheduler and calls
 * brush_stroke_context_create. That function centres the stroke on the world box of the selected
 * visible keys, computed in parallel chunks, or on the object's bounding box. It derives the depth
 * factor there and keeps its own copy of the depth image. Release frees the context and calls
 * every tool's stroke_end. destroy_brush_edit_data then frees the handle and releases the
 * scheduler, undoing create's steps.
 */
#include "brush/edit_data.h"

#include <cstdlib>
#include <cstring>

#include "brush/edit_access.h"
#include "brush/stroke_index.h"
#include "brush/tool_table.h"
#include "brush/velloria.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/particle_random.h"
#include "hostdata/view_projection.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/mem.h"
#include "support/scope_guard.h"
#include "support/task.h"

namespace {

// Min/max of the selected, visible keys of points [begin, end) in world space,
// folded into min/max; true when a key contributed.
bool selection_bounds_of(void* object, void* edit, int32_t begin, int32_t end, float min[3], float max[3]) {
  void* psys = host_get(edit, EditCache::particle_system);
  void* final_mesh = edit_final_mesh(edit);
  // emit_from is only read when a particle system exists; without one the keys use the identity
  // matrix.
  const int emit_from = psys != nullptr ? psys_emit_from(psys) : 0;
  bool any = false;
  for (int32_t i = begin; i < end; i++) {
    // With no list, entry i names point i, so the points ahead of i are requested.
    brush_prefetch_ahead(edit, nullptr, i, end, false);
    void* point = brush_edit_point(edit, i);
    if (edit_point_hidden(point)) continue;
    float hair_to_world[4][4];
    bool have_matrix = false;
    const int32_t key_count = host_get(point, EditPoint::key_count);
    for (int32_t k = 0; k < key_count; k++) {
      void* key = brush_edit_key(point, k);
      if (!edit_key_selected_visible(key)) {
        continue;
      }
      // The hair-to-world matrix is built at most once per point, and only when a selected visible
      // key is found, so points with no selection never pay for it.
      if (!have_matrix) {
        if (psys != nullptr) {
          // A point past the particle count (a stale edit cache) has no
          // particle to place its keys in the world: it adds nothing.
          const void* particle = edit_point_particle(edit, i);
          if (particle == nullptr) break;
          psys_hair_to_world_matrix(object, final_mesh, emit_from, particle, hair_to_world);
        } else {
          mat4_identity(hair_to_world);
        }
        have_matrix = true;
      }
      float co[3];
      mat4_transform_point(co, hair_to_world, host_get(key, EditKey::position));
      // The strict comparisons keep the first of equal values, which the chunked join relies on to
      // match the serial result.
      for (int a = 0; a < 3; a++) {
        if (co[a] < min[a]) min[a] = co[a];
        if (co[a] > max[a]) max[a] = co[a];
      }
      any = true;
    }
  }
  return any;
}

// Points per chunk of the parallel selection box.
constexpr int32_t kBoundsChunk = 2048;

struct BoundsChunks {
  void* object;
  void* edit;
  int32_t point_count;
  float (*bounds)[2][3];  // per chunk: min, max
  bool* any;
};

void bounds_chunk(void* userdata, int32_t c, const RangeTaskLocal* /*local*/) {
  const BoundsChunks* d = static_cast<const BoundsChunks*>(userdata);
  // Chunk c covers [c*2048, min(c*2048+2048, point_count)). For 5000 points, chunk 2 is [4096,
  // 5000).
  const int32_t begin = c * kBoundsChunk;
  const int32_t end = begin + kBoundsChunk < d->point_count ? begin + kBoundsChunk : d->point_count;
  // The sentinels lose to any real coordinate, so a chunk without selected keys leaves them
  // untouched.
  vec3_set(d->bounds[c][0], 1e30f, 1e30f, 1e30f);
  vec3_set(d->bounds[c][1], -1e30f, -1e30f, -1e30f);
  d->any[c] = selection_bounds_of(d->object, d->edit, begin, end, d->bounds[c][0], d->bounds[c][1]);
}

// Min/max of the selected, visible keys of the visible points in world space;
// false when no key contributed. Chunks of points run in parallel and are
// joined in point order: a fold that keeps the first of equal values (0 and
// -0 compare equal) ends on the same value whether it runs whole or in order
// over chunks, so the box is the serial one to the bit.
bool selection_bounds(void* object, void* edit, float min[3], float max[3]) {
  vec3_set(min, 1e30f, 1e30f, 1e30f);
  vec3_set(max, -1e30f, -1e30f, -1e30f);
  const int32_t count = host_get(edit, EditCache::point_count);
  // Ceiling division: 2048 points give 1 chunk, 2049 give 2, and 0 gives 0.
  const int32_t chunks = count > 0 ? (count - 1) / kBoundsChunk + 1 : 0;
  // A single chunk or an empty cache runs serially. With 0 points this returns false and leaves
  // the sentinel box.
  if (chunks <= 1) return selection_bounds_of(object, edit, 0, count, min, max);
  // One allocation holds chunks min/max pairs followed by chunks bool flags; the flags need no
  // alignment beyond one byte.
  void* block = std::malloc(static_cast<size_t>(chunks) * (sizeof(float[2][3]) + sizeof(bool)));
  if (block == nullptr) std::abort();
  // The guard frees the block on every return path after this point.
  auto release = scope_exit([&] { std::free(block); });
  BoundsChunks d{object, edit, count, static_cast<float(*)[2][3]>(block), nullptr};
  d.any = reinterpret_cast<bool*>(d.bounds + chunks);
  RangeTaskSettings settings{};
  settings.use_threading = true;
  // Each iteration is already a whole chunk of up to 2048 points, so one chunk per thread is
  // allowed.
  settings.min_iter_per_thread = 1;
  task_run_range(0, chunks, &d, bounds_chunk, &settings);
  bool any = false;
  for (int32_t c = 0; c < chunks; c++) {
    // Chunks with no contributing key are skipped, so only real keys can set `any`.
    if (!d.any[c]) continue;
    for (int a = 0; a < 3; a++) {
      if (d.bounds[c][0][a] < min[a]) min[a] = d.bounds[c][0][a];
      if (d.bounds[c][1][a] > max[a]) max[a] = d.bounds[c][1][a];
    }
    any = true;
  }
  return any;
}

// A depth image the hit tests can read whole: an allocator block of at least
// width x height floats.
bool depth_image_usable(void* const* buffers, int32_t buffer_count, const void* region) {
  if (buffer_count <= 0 || buffers == nullptr || buffers[0] == nullptr) return false;
  // Width and height are read as 16-bit unsigned and multiplied in 64 bits. A 1920x1080 region
  // needs at least 8,294,400 bytes.
  const uint64_t width = static_cast<uint16_t>(host_get(region, host::HostViewRegion::width));
  const uint64_t height = static_cast<uint16_t>(host_get(region, host::HostViewRegion::height));
  return mem_block_len(buffers[0]) >= width * height * sizeof(float);
}

}  // namespace

void brush_stroke_context_create(BrushEditData* handle, void* depsgraph, void* scene, void* object, void* psys,
                                 void* region, void* view3d, const float* depth, const BrushSettings* settings) {
  void* edit = host_get(psys, Psys::edit_cache);

  float min[3], max[3];
  // Without selected visible keys, the box is the object's bounding box corners moved into world
  // space by its world matrix.
  if (!selection_bounds(object, edit, min, max)) {
    const float(*world)[4] = host_ptr(object, host::Object::world_matrix);
    const void* bound_box = host_get(object, host::Object::bound_box);
    const float(*corners)[3] = host_ptr(bound_box, host::HostBoundBox::corners);
    bbox_minmax_transformed(corners, world, min, max);
  }
  float centre[3];
  // The centre is the box midpoint: min (-1,0,2) and max (3,4,2) give (1,2,2).
  for (int a = 0; a < 3; a++) centre[a] = (min[a] + max[a]) / 2.0f;

  // calloc zeroes the context, so every field not set below starts at zero or null.
  auto* ctx = static_cast<BrushStrokeContext*>(std::calloc(1, sizeof(BrushStrokeContext)));
  ctx->region = region;
  ctx->view3d = view3d;
  ctx->region_view = host_get(region, host::HostViewRegion::region_view);
  ctx->edit = edit;
  ctx->object = object;
  ctx->scene = scene;
  ctx->depsgraph = depsgraph;
  ctx->brush_data = settings->brush_data;
  ctx->flag = settings->flag;
  // X mirror is added to the brush flags only for a mesh object whose mesh data has the X-mirror
  // bit.
  if (host_get(object, host::Object::type) == host::Object::type_mesh) {
    void* mesh = host_get(object, host::Object::data);
    if (mesh != nullptr && (host_get(mesh, host::Mesh::mirror_flag) & host::Mesh::mirror_flag_x)) {
      ctx->flag |= BRUSH_FLAG_X_MIRROR;
    }
  }
  // The depth factor is taken at the box centre and kept on both the context and the handle.
  ctx->depth_factor = view3d_depth_factor(ctx->region_view, centre, nullptr);
  handle->depth_factor = ctx->depth_factor;
  ctx->orient_mode = settings->orient_mode;
  ctx->strength_adjust = settings->strength_adjust;
  ctx->limited_length = settings->limited_length;
  ctx->curving = settings->curving;
  ctx->strength_random = settings->strength_random;
  ctx->clip_range[0] = settings->clip_range[0];
  ctx->clip_range[1] = settings->clip_range[1];
  for (int c = 0; c < 3; c++) ctx->brush_color[c] = settings->brush_color[c];
  // Both dimensions are read the same way as in depth_image_usable, so the copied image is at
  // least width x height floats.
  ctx->depth_width = static_cast<uint16_t>(host_get(region, host::HostViewRegion::width));
  ctx->depth_height = static_cast<uint16_t>(host_get(region, host::HostViewRegion::height));
  // The context owns its own copy of the depth image, independent of the caller's buffer;
  // brush_stroke_context_release frees it with mem_free.
  ctx->depth = depth != nullptr ? static_cast<float*>(mem_duplicate(depth)) : nullptr;
  handle->context = ctx;
  frand_tables_init();
}

BrushEditData* create_brush_edit_data(void* reserved, void* depsgraph, void* scene, void* object, void* psys,
                                      void* region, void* view3d, void* const* buffers, int32_t buffer_count,
                                      const BrushSettings* settings) {
  (void)reserved;
  auto* handle = static_cast<BrushEditData*>(std::calloc(1, sizeof(BrushEditData)));
  handle->scene = scene;
  handle->object = object;
  handle->hair_type = settings->hair_type;
  handle->brush_type = settings->brush_type;
  handle->smooth_mode = settings->smooth_mode;
  handle->weight_mode = settings->weight_mode;
  // The handle starts marked as the first application of the stroke.
  handle->first = 1;
  handle->rad_3d = settings->rad_3d;
  handle->attract_mode = settings->attract_mode;
  handle->random_control = settings->random_control;
  handle->percent_control = settings->percent_control;
  handle->continuous_attract = settings->continuous_attract;
  handle->attract_method = settings->attract_method;
  handle->head_strength = settings->head_strength;
  handle->middle_strength = settings->middle_strength;
  handle->endpoint_strength = settings->endpoint_strength;
  handle->rough_seed = settings->rough_seed;
  handle->noise_flag = settings->noise_flag;
  handle->clone_mode = settings->clone_mode;
  handle->clone_coordinate = settings->clone_coordinate;
  handle->clone_rotation_angle = settings->clone_rotation_angle;
  handle->falloff_shape = settings->falloff_shape;
  handle->widget_unit = settings->widget_unit;
  handle->rotation_direction = settings->rotation_direction;
  handle->direction_random = settings->direction_random;

  // The settings are copied before these checks, so a refused stroke still frees the handle here
  // and returns null with nothing held.
  if (handle->hair_type != 0 || !depth_image_usable(buffers, buffer_count, region) ||
      host_get(psys, Psys::edit_cache) == nullptr) {
    std::free(handle);
    return nullptr;
  }
  // Before the context: its selection box reads every key on the recorded threads.
  BLI_task_scheduler_init();
  brush_stroke_context_create(handle, depsgraph, scene, object, psys, region, view3d,
                              static_cast<const float*>(buffers[0]), settings);
  return handle;
}

void brush_stroke_context_release(BrushEditData* handle) {
  if (handle->context != nullptr) {
    if (handle->context->depth != nullptr) mem_free(handle->context->depth);
    std::free(handle->context);
    handle->context = nullptr;
  }
  // The handle drops its pointer once the index has been handed to stroke_index_keep.
  stroke_index_keep(handle->stroke_index);
  handle->stroke_index = nullptr;
  // Every tool type from 0 to BRUSH_TYPE_COUNT-1 is visited, not just the tool this stroke used.
  for (uint16_t type = 0; type < BRUSH_TYPE_COUNT; type++) {
    if (const BrushToolStrokeEndFunc stroke_end = brush_tool_for(type)->stroke_end) stroke_end();
  }
}

void destroy_brush_edit_data(BrushEditData* handle) {
  if (handle == nullptr) return;
  // create_brush_edit_data returns only handles with hair type 0, so every handle it returned goes
  // through release here.
  if (handle->hair_type == 0) brush_stroke_context_release(handle);
  std::free(handle);
  // The scheduler release comes last, pairing with the BLI_task_scheduler_init call in
  // create_brush_edit_data.
  task_scheduler_release();
}
