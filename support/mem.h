// Allocator with the host's block header. Blocks cross the host boundary in both
// directions, so the 8-byte length word before every block is the host's layout.
// All code allocates through `mem_entries`, never through a target directly.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void (*MemErrorHandler)(const char* message);
typedef void (*MemBlockVisitor)(void* block);

// The 21 entry points, in the host's order.
struct MemEntryTable {
  uint64_t (*peak)();
  void (*reset_peak)();
  uint32_t (*blocks_in_use)();
  uint64_t (*in_use)();
  void (*set_debug_fill)();
  bool (*check_consistency)();
  void (*set_error_handler)(MemErrorHandler handler);
  void (*print_stats)();
  void (*each_block)(MemBlockVisitor visit);
  void (*print_blocks)();
  void (*print_blocks_python)();
  void* (*malloc_aligned)(uint64_t len, uint64_t alignment, const char* name);
  void* (*malloc_array)(uint64_t count, uint64_t elem_size, const char* name);
  void* (*malloc)(uint64_t len, const char* name);
  void* (*calloc_array)(uint64_t count, uint64_t elem_size, const char* name);
  void* (*calloc)(uint64_t len, const char* name);
  void* (*recalloc)(void* block, uint64_t len, const char* name);
  void* (*realloc)(void* block, uint64_t len, const char* name);
  void* (*duplicate)(const void* block);
  void (*free)(void* block);
  uint64_t (*block_len)(const void* block);
};

// Module-wide table; points at the lock-free set at load.
extern MemEntryTable mem_entries;

}  // extern "C"

// Call-through wrappers, named after the table entries. Lengths are rounded up to
// a multiple of 4 (the usable length). A refused request, including one whose
// header would not fit in 64 bits and an alignment that is not a power of two or
// is above 16384, reports through the error handler and returns null. The array
// forms abort the process when count x size overflows. A failed mem_realloc or
// mem_recalloc returns null and leaves the block untouched.
inline uint64_t mem_peak() { return mem_entries.peak(); }
inline void mem_reset_peak() { mem_entries.reset_peak(); }
inline uint32_t mem_blocks_in_use() { return mem_entries.blocks_in_use(); }
inline uint64_t mem_in_use() { return mem_entries.in_use(); }
inline void mem_set_debug_fill() { mem_entries.set_debug_fill(); }
inline bool mem_check_consistency() { return mem_entries.check_consistency(); }
inline void mem_set_error_handler(MemErrorHandler h) { mem_entries.set_error_handler(h); }
inline void mem_print_stats() { mem_entries.print_stats(); }
inline void mem_each_block(MemBlockVisitor v) { mem_entries.each_block(v); }
inline void mem_print_blocks() { mem_entries.print_blocks(); }
inline void mem_print_blocks_python() { mem_entries.print_blocks_python(); }
inline void* mem_malloc_aligned(uint64_t len, uint64_t alignment, const char* name) {
  return mem_entries.malloc_aligned(len, alignment, name);
}
inline void* mem_malloc_array(uint64_t count, uint64_t elem_size, const char* name) {
  return mem_entries.malloc_array(count, elem_size, name);
}
inline void* mem_malloc(uint64_t len, const char* name) { return mem_entries.malloc(len, name); }
inline void* mem_calloc_array(uint64_t count, uint64_t elem_size, const char* name) {
  return mem_entries.calloc_array(count, elem_size, name);
}
inline void* mem_calloc(uint64_t len, const char* name) { return mem_entries.calloc(len, name); }
inline void* mem_recalloc(void* block, uint64_t len, const char* name) {
  return mem_entries.recalloc(block, len, name);
}
inline void* mem_realloc(void* block, uint64_t len, const char* name) {
  return mem_entries.realloc(block, len, name);
}
inline void* mem_duplicate(const void* block) { return mem_entries.duplicate(block); }
inline void mem_free(void* block) { mem_entries.free(block); }
inline uint64_t mem_block_len(const void* block) { return mem_entries.block_len(block); }

// Typed helpers for the common "array of T" case.
template <class T> inline T* mem_new_array(uint64_t count, const char* name) {
  return static_cast<T*>(mem_malloc_array(count, sizeof(T), name));
}
template <class T> inline T* mem_new_array_zeroed(uint64_t count, const char* name) {
  return static_cast<T*>(mem_calloc_array(count, sizeof(T), name));
}

// Points all 21 entries at the lock-free set (the state at load). Switch only
// before any block exists: a block is released only by the set that made it.
void mem_select_lockfree();

// Formats printf-style into 512 bytes (cut to 511 characters) and hands the text
// to the installed error handler; dropped when there is none.
void mem_report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's aligned allocation and its release; used only for aligned blocks.
void* mem_sys_aligned_alloc(uint64_t size, uint64_t alignment);
void mem_sys_aligned_free(void* ptr);
