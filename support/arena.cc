// Bump allocator: requests are cut from the newest buffer; a request that does not
// fit abandons the rest of it and opens a new one.
#include "support/arena.h"

#include <cstring>

#include "support/mem.h"

namespace {

constexpr uint64_t kLinkSize = sizeof(void*);

inline void* buffer_link(void* buffer) { return *static_cast<void**>(buffer); }

// First address at or after the buffer's payload that is a multiple of `alignment`.
inline unsigned char* aligned_payload(void* buffer, uint64_t alignment) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer) + kLinkSize;
  const uintptr_t aligned = (start + (alignment - 1)) & ~uintptr_t(alignment - 1);
  return static_cast<unsigned char*>(buffer) + (aligned - reinterpret_cast<uintptr_t>(buffer));
}

inline bool is_power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

MemArena* memarena_create(uint64_t buffer_size, const char* name) {
  MemArena* arena = static_cast<MemArena*>(mem_calloc(sizeof(MemArena), "memarena"));
  if (arena == nullptr) return nullptr;
  arena->name = name;
  arena->buffer_size = buffer_size;
  arena->alignment = 8;
  return arena;
}

void* memarena_alloc(MemArena* arena, uint64_t size) {
  const uint64_t a = arena->alignment;
  if (size > UINT64_MAX - (a - 1)) return nullptr;
  const uint64_t n = (size + (a - 1)) & ~(a - 1);
  if (arena->room < n) {
    // Written as n + a - 1 > size rather than n > size - a + 1, which wraps for
    // buffer sizes below a - 1 and would hand out memory past the buffer.
    if (n > UINT64_MAX - a - kLinkSize) return nullptr;
    uint64_t payload = arena->buffer_size;
    if (n + (a - 1) > payload) payload = n + a;
    if (payload > UINT64_MAX - kLinkSize) return nullptr;
    void* buffer = arena->use_calloc ? mem_calloc(payload + kLinkSize, arena->name)
                                     : mem_malloc(payload + kLinkSize, arena->name);
    if (buffer == nullptr) return nullptr;
    *static_cast<void**>(buffer) = arena->buffers;
    arena->buffers = buffer;
    arena->cursor = aligned_payload(buffer, a);
    const uint64_t skipped = uint64_t(arena->cursor - static_cast<unsigned char*>(buffer)) -
                             kLinkSize;
    arena->room = payload - skipped;
  }
  void* result = arena->cursor;
  arena->cursor += n;
  arena->room -= n;
  return result;
}

void* memarena_calloc(MemArena* arena, uint64_t size) {
  void* result = memarena_alloc(arena, size);
  if (result != nullptr) memset(result, 0, size);
  return result;
}

void memarena_clear(MemArena* arena) {
  void* newest = arena->buffers;
  if (newest == nullptr) return;
  for (void* buffer = buffer_link(newest); buffer != nullptr;) {
    void* previous = buffer_link(buffer);
    mem_free(buffer);
    buffer = previous;
  }
  *static_cast<void**>(newest) = nullptr;

  unsigned char* const used_end = arena->cursor;
  unsigned char* const end = static_cast<unsigned char*>(newest) + mem_block_len(newest);
  unsigned char* start = aligned_payload(newest, arena->alignment);
  // A larger alignment set since the buffer opened may leave no room in it.
  if (start > end) start = end;
  arena->cursor = start;
  arena->room = uint64_t(end - start);
  if (arena->use_calloc && used_end > start) memset(start, 0, size_t(used_end - start));
}

void memarena_destroy(MemArena* arena) {
  for (void* buffer = arena->buffers; buffer != nullptr;) {
    void* previous = buffer_link(buffer);
    mem_free(buffer);
    buffer = previous;
  }
  mem_free(arena);
}

void memarena_use_calloc(MemArena* arena) { arena->use_calloc = 1; }

void memarena_use_malloc(MemArena* arena) { arena->use_calloc = 0; }

void memarena_use_align(MemArena* arena, uint64_t alignment) {
  if (is_power_of_two(alignment)) arena->alignment = alignment;
}
