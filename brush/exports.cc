// The brush module's exported interface: the only functions the shared library
// shows (the version script hides everything else), unmangled and taking raw
// host addresses and the argument records the add-on lays out itself. Their
// contracts are in velloria.h. Nothing throws out of here. The checks on the
// values passed live in the cores, which the Python build's methods call as
// well, so both give one result for one input; an export checks only what is
// its own, the argument record.
#include <cstdint>
#include <cstdlib>

#include "brush/clone_source.h"
#include "brush/color_groups.h"
#include "brush/curve_to_hair.h"
#include "hostdata/draw_cache.h"
#include "brush/edit_data.h"
#include "brush/gpu_batch_swap.h"
#include "brush/hide_states.h"
#include "brush/host_hooks.h"
#include "brush/icon_raster.h"
#include "brush/image_convert.h"
#include "brush/stroke_driver.h"
#include "brush/velloria.h"
#include "hostdata/host_layout.h"

// The returned previous batch is what the caller later passes to restore_gpu_batch; a null return
// means nothing was swapped.
VELLORIA_EXPORT void* set_mesh_surface_gpu_batch(void* pygpu_batch, void* mesh) {
  return mesh_surface_batch_swap(pygpu_batch, mesh);
}

VELLORIA_EXPORT void restore_gpu_batch(void* pygpu_batch, void* batch) {
  gpu_batch_restore(pygpu_batch, batch);
}

VELLORIA_EXPORT void* init_brush_edit_data(void* reserved, void* depsgraph, void* scene, void* object,
                                           void* psys, void* region, void* view3d, void** buffers,
                                           int buffer_count, const BrushSettings* settings) {
  // first_data stays null when the first buffer object is absent. The core then sees one buffer
  // with a null pointer and refuses the stroke.
  void* first_data = nullptr;
  void* const* data = nullptr;
  if (buffer_count > 0 && buffers != nullptr) {
    // Only the first buffer (the depth image) is used; its data pointer is read
    // when the buffer object itself is there.
    if (buffers[0] != nullptr) first_data = host_get(buffers[0], host::BPyGPUBuffer::data);
    data = &first_data;
  }
  // At most one buffer is passed on. The count is 0 when no buffer array was given, which the core
  // also refuses.
  return create_brush_edit_data(reserved, depsgraph, scene, object, psys, region, view3d, data,
                                data != nullptr ? 1 : 0, settings);
}

VELLORIA_EXPORT int apply_brush_edit(const BrushApplyArgs* args) {
  if (args == nullptr) return 0;
  // The mode flag is narrowed to 16 bits, and any true result of the stroke becomes 1.
  return apply_brush_stroke(static_cast<BrushEditData*>(args->handle), args->mouse, args->location,
                            args->direction, static_cast<int16_t>(args->mode_flag))
             ? 1
             : 0;
}

VELLORIA_EXPORT void free_brush_edit_data(void* handle) {
  // A null handle is accepted, since destroy_brush_edit_data returns early on null.
  destroy_brush_edit_data(static_cast<BrushEditData*>(handle));
}

VELLORIA_EXPORT int set_clone_source_wrap(const CloneSourceArgs* args) {
  if (args == nullptr) return 0;
  // A null argument record gives 0; otherwise the store's own result is returned.
  return store_clone_source(static_cast<BrushEditData*>(args->handle), args->mouse, args->location,
                            args->direction);
}

VELLORIA_EXPORT void get_clone_source_for_draw_wrap(CloneDrawArgs* args) {
  CloneDrawResult result{};
  build_clone_source_preview(args->skip, args->scene, args->object, args->psys, args->location, args->direction,
                             args->rad_3d, args->coordinate_mode, args->rotation_angle, &result);
  float* points = nullptr;
  int32_t* edges = nullptr;
  int32_t float_count = 0, int_count = 0;
  // When flattening fails, the output fields of args are left as the caller set them.
  if (!clone_draw_result_flatten(&result, &points, &float_count, &edges, &int_count)) return;
  args->points = points;
  args->point_float_count = float_count;
  args->edges = edges;
  args->edge_int_count = int_count;
}

VELLORIA_EXPORT void reset_clone_source_wrap(int flag) { clear_clone_source(flag); }

VELLORIA_EXPORT void set_hair_color_group_wrap(void* psys, const double* color, int operation) {
  hair_color_group_apply(psys, color, operation);
}

VELLORIA_EXPORT double* get_hair_color_groups(void* psys, int* count) {
  return hair_color_groups_collect(psys, count);
}

VELLORIA_EXPORT void extend_color_array_wrap(void* psys, int count) { hair_color_array_extend(psys, count); }

VELLORIA_EXPORT void shrink_color_array_wrap(void* psys, const int* kept, int count) {
  hair_color_array_shrink(psys, kept, count);
}

VELLORIA_EXPORT int get_hair_color_wrap(void* psys, void* gpu_buffer) {
  return hair_color_array_to_gpu_buffer(psys, gpu_buffer) ? 1 : 0;
}

VELLORIA_EXPORT void set_edit_hair_hide_states_wrap(void* psys, int on) {
  // Only the low byte of `on` is tested: 1 means on, and 256 counts as off.
  edit_hair_set_hide_states(psys, static_cast<uint8_t>(on) != 0);
}

VELLORIA_EXPORT int imbuf_to_float_buffer(void* pyimbuf, void* gpu_buffer) {
  return imbuf_to_float_buffer_convert(pyimbuf, gpu_buffer) ? 1 : 0;
}

VELLORIA_EXPORT int geom_icon_to_image(const uint8_t* coords, const uint8_t* colors, int triangle_count,
                                       void* pyimbuf) {
  return geom_icon_paint_image_object(coords, colors, triangle_count, pyimbuf) ? 1 : 0;
}

VELLORIA_EXPORT void set_particle_edit_tool_update_func(void* property_record, int on) {
  set_property_update_callback(property_record, on);
}

VELLORIA_EXPORT void set_mesh_calc_normals_function(void* function_record) {
  store_mesh_calc_normals_call(function_record);
}

VELLORIA_EXPORT void set_mesh_calc_normals_split_function(void* function_record) {
  store_mesh_calc_normals_split_call(function_record);
}

VELLORIA_EXPORT void set_mesh_calc_looptri_function(void* function_record) {
  store_mesh_calc_looptri_call(function_record);
}

VELLORIA_EXPORT void set_object_closest_point_on_mesh_function(void* function_record) {
  store_object_closest_point_on_mesh_call(function_record);
}

VELLORIA_EXPORT uint32_t get_widget_unit(void* userdef) {
  // The widget unit is read as a 16-bit unsigned value and widened to the 32-bit return.
  return static_cast<uint16_t>(host_get(userdef, host::userdef::widget_unit));
}

VELLORIA_EXPORT void set_blender_version_number(int version) { store_blender_version_number(version); }

VELLORIA_EXPORT void convert_curve_to_hair(void* emitter, void* psys, void* curve) {
  curve_to_hair_convert(emitter, psys, curve);
}

// The block is released with std::free, so this fits only C-heap blocks, not blocks of the
// module's allocator, which mem_free releases.
VELLORIA_EXPORT void free_c_memory(void* block) { std::free(block); }
