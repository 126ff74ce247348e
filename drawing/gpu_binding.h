// OpenGL helpers over the host's GPU records: vertex-buffer upload, attribute
// binding, buffer textures, uniform buffers, element upload and the material
// record. All calls go through gl_api.
#pragma once

#include <cstdint>

#include "drawing/vistrel.h"

// Binds `name` as GL_ARRAY_BUFFER; when the status says the CPU data is newer,
// specifies stride x vertex count bytes of storage, copies the CPU data into it
// (when there is any) and flags the buffer uploaded. The buffer stays bound.
void vertbuf_upload(void* vertbuf, uint32_t name);

// Binds every format attribute to the first entry of the same name among the
// first min(entry_count, attribute count) entries and sets that entry's bound byte.
void vertbuf_bind_attributes(const void* vertbuf, AttributeBindingEntry* entries, int32_t entry_count);

// Attaches `buffer` to buffer texture `texture` with the format of the only
// attribute of the vertex buffer that the Python vertex-buffer object wraps.
// No OpenGL call unless attached; with a name of 0 the object is not read.
enum class BufferTexture { attached, no_format, zero_name };
BufferTexture vertbuf_bind_buffer_texture(const void* pyvertbuf, uint32_t texture, uint32_t buffer);

// Uploads `count` 32-bit indices of the buffer into the bound element buffer.
// False, nothing uploaded, when count is negative or above the buffer's elements.
bool elements_upload(const void* gpu_buffer, int64_t count);

// The vertex-array binding needs both names: false when either is 0.
bool vertex_array_names_usable(uint32_t vertex_array, uint32_t vertex_buffer);

// The first step of the vertex-array binding, for both interfaces: binds the
// vertex array and uploads the vertex buffer that the Python vertex-buffer
// object `pyvertbuf` wraps into `vertex_buffer`. False, no OpenGL call, when a
// name is 0 or there is no vertex-buffer object (null).
bool vertex_array_begin(uint32_t vertex_array, uint32_t vertex_buffer, const void* pyvertbuf);

// The Linux vertex-array binding (see set_vertex_array_binding in vistrel.h).
bool vertex_array_bind(const VertexArrayBindingArgs* args, AttributeBindingEntry* entries);

void uniform_buffer_bind(const void* pygpu_uniformbuf, uint32_t slot);
uint32_t texture_gl_name(const void* pygpu_texture);

// One material record; nothing when it lies outside the buffer.
void material_info_pack(void* gpu_buffer, int32_t index, const float rgb[3], float alpha, float roughness,
                        float metallic);
