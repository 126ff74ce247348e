// The Linux exports: thin shells over the core, unmangled, taking raw host
// addresses and the boundary records of vistrel.h. The version script hides
// everything else.
#include "drawing/vistrel.h"

#include "hostdata/draw_cache.h"
#include "drawing/batch_swap.h"
#include "drawing/curve_table.h"
#include "drawing/gl_calls.h"
#include "drawing/gpu_binding.h"
#include "drawing/gpu_records.h"
#include "drawing/hidden_filter.h"
#include "drawing/strand_buffers.h"
#include "drawing/strand_color.h"

// gl_start returns 0 on success. The export therefore reports 1 for success and 0 for any GLEW
// error, and the error code itself is not passed on.
int init_vistrel(void) { return gl_start() == 0 ? 1 : 0; }

bool set_mesh_surface_gpu_batch(void* pygpu_batch, void* mesh) { return batch_swap_mesh_surface(pygpu_batch, mesh); }

bool set_mesh_surface_material_gpu_batch(void* pygpu_batch, void* mesh, int index) {
  return batch_swap_mesh_material(pygpu_batch, mesh, index);
}

void clearup_mesh_surface_gpu_batch(void* mesh) { batch_clear_mesh_surface(mesh); }

void* set_edit_hair_gpu_batch(void* psys, void* pygpu_batch) { return batch_swap_edit_hair(psys, pygpu_batch); }

int get_hair_cache_info(void* psys, int use_edit, int* point_len, int* elems_len) {
  HairCacheCounts counts;
  // Only the low byte of use_edit is tested, so 0x100 counts as false. Each count is stored only
  // through a non-null pointer; the strand count is the return value.
  hair_cache_info(psys, (use_edit & 0xFF) != 0, &counts);
  if (point_len != nullptr) *point_len = counts.points;
  if (elems_len != nullptr) *elems_len = counts.elems;
  return counts.strands;
}

void fill_hair_position_buffer(void* psys, void* pygpu_vertbuf) {
  // pygpu_vertbuf_get unwraps the Python vertex-buffer object to the host vertex buffer that the
  // fill function writes.
  hair_fill_positions(psys, pygpu_vertbuf_get(pygpu_vertbuf));
}

void fill_hair_strand_data(void* psys, void* first_points, void* segments) {
  hair_fill_strand_data(psys, pygpu_vertbuf_get(first_points), pygpu_vertbuf_get(segments));
}

int fill_hair_segments_indices(void* psys, void* gpu_buffer, int res) {
  return hair_fill_segment_indices(psys, gpu_buffer, res);
}

bool fill_hair_strand_color_buf(void* psys, void* pygpu_vertbuf, void* palette) {
  return hair_fill_strand_colors(psys, pygpu_vertbuf_get(pygpu_vertbuf), palette);
}

void fill_hair_frand_buffer(void* pygpu_vertbuf) { hair_fill_frand(pygpu_vertbuf_get(pygpu_vertbuf)); }

void set_hair_cache_dirty(void* psys) { psys_batch_cache_set_dirty(psys); }

bool hair_cache_is_dirty(void* psys) { return psys_batch_cache_is_dirty(psys); }

int update_curve_mapping_table(CurveTableState* state) {
  // The curve and timestamp are written back into the state record even when nothing was uploaded.
  // Keeping them in the record makes the next call compare against them.
  state->updated = curve_table_upload(state->curve_mapping, state->table_buffer, state->last_curve,
                                      state->last_timestamp, &state->curve, &state->timestamp)
                       ? 1
                       : 0;
  // On a failed upload this is the last timestamp again, not the mapping's current one.
  return state->timestamp;
}

void transform_feedback_names_set(uint32_t program, const char** names, int count) {
  gl_feedback_varyings(program, names, count);
}

void begin_transform_feedback(uint32_t primitive) { gl_feedback_begin(primitive); }

void end_transform_feedback(void) { gl_feedback_end(); }

void* get_gpu_batch(void* pygpu_batch) { return batch_get(pygpu_batch); }

void restore_gpu_batch(void* pygpu_batch, void* batch) { batch_restore(pygpu_batch, batch); }

int bind_vert_buffer(void* pygpu_vertbuf, uint32_t buffer) {
  vertbuf_upload(pygpu_vertbuf_get(pygpu_vertbuf), buffer);
  // Always 1; vertbuf_upload reports no failure.
  return 1;
}

bool set_vertex_array_binding(VertexArrayBindingArgs* args, AttributeBindingEntry* entries) {
  return vertex_array_bind(args, entries);
}

bool bind_texbuf_to_vertbuf(uint32_t texture, uint32_t buffer, void* pygpu_vertbuf) {
  // A zero name or an attribute layout with no buffer-texture format both give false.
  return vertbuf_bind_buffer_texture(pygpu_vertbuf, texture, buffer) == BufferTexture::attached;
}

void bind_uniform_buffer(void* pygpu_uniformbuf, uint32_t slot) { uniform_buffer_bind(pygpu_uniformbuf, slot); }

uint32_t get_texture_id(void* pygpu_texture) { return texture_gl_name(pygpu_texture); }

void set_primitive_restart_index(void) { gl_restart_index_set(); }

void batch_draw_instanced(uint32_t mode, int count, int instances, int use_elements) {
  // Any non-zero use_elements selects an indexed draw from the bound element buffer.
  gl_draw_instanced(mode, count, instances, use_elements != 0);
}

void pack_material_info_to_buffer(void* gpu_buffer, int index, float red, float green, float blue, float alpha,
                                  float roughness, float metallic) {
  // The colour is gathered into an array because material_info_pack copies the three floats as one
  // 12-byte block.
  const float rgb[3] = {red, green, blue};
  material_info_pack(gpu_buffer, index, rgb, alpha, roughness, metallic);
}

void hide_hidden_edit_hair_path(void* psys) { hair_hide_hidden_edit_paths(psys); }
