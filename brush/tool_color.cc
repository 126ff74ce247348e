/*
 * Paints each hair under the screen brush with the brush colour by writing that hair's
 * three-double row in a colour property array. brush_color_step binds ctx->colors to the
 * property's data, then runs brush_color_range over the points. That calls brush_color_hair, which
 * reports changes through the task's BrushTaskSums. With X mirroring, the colour pass marks each
 * painted point with flag_mirror. A serial sweep afterwards copies the colour to each point's
 * mirror partner and clears the marks, so the sweep must come after the pass.
 */
#include "brush/tool_color.h"

#include <cstring>

#include "brush/edit_access.h"
#include "brush/hit_test.h"
#include "brush/range_drivers.h"
#include "brush/tool_support.h"

namespace {

// Any leftover elements after the last full row are ignored. For example, a length of 10 gives 3
// rows.
inline int32_t color_rows(const BrushStrokeContext* ctx) { return ctx->colors_length / 3; }

inline void set_row(double* colors, int32_t row, const double color[3]) {
  // Row r begins at element 3r of the double array.
  std::memcpy(colors + 3 * static_cast<ptrdiff_t>(row), color, sizeof(double[3]));
}

inline void clear_mirror_flag(void* point) {
  // Only the mirror bit is cleared; the point's other flags are kept.
  host_set(point, EditPoint::flag, static_cast<int16_t>(host_get(point, EditPoint::flag) & ~EditPoint::flag_mirror));
}

}  // namespace

extern "C" {

void brush_color_hair(BrushStrokeContext* ctx, BrushTaskSums* sums, int32_t point_index) {
  if (point_index >= color_rows(ctx)) return;
  void* point = brush_edit_point(ctx->edit, point_index);
  if (edit_point_hidden(point)) return;
  const int32_t n = brush_point_key_count(point);
  for (int32_t k = 0; k < n; k++) {
    const void* key = brush_edit_key(point, k);
    const int16_t flag = host_get(key, EditKey::flag);
    if (flag & EditKey::flag_hidden) continue;
    if (ctx->any_selected && !(flag & EditKey::flag_selected)) continue;
    if (!brush_hit_test_2d(ctx, brush_edit_key_position(key), nullptr, ctx->radius_px)) continue;
    // The first key that passes colours the whole row, and the return skips the remaining keys.
    set_row(ctx->colors, point_index, ctx->brush_color);
    sums->changed = 1;
    if (ctx->flag & BRUSH_FLAG_X_MIRROR) {
      host_set(point, EditPoint::flag, static_cast<int16_t>(host_get(point, EditPoint::flag) | EditPoint::flag_mirror));
    }
    return;
  }
}

void brush_color_range(void* userdata, int32_t point_index, const RangeTaskLocal* local) {
  const BrushRangeData* data = static_cast<const BrushRangeData*>(userdata);
  brush_color_hair(data->context, static_cast<BrushTaskSums*>(local->userdata_chunk), point_index);
}

}  // extern "C"

bool brush_color_step(BrushToolStep* step) {
  BrushStrokeContext* ctx = step->ctx;
  void* edit = ctx->edit;
  void* psys = host_get(edit, EditCache::particle_system);
  ctx->changed = 0;
  ctx->colors = nullptr;
  // These fields are reset before the lookup, so a missing property leaves no array from an
  // earlier sample behind.
  ctx->colors_length = 0;
  void* property = hair_color_property_find(host_get(psys, Psys::settings));
  if (property == nullptr || host_get(property, IDProperty::array_length) <= 0) return true;
  ctx->colors = static_cast<double*>(host_get(property, IDProperty::data));
  ctx->colors_length = host_get(property, IDProperty::array_length);
  ctx->any_selected = step->only_selected;

  BrushRangeData data = brush_step_range(step);
  BrushTaskSums sums{};
  brush_run_range_pass(&data, brush_color_range, &sums);
  ctx->changed = sums.changed;

  if (!(ctx->flag & BRUSH_FLAG_X_MIRROR)) return ctx->changed != 0;
  const int32_t point_count = host_get(edit, EditCache::point_count);
  const void* mesh = edit_final_mesh(edit);
  const int32_t* mirror = host_get(edit, EditCache::mirror_index);
  const int32_t rows = color_rows(ctx);
  for (int32_t i = 0; i < point_count; i++) {
    void* point = brush_edit_point(edit, i);
    if (!(host_get(point, EditPoint::flag) & EditPoint::flag_mirror)) continue;
    clear_mirror_flag(point);
    // Without the mirror copy the marks still go: a later X-mirrored add would
    // otherwise twin these hairs.
    if (mesh == nullptr || mirror == nullptr) continue;
    // The partner is looked up only for points the pass marked.
    const int32_t m = edit_mirror_partner(edit, mirror, i);
    if (m < 0) continue;
    // A partner past the last row is not coloured, but its mark is still cleared.
    if (m < rows) set_row(ctx->colors, m, ctx->brush_color);
    clear_mirror_flag(brush_edit_point(edit, m));
  }
  return ctx->changed != 0;
}
