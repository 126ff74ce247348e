// Raw access to the host's GPU records: the attribute step through which the
// fillers write vertex buffers, the capacity of a vertex buffer and of a Python
// GPU buffer, and the index-buffer accessors. Every filler bounds its writes by
// these capacities, whatever the counts it was handed say.
#pragma once

#include <cstdint>

// Write access to one attribute of a host vertex buffer.
struct VertAttrStep {
  uint32_t size;          // the attribute's size in bytes
  uint32_t stride;        // the format's stride in bytes
  unsigned char* write;   // next record; advanced by the writer
  unsigned char* start;   // first record (CPU data + the attribute's offset)
  int64_t records;        // records of the writer's width that fit in the buffer
};

// Flags the buffer's CPU data as newer than the GPU copy (status (s & 3) | 2) and
// fills `out` for attribute `attr`. `record_bytes` is the width the caller writes
// per record: `records` counts the records i with offset + i * stride +
// record_bytes <= stride * vertex count, and is 0 when the attribute is narrower
// than record_bytes or the buffer has no CPU data (write and start are then null).
void vertbuf_attr_step(void* vertbuf, int attr, uint32_t record_bytes, VertAttrStep* out);

// The same for a record that starts at attribute 0 and may span the attributes
// after it: `records` counts as above, but the record need only fit in the
// stride from attribute 0's offset (offset + record_bytes <= stride), not in
// attribute 0's own width. Used by the random table, whose 12-byte record the
// add-on may declare as one attribute or as three. A deinterleaved format of
// several attributes keeps its attributes in separate blocks, so there the
// record must fit in attribute 0's width, as in vertbuf_attr_step.
void vertbuf_record_step(void* vertbuf, uint32_t record_bytes, VertAttrStep* out);

// The format's packed word, decoded.
uint32_t vertbuf_stride(const void* vertbuf);
uint32_t vertbuf_attr_count(const void* vertbuf);
bool vertbuf_deinterleaved(const void* vertbuf);
// Attribute record `attr` of the buffer's format (its packed word first).
const void* vertbuf_attr(const void* vertbuf, int attr);
uint32_t vertattr_packed(const void* attr);
uint32_t vertattr_fetch_mode(const void* attr);
uint32_t vertattr_component_type(const void* attr);
uint32_t vertattr_component_count(const void* attr);
uint32_t vertattr_size(const void* attr);
uint32_t vertattr_offset(const void* attr);
uint32_t vertattr_name_count(const void* attr);
// Name `n` of the attribute, inside the buffer's name block.
const char* vertattr_name(const void* vertbuf, const void* attr, int n);
// Bytes of CPU data the writers may fill: stride x vertex count, 0 without CPU data.
int64_t vertbuf_byte_size(const void* vertbuf);
// Bytes of the GPU copy: stride x vertex count, with or without CPU data.
int64_t vertbuf_gpu_size(const void* vertbuf);

// Elements (4 bytes each) of a host Python GPU buffer: the product of the low 32
// bits of its extents, 1 without dimensions; 0 when the product is negative,
// overflows, or the buffer has no data.
int64_t gpu_buffer_element_count(const void* buffer);
void* gpu_buffer_data(const void* buffer);

// The gpu_vertbuf that a host Python vertex-buffer object wraps.
void* pygpu_vertbuf_get(const void* pyvertbuf);

// Index buffers. The count reads as 0 when the host flags the buffer empty.
void* indexbuf_data(const void* indexbuf);
bool indexbuf_is_16bit(const void* indexbuf);
uint32_t indexbuf_count(const void* indexbuf);
void indexbuf_set_count(void* indexbuf, uint32_t count);
