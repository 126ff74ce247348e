// The brush module's exported interface: the only functions the shared library
// shows (the version script hides everything else), unmangled and taking raw
// host addresses and the argument records the add-on lays out itself. Nothing
// throws out of here.
#include <cstdint>
#include <cstdlib>

#include "brush/draw_cache.h"
#include "brush/edit_data.h"
#include "brush/gpu_batch_swap.h"
#include "brush/host_hooks.h"
#include "brush/image_convert.h"
#include "brush/interface_records.h"
#include "brush/stroke_driver.h"
#include "hostdata/host_layout.h"

#define VELLORIA_EXPORT extern "C" __attribute__((visibility("default")))

VELLORIA_EXPORT void* set_mesh_surface_gpu_batch(void* pygpu_batch, void* mesh) {
  return mesh_surface_batch_swap(pygpu_batch, mesh);
}

VELLORIA_EXPORT void restore_gpu_batch(void* pygpu_batch, void* batch) {
  gpu_batch_restore(pygpu_batch, batch);
}

// Starts a stroke: NULL for a hair type other than 0, a particle system without
// an edit cache, or a missing or too small depth image (the first buffer).
VELLORIA_EXPORT void* init_brush_edit_data(void* reserved, void* depsgraph, void* scene, void* object,
                                           void* psys, void* region, void* view3d, void** buffers,
                                           int buffer_count, const BrushSettings* settings) {
  void* first_data = nullptr;
  void* const* data = nullptr;
  if (buffer_count > 0 && buffers != nullptr) {
    // Only the first buffer (the depth image) is used; its data pointer is read
    // when the buffer object itself is there.
    if (buffers[0] != nullptr) first_data = host_get(buffers[0], host::BPyGPUBuffer::data);
    data = &first_data;
  }
  return create_brush_edit_data(reserved, depsgraph, scene, object, psys, region, view3d, data,
                                data != nullptr ? 1 : 0, settings);
}

// One mouse sample of the stroke; 0 when ignored or no step was made.
VELLORIA_EXPORT int apply_brush_edit(const BrushApplyArgs* args) {
  return apply_brush_stroke(static_cast<BrushEditData*>(args->handle), args->mouse, args->location,
                            args->direction, static_cast<int16_t>(args->mode_flag))
             ? 1
             : 0;
}

VELLORIA_EXPORT void free_brush_edit_data(void* handle) {
  destroy_brush_edit_data(static_cast<BrushEditData*>(handle));
}

// Clone source core lands later; until then nothing is stored.
VELLORIA_EXPORT int set_clone_source_wrap(const CloneSourceArgs* args) {
  (void)args;
  return 0;
}

// Clone preview core lands later; an empty preview leaves the outputs alone.
VELLORIA_EXPORT void get_clone_source_for_draw_wrap(CloneDrawArgs* args) { (void)args; }

// Clone store core lands later; there is nothing to clear yet.
VELLORIA_EXPORT void reset_clone_source_wrap(int flag) { (void)flag; }

// Colour-group core lands later.
VELLORIA_EXPORT void set_hair_color_group_wrap(void* psys, const double* color, int operation) {
  (void)psys, (void)color, (void)operation;
}

// Colour-group core lands later; until then no colour is found and the count is
// left unwritten.
VELLORIA_EXPORT double* get_hair_color_groups(void* psys, int* count) {
  (void)psys, (void)count;
  return nullptr;
}

// Colour array core lands later.
VELLORIA_EXPORT void extend_color_array_wrap(void* psys, int count) { (void)psys, (void)count; }

// Colour array core lands later.
VELLORIA_EXPORT void shrink_color_array_wrap(void* psys, const int* kept, int count) {
  (void)psys, (void)kept, (void)count;
}

// Colour buffer core lands later; until then nothing is written.
VELLORIA_EXPORT int get_hair_color_wrap(void* psys, void* gpu_buffer) {
  (void)psys, (void)gpu_buffer;
  return 0;
}

// Hide-state core lands later.
VELLORIA_EXPORT void set_edit_hair_hide_states_wrap(void* psys, int on) { (void)psys, (void)on; }

VELLORIA_EXPORT int imbuf_to_float_buffer(void* pyimbuf, void* gpu_buffer) {
  return imbuf_to_float_buffer_convert(pyimbuf, gpu_buffer) ? 1 : 0;
}

// Icon rasteriser core lands later; until then no image is drawn.
VELLORIA_EXPORT int geom_icon_to_image(const uint8_t* coords, const uint8_t* colors, int triangle_count,
                                       void* pyimbuf) {
  (void)coords, (void)colors, (void)triangle_count, (void)pyimbuf;
  return 0;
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

// The host keeps the unit as a 16-bit int; the add-on reads it unsigned, so the
// result is zero-extended into the whole return register.
VELLORIA_EXPORT uint32_t get_widget_unit(void* userdef) {
  return static_cast<uint16_t>(host_get(userdef, host::userdef::widget_unit));
}

VELLORIA_EXPORT void set_blender_version_number(int version) { store_blender_version_number(version); }

// Curve-to-hair core lands later.
VELLORIA_EXPORT void convert_curve_to_hair(void* emitter, void* psys, void* curve) {
  (void)emitter, (void)psys, (void)curve;
}

// Arrays this module hands out come from the system heap.
VELLORIA_EXPORT void free_c_memory(void* block) { std::free(block); }
