/*
 * Moves host vertex buffers into OpenGL and wires their attributes to shader locations that the
 * caller names in binding entries. vertex_array_bind fixes the order. It binds the vertex array,
 * then uploads the vertex buffer, which leaves it bound as GL_ARRAY_BUFFER. Next it points the
 * attributes at that buffer, and then it binds the element buffer while the array is bound so the
 * array records it. Last, it unbinds the array. The file also attaches single-attribute buffers to
 * buffer textures, binds uniform buffers, and packs 16-byte material records.
 */
#include "drawing/gpu_binding.h"

#include <cstdint>
#include <cstring>

#include "drawing/gl_api.h"
#include "drawing/gpu_records.h"
#include "hostdata/host_layout.h"

namespace {

namespace VB = host::gpu_vertbuf;
namespace VA = host::gpu_vertattr;

// OpenGL type of each attribute component type, indexed by its number.
constexpr GLenum kComponentGlType[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT,
                                       GL_INT,  GL_UNSIGNED_INT,  GL_FLOAT, GL_INT_2_10_10_10_REV};
// The lookup indexes the table with the host's component-type number, so the host's first and last
// type numbers must sit at the ends of the table.
static_assert(VA::component_i8 == 0 && VA::component_i10_packed == 7, "component types index kComponentGlType");

// Buffer-texture formats by component count (1, 2, 4) and type (i8 .. f32); 0
// where the fetch mode decides.
constexpr GLenum kTexBufferFormat[3][7] = {
    {GL_R8I, GL_R8UI, GL_R16I, GL_R16UI, GL_R32I, GL_R32UI, GL_R32F},
    {GL_RG8I, GL_RG8UI, GL_RG16I, GL_RG16UI, GL_RG32I, GL_RG32UI, GL_RG32F},
    {GL_RGBA8I, GL_RGBA8UI, GL_RGBA16I, 0, GL_RGBA32I, GL_RGBA32UI, GL_RGBA32F},
};

// In buffer-backed attribute calls, GL takes the byte offset into the bound buffer in the pointer
// argument.
inline const void* gl_offset(int64_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

AttributeBindingEntry* find_entry(AttributeBindingEntry* entries, int32_t searched, const char* name) {
  for (int32_t i = 0; i < searched; ++i) {
    // Entries with a null name never match. If two entries share a name, the first one wins.
    if (entries[i].name != nullptr && std::strcmp(entries[i].name, name) == 0) return &entries[i];
  }
  return nullptr;
}

void bind_attribute(const void* attr, GLuint location, GLsizei stride, int64_t offset) {
  const uint32_t components = vertattr_component_count(attr);
  const GLenum type = kComponentGlType[vertattr_component_type(attr)];
  // 8, 12 or 16 components are taken as a matrix of 2, 3 or 4 columns. For 16 components at
  // location L and offset o, locations L to L+3 read 4 values each at o, o+16, o+32 and o+48.
  if (components == 8 || components == 12 || components == 16) {
    // A matrix takes one location per column of four.
    for (uint32_t c = 0; c < components / 4; ++c) {
      gl_api.EnableVertexAttribArray(location + c);
      // Divisor 0 advances the attribute once per vertex, not per instance.
      gl_api.VertexAttribDivisor(location + c, 0);
      gl_api.VertexAttribPointer(location + c, 4, type, GL_FALSE, stride, gl_offset(offset + 16 * int64_t{c}));
    }
    return;
  }
  gl_api.EnableVertexAttribArray(location);
  gl_api.VertexAttribDivisor(location, 0);
  const uint32_t fetch = vertattr_fetch_mode(attr);
  // Integer fetch keeps the values as integers. Int-to-unit normalises them, for example an
  // unsigned byte 255 reads as 1.0. Any other mode converts them to float without scaling.
  if (fetch == static_cast<uint32_t>(VA::fetch_int)) {
    gl_api.VertexAttribIPointer(location, static_cast<GLint>(components), type, stride, gl_offset(offset));
  } else {
    const GLboolean normalised = fetch == static_cast<uint32_t>(VA::fetch_int_to_unit) ? GL_TRUE : GL_FALSE;
    gl_api.VertexAttribPointer(location, static_cast<GLint>(components), type, normalised, stride, gl_offset(offset));
  }
}

uint8_t material_byte(float v) {
  // The negated test also sends NaN to 0.
  if (!(v > 0.0f)) return 0;
  // 254.5 / 255 is about 0.99804, where rounding would reach 255, so this also caps values above
  // 1. For example, 0.5 gives 127.5 + 0.5 = 128.
  if (v > 0.998039186f) return 255;
  return static_cast<uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
}

}  // namespace

void vertbuf_upload(void* vertbuf, uint32_t name) {
  // The buffer is bound even when its data is clean, because the attribute pointers set afterwards
  // refer to the GL_ARRAY_BUFFER binding.
  gl_api.BindBuffer(GL_ARRAY_BUFFER, name);
  const uint32_t status = host_get(vertbuf, VB::status);
  if ((status & static_cast<uint32_t>(VB::status_data_dirty)) == 0) return;
  // A buffer without CPU data (a transform-feedback target) still gets its
  // storage; only the copy is skipped.
  const int64_t size = vertbuf_gpu_size(vertbuf);
  const void* data = host_get(vertbuf, VB::data);
  // Allocating with null data and then copying lets a buffer with no CPU data still get storage of
  // the full size.
  gl_api.BufferData(GL_ARRAY_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
  if (data != nullptr) gl_api.BufferSubData(GL_ARRAY_BUFFER, 0, size, data);
  // The new status keeps only the initialised bit and sets uploaded. The data-dirty bit is
  // cleared, so an unchanged buffer is not copied again on the next call.
  host_set(vertbuf, VB::status,
           (status & static_cast<uint32_t>(VB::status_initialised | VB::status_uploaded)) |
               static_cast<uint32_t>(VB::status_uploaded));
}

void vertbuf_bind_attributes(const void* vertbuf, AttributeBindingEntry* entries, int32_t entry_count) {
  const int32_t attr_count = static_cast<int32_t>(vertbuf_attr_count(vertbuf));
  const int32_t searched = entry_count < attr_count ? entry_count : attr_count;
  const bool deinterleaved = vertbuf_deinterleaved(vertbuf);
  const int64_t vertices = host_get(vertbuf, VB::vertex_count);
  int64_t deinterleaved_offset = 0;
  for (int32_t a = 0; a < attr_count; ++a) {
    const void* attr = vertbuf_attr(vertbuf, a);
    int64_t offset = vertattr_offset(attr);
    GLsizei stride = static_cast<GLsizei>(vertbuf_stride(vertbuf));
    // Deinterleaved data stores each attribute as one block after the previous ones. With sizes 12
    // and 4 over 100 vertices, the first block starts at 0 with stride 12 and the second at 1200
    // with stride 4.
    if (deinterleaved) {
      offset = deinterleaved_offset;
      stride = static_cast<GLsizei>(vertattr_size(attr));
      deinterleaved_offset += int64_t{vertattr_size(attr)} * vertices;
    }
    const int names = static_cast<int>(vertattr_name_count(attr));
    // An attribute may carry several names. Each name that matches an entry binds to that entry's
    // location and marks the entry bound; names without an entry are skipped.
    for (int n = 0; n < names; ++n) {
      AttributeBindingEntry* entry = find_entry(entries, searched, vertattr_name(vertbuf, attr, n));
      if (entry == nullptr) continue;
      bind_attribute(attr, static_cast<GLuint>(entry->location), stride, offset);
      entry->bound = 1;
    }
  }
}

BufferTexture vertbuf_bind_buffer_texture(const void* pyvertbuf, uint32_t texture, uint32_t buffer) {
  // GL name 0 is "no object", so neither a texture nor a buffer named 0 can be attached.
  if (texture == 0 || buffer == 0) return BufferTexture::zero_name;
  const void* vertbuf = pygpu_vertbuf_get(pyvertbuf);
  if (vertbuf_attr_count(vertbuf) != 1) return BufferTexture::no_format;
  const void* attr = vertbuf_attr(vertbuf, 0);
  const uint32_t components = vertattr_component_count(attr);
  const uint32_t type = vertattr_component_type(attr);
  // Only 1, 2 or 4 components have a row. A 3-component attribute, or a type past f32 such as the
  // packed 10-bit type, has no buffer-texture format.
  const int row = components == 1 ? 0 : components == 2 ? 1 : components == 4 ? 2 : -1;
  if (row < 0 || type > static_cast<uint32_t>(VA::component_f32)) return BufferTexture::no_format;
  GLenum format = kTexBufferFormat[row][type];
  // Four 16-bit unsigned components have no fixed format, so the fetch mode picks an
  // unsigned-integer, normalised or half-float one.
  if (format == 0) {
    const uint32_t fetch = vertattr_fetch_mode(attr);
    format = fetch == static_cast<uint32_t>(VA::fetch_int)           ? GL_RGBA16UI
             : fetch == static_cast<uint32_t>(VA::fetch_int_to_unit) ? GL_RGBA16
                                                                     : GL_RGBA16F;
  }
  // The texture is bound on unit 0 and stays bound there after the call.
  gl_api.ActiveTexture(GL_TEXTURE0);
  gl_api.BindTexture(GL_TEXTURE_BUFFER, texture);
  // With direct state access the texture is addressed by name; otherwise the format is set on the
  // buffer target just bound.
  if (gl_api.has_direct_state_access) {
    gl_api.TextureBuffer(texture, format, buffer);
  } else {
    gl_api.TexBuffer(GL_TEXTURE_BUFFER, format, buffer);
  }
  return BufferTexture::attached;
}

bool elements_upload(const void* gpu_buffer, int64_t count) {
  // The count is in 32-bit indices, checked against the buffer's element count, and uploaded as
  // count * 4 bytes. A count of 0 allocates an empty element store.
  if (count < 0 || count > gpu_buffer_element_count(gpu_buffer)) return false;
  gl_api.BufferData(GL_ELEMENT_ARRAY_BUFFER, count * 4, gpu_buffer_data(gpu_buffer), GL_DYNAMIC_DRAW);
  return true;
}

bool vertex_array_names_usable(uint32_t vertex_array, uint32_t vertex_buffer) {
  return vertex_array != 0 && vertex_buffer != 0;
}

bool vertex_array_begin(uint32_t vertex_array, uint32_t vertex_buffer, const void* pyvertbuf) {
  if (!vertex_array_names_usable(vertex_array, vertex_buffer) || pyvertbuf == nullptr) return false;
  gl_api.BindVertexArray(vertex_array);
  vertbuf_upload(pygpu_vertbuf_get(pyvertbuf), vertex_buffer);
  return true;
}

bool vertex_array_bind(const VertexArrayBindingArgs* args, AttributeBindingEntry* entries) {
  if (!vertex_array_begin(args->vertex_array, args->vertex_buffer, args->vertbuf)) return false;
  void* vertbuf = pygpu_vertbuf_get(args->vertbuf);
  if (args->entry_count > 0) vertbuf_bind_attributes(vertbuf, entries, args->entry_count);
  bool uploaded = false;
  // Indices are uploaded only when a buffer name and data are given and the caller says they are
  // not uploaded yet. Binding the element buffer while the array is bound stores it in the array.
  // The result reports whether an upload happened in this call.
  if (args->index_buffer != 0 && args->index_data != nullptr) {
    gl_api.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, args->index_buffer);
    if (args->index_uploaded == 0) uploaded = elements_upload(args->index_data, args->index_count);
  }
  // Unbinding the array keeps later host GL calls from changing its recorded state.
  gl_api.BindVertexArray(0);
  return uploaded;
}

void uniform_buffer_bind(const void* pygpu_uniformbuf, uint32_t slot) {
  const void* buffer = host_get(pygpu_uniformbuf, host::pygpu_uniformbuf::buffer);
  // The uniform buffer's GL name is attached to binding point slot of the uniform-buffer target.
  gl_api.BindBufferBase(GL_UNIFORM_BUFFER, slot, host_get(buffer, host::gpu_uniformbuf::gl_name));
}

uint32_t texture_gl_name(const void* pygpu_texture) {
  return host_get(host_get(pygpu_texture, host::pygpu_texture::texture), host::gpu_texture::gl_name);
}

void material_info_pack(void* gpu_buffer, int32_t index, const float rgb[3], float alpha, float roughness,
                        float metallic) {
  // Each record takes 4 elements (16 bytes). Index 2 therefore needs at least 12 elements; an
  // index out of range writes nothing.
  if (index < 0 || 4 * int64_t{index} + 4 > gpu_buffer_element_count(gpu_buffer)) return;
  unsigned char* record = static_cast<unsigned char*>(gpu_buffer_data(gpu_buffer)) + 16 * int64_t{index};
  // Metallic fills the low byte, roughness the next, alpha the third, and the top byte is 0. The
  // 12 bytes of colour come before this word in the record.
  const uint32_t packed = uint32_t{material_byte(metallic)} | uint32_t{material_byte(roughness)} << 8 |
                          uint32_t{material_byte(alpha)} << 16;
  std::memcpy(record, rgb, 3 * sizeof(float));
  std::memcpy(record + 12, &packed, sizeof(packed));
}
