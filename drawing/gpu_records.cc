/*
 * Decodes the host's packed vertex-format and attribute words through the shift and width
 * constants of host_layout, derives byte capacities from stride and vertex count, and reads the
 * Python GPU buffer and index-buffer fields. attr_step is the path every writer takes: it marks
 * the CPU data dirty first, then fills a VertAttrStep whose write pointer the writer advances and
 * whose record count caps how far it may go. Each accessor rereads the host record, so nothing is
 * cached between calls.
 */
#include "drawing/gpu_records.h"

#include "hostdata/host_layout.h"

namespace {

namespace VB = host::gpu_vertbuf;
namespace VF = host::gpu_vertformat;
namespace VA = host::gpu_vertattr;

// Takes `count` bits starting at bit `shift`; count must stay below 32, since shifting a 32-bit 1
// by 32 is undefined. Example: word 0xA30, shift 4, count 8 gives 0xA3 & 0xFF = 0xA3.
inline uint32_t bits(uint32_t word, long long shift, long long count) {
  return (word >> shift) & ((uint32_t{1} << count) - 1u);
}

}  // namespace

uint32_t vertbuf_stride(const void* vertbuf) {
  return bits(host_get(vertbuf, VB::format), VF::stride_shift, VF::stride_bits);
}

uint32_t vertbuf_attr_count(const void* vertbuf) {
  return bits(host_get(vertbuf, VB::format), VF::attribute_count_shift, VF::attribute_count_bits);
}

bool vertbuf_deinterleaved(const void* vertbuf) {
  // A one-bit field, so any set bit reads as true.
  return bits(host_get(vertbuf, VB::format), VF::deinterleaved_shift, 1) != 0;
}

// The attribute records lie VA::stride bytes apart from the attributes pointer; callers keep attr
// below vertbuf_attr_count.
const void* vertbuf_attr(const void* vertbuf, int attr) {
  return host_elem(host_ptr(vertbuf, VB::attributes), VA::stride, attr);
}

uint32_t vertattr_packed(const void* attr) { return host_get(attr, VA::packed); }
uint32_t vertattr_fetch_mode(const void* attr) {
  return bits(vertattr_packed(attr), VA::fetch_mode_shift, VA::fetch_mode_bits);
}
uint32_t vertattr_component_type(const void* attr) {
  return bits(vertattr_packed(attr), VA::component_type_shift, VA::component_type_bits);
}
uint32_t vertattr_component_count(const void* attr) {
  return bits(vertattr_packed(attr), VA::component_count_shift, VA::component_count_bits);
}
uint32_t vertattr_size(const void* attr) { return bits(vertattr_packed(attr), VA::size_shift, VA::size_bits); }
uint32_t vertattr_offset(const void* attr) { return bits(vertattr_packed(attr), VA::offset_shift, VA::offset_bits); }
uint32_t vertattr_name_count(const void* attr) {
  return bits(vertattr_packed(attr), VA::name_count_shift, VA::name_count_bits);
}

// The name-offset array is indexed by n, which callers keep below vertattr_name_count; the offset
// is added to the start of the buffer's name block.
const char* vertattr_name(const void* vertbuf, const void* attr, int n) {
  return host_ptr(vertbuf, VB::names) + host_ptr(attr, VA::name_offsets)[n];
}

// The product is taken in 64 bits so it cannot wrap: stride 16 with 300 million vertices gives
// 4.8e9 bytes, which is beyond 32 bits.
int64_t vertbuf_gpu_size(const void* vertbuf) {
  return int64_t{vertbuf_stride(vertbuf)} * int64_t{host_get(vertbuf, VB::vertex_count)};
}

int64_t vertbuf_byte_size(const void* vertbuf) {
  // Without CPU data the capacity is 0, so attr_step then counts no records.
  if (host_get(vertbuf, VB::data) == nullptr) return 0;
  return vertbuf_gpu_size(vertbuf);
}

namespace {

// Where a writer's record must fit: in the attribute's own width, or in the
// stride from the attribute's offset (a record spanning later attributes).
enum class RecordRoom { attribute, stride };

// Shared by both step functions; `room` picks which width check the record must pass before any
// record is counted.
void attr_step(void* vertbuf, int attr, uint32_t record_bytes, RecordRoom room, VertAttrStep* out) {
  // Only the initialised and dirty bits survive and the dirty bit is set, even when the step then
  // counts no records, so the GPU copy is reuploaded on the next bind.
  const uint32_t status = host_get(vertbuf, VB::status);
  host_set(vertbuf, VB::status,
           (status & static_cast<uint32_t>(VB::status_initialised | VB::status_data_dirty)) |
               static_cast<uint32_t>(VB::status_data_dirty));
  const void* a = vertbuf_attr(vertbuf, attr);
  out->size = vertattr_size(a);
  out->stride = vertbuf_stride(vertbuf);
  unsigned char* data = host_get(vertbuf, VB::data);
  const int64_t offset = vertattr_offset(a);
  const int64_t capacity = vertbuf_byte_size(vertbuf);
  // With no CPU data both pointers are null and records stays 0, so a writer that honours records
  // never dereferences them.
  out->start = out->write = data != nullptr ? data + offset : nullptr;
  out->records = 0;
  // Example: stride 12 with a record of 12 bytes at offset 4 fails the stride check, since 4 + 12
  // = 16 > 12.
  const bool fits = room == RecordRoom::attribute ? out->size >= record_bytes : offset + record_bytes <= out->stride;
  // The capacity check keeps the numerator non-negative. Example: stride 12, 10 vertices (capacity
  // 120), offset 4, record 8 gives (120 - 4 - 8) / 12 + 1 = 10; the last record ends at 4 + 108 +
  // 8 = 120.
  if (data != nullptr && fits && capacity >= offset + record_bytes) {
    // capacity > 0 implies a non-zero stride.
    out->records = (capacity - offset - record_bytes) / out->stride + 1;
  }
}

}  // namespace

void vertbuf_attr_step(void* vertbuf, int attr, uint32_t record_bytes, VertAttrStep* out) {
  attr_step(vertbuf, attr, record_bytes, RecordRoom::attribute, out);
}

void vertbuf_record_step(void* vertbuf, uint32_t record_bytes, VertAttrStep* out) {
  // Deinterleaved, the attributes after attribute 0 lie in blocks of their
  // own: a record spanning them would be read as other values.
  const bool blocks = vertbuf_deinterleaved(vertbuf) && vertbuf_attr_count(vertbuf) > 1;
  // A record always starts at attribute 0; only the width check depends on the layout.
  attr_step(vertbuf, 0, record_bytes, blocks ? RecordRoom::attribute : RecordRoom::stride, out);
}

int64_t gpu_buffer_element_count(const void* buffer) {
  // A buffer without data counts 0 elements, whatever its shape says.
  if (host_get(buffer, host::BPyGPUBuffer::data) == nullptr) return 0;
  const int32_t dimensions = host_get(buffer, host::BPyGPUBuffer::dimension_count);
  const int64_t* shape = host_get(buffer, host::BPyGPUBuffer::shape);
  int64_t count = 1;
  for (int32_t d = 0; d < dimensions; ++d) {
    // Only the low 32 bits of an extent count, as a signed int.
    const int64_t extent = static_cast<int32_t>(static_cast<uint64_t>(shape[d]));
    // On overflow the whole buffer counts as empty rather than as a wrapped size.
    if (__builtin_mul_overflow(count, extent, &count)) return 0;
  }
  // With no dimensions the loop does not run and the count stays 1.
  return count > 0 ? count : 0;
}

void* gpu_buffer_data(const void* buffer) { return host_get(buffer, host::BPyGPUBuffer::data); }

void* pygpu_vertbuf_get(const void* pyvertbuf) { return host_get(pyvertbuf, host::pygpu_vertbuf::buffer); }

void* indexbuf_data(const void* indexbuf) { return host_get(indexbuf, host::gpu_indexbuf::data); }

bool indexbuf_is_16bit(const void* indexbuf) {
  // Any index type other than the u16 enumerator is treated as 32-bit.
  return host_get(indexbuf, host::gpu_indexbuf::index_type) == static_cast<uint32_t>(host::gpu_indexbuf::index_type_u16);
}

uint32_t indexbuf_count(const void* indexbuf) {
  // Compiled only when the host layout has an empty flag; otherwise the stored count is returned
  // as it is.
  if constexpr (host::gpu_indexbuf::has_empty) {
    if (host_get(indexbuf, host::gpu_indexbuf::empty) != 0) return 0;
  }
  return host_get(indexbuf, host::gpu_indexbuf::index_count);
}

// Writes the count field directly and leaves the empty flag untouched.
void indexbuf_set_count(void* indexbuf, uint32_t count) { host_set(indexbuf, host::gpu_indexbuf::index_count, count); }
