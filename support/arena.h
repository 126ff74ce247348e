// Bump allocator over a chain of allocator blocks, for scratch memory that is
// released all at once (tessellation, polygon triangulation).
#pragma once

#include <cstdint>

// Fields in this order; the record itself is a zeroed allocator block "memarena".
struct MemArena {
  unsigned char* cursor;  // next free byte in the newest buffer
  const char* name;       // allocation name of every buffer, not copied
  void* buffers;          // newest buffer; its first 8 bytes link to the previous one
  uint64_t buffer_size;   // payload size of an ordinary buffer
  uint64_t room;          // free bytes from the cursor to the end of the newest buffer
  uint64_t alignment;     // power of two, 8 at creation
  unsigned char use_calloc;  // new buffers zeroed, clearing zeroes the used area
};

// New arena with alignment 8, zeroing off and no buffer yet; null when the record
// cannot be allocated. `name` must outlive the arena.
MemArena* memarena_create(uint64_t buffer_size, const char* name);

// `size` bytes aligned to the arena's alignment; contents undefined unless zeroing
// is on. Null (arena unchanged) when the size or its buffer would overflow or the
// buffer cannot be allocated. A 0-byte request opens no buffer: it returns the
// cursor, which is null before the first buffer.
void* memarena_alloc(MemArena* arena, uint64_t size);

// As memarena_alloc, then the requested bytes are zeroed.
void* memarena_calloc(MemArena* arena, uint64_t size);

// Releases every buffer but the newest and rewinds into it.
void memarena_clear(MemArena* arena);

// Releases every buffer, newest first, then the arena record.
void memarena_destroy(MemArena* arena);

// Zeroing on (new buffers from mem_calloc, clearing zeroes) or off.
void memarena_use_calloc(MemArena* arena);
void memarena_use_malloc(MemArena* arena);

// Sets the alignment of later allocations; a value that is not a power of two is
// ignored.
void memarena_use_align(MemArena* arena, uint64_t alignment);
