// Lock-free allocator set: system blocks behind the host's 8-byte length word,
// statistics in atomic counters, no list of live blocks, so kernels on many
// threads can allocate without a lock.
#include "support/mem.h"

#include <malloc.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes and blocks change together on every call and share a cache line; the
// peak is mostly read, so it sits on a line of its own that stays shared.
struct alignas(64) Counters {
  std::atomic<uint64_t> bytes_in_use{0};
  std::atomic<uint32_t> blocks_in_use{0};
};
Counters g_counters;
alignas(64) std::atomic<uint64_t> g_peak{0};
// Set before any concurrent use; relaxed atomics only keep the race defined.
std::atomic<bool> g_debug_fill{false};
std::atomic<MemErrorHandler> g_error_handler{nullptr};

constexpr uint64_t kHeader = 8;
constexpr uint64_t kAlignedFlag = 1;
// The alignment is kept as a signed 16-bit word in the header.
constexpr uint64_t kMaxAlignment = 16384;

inline uint64_t& length_word(void* block) {
  return *reinterpret_cast<uint64_t*>(static_cast<unsigned char*>(block) - 8);
}
inline uint64_t length_word(const void* block) {
  return *reinterpret_cast<const uint64_t*>(static_cast<const unsigned char*>(block) - 8);
}
inline int16_t& alignment_word(void* block) {
  return *reinterpret_cast<int16_t*>(static_cast<unsigned char*>(block) - 16);
}
inline int16_t alignment_word(const void* block) {
  return *reinterpret_cast<const int16_t*>(static_cast<const unsigned char*>(block) - 16);
}

inline uint32_t total_low32() {
  return static_cast<uint32_t>(g_counters.bytes_in_use.load(std::memory_order_relaxed));
}

// Rounds to a multiple of 4; false when the rounded length plus `overhead` would
// not fit in 64 bits (the header would overrun a wrapped block).
inline bool rounded_length(uint64_t len, uint64_t overhead, uint64_t* r_len) {
  if (len > UINT64_MAX - 3) {
    *r_len = len;
    return false;
  }
  *r_len = (len + 3) & ~uint64_t(3);
  return *r_len <= UINT64_MAX - overhead;
}

void account_new_block(uint64_t len) {
  g_counters.blocks_in_use.fetch_add(1, std::memory_order_relaxed);
  g_counters.bytes_in_use.fetch_add(len, std::memory_order_relaxed);
  const uint64_t now = g_counters.bytes_in_use.load(std::memory_order_relaxed);
  uint64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak &&
         !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

inline void debug_fill(void* block, uint64_t len) {
  if (len != 0 && g_debug_fill.load(std::memory_order_relaxed)) {
    memset(block, 0xFF, len);
  }
}

void* report_null(uint64_t len, const char* name) {
  mem_report_error("Malloc returns null: len=%zu in %s, total %u\n", size_t(len), name,
                   total_low32());
  return nullptr;
}

uint64_t lockfree_peak() { return g_peak.load(std::memory_order_relaxed); }
void lockfree_reset_peak() {
  g_peak.store(g_counters.bytes_in_use.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
uint32_t lockfree_blocks_in_use() { return g_counters.blocks_in_use.load(std::memory_order_relaxed); }
uint64_t lockfree_in_use() { return g_counters.bytes_in_use.load(std::memory_order_relaxed); }
void lockfree_set_debug_fill() { g_debug_fill.store(true, std::memory_order_relaxed); }
bool lockfree_check_consistency() { return true; }
void lockfree_set_error_handler(MemErrorHandler handler) {
  g_error_handler.store(handler, std::memory_order_relaxed);
}

void lockfree_print_stats() {
  printf("\ntotal memory len: %.3f MB\n", double(lockfree_in_use()) / double(1 << 20));
  printf("peak memory len: %.3f MB\n", double(lockfree_peak()) / double(1 << 20));
  printf("\nFor more detailed per-block statistics run Blender with memory debugging command "
         "line argument.\n");
  printf("System Statistics:\n");
  fflush(stdout);
  malloc_stats();
}

// The lock-free set keeps no list of blocks.
void lockfree_each_block(MemBlockVisitor) {}
void lockfree_print_blocks() {}
void lockfree_print_blocks_python() {}

void* lockfree_malloc(uint64_t len, const char* name) {
  uint64_t rounded;
  if (!rounded_length(len, kHeader, &rounded)) return report_null(rounded, name);
  void* sys = malloc(rounded + kHeader);
  if (sys == nullptr) return report_null(rounded, name);
  void* block = static_cast<unsigned char*>(sys) + kHeader;
  debug_fill(block, rounded);
  length_word(block) = rounded;
  account_new_block(rounded);
  return block;
}

void* lockfree_calloc(uint64_t len, const char* name) {
  uint64_t rounded;
  void* sys = nullptr;
  if (rounded_length(len, kHeader, &rounded)) sys = calloc(1, rounded + kHeader);
  if (sys == nullptr) {
    mem_report_error("Calloc returns null: len=%zu in %s, total %u\n", size_t(rounded), name,
                     total_low32());
    return nullptr;
  }
  void* block = static_cast<unsigned char*>(sys) + kHeader;
  length_word(block) = rounded;
  account_new_block(rounded);
  return block;
}

void* lockfree_malloc_aligned(uint64_t len, uint64_t alignment, const char* name) {
  // Alignment 0 or not a power of two cannot be honoured; above 16384 it cannot
  // be stored in the header's signed 16-bit word.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment) {
    uint64_t rounded;
    rounded_length(len, 0, &rounded);
    return report_null(rounded, name);
  }
  const uint64_t a = alignment < 8 ? 8 : alignment;
  const uint64_t pad = a - (16 % a);
  uint64_t rounded;
  if (!rounded_length(len, 16 + pad, &rounded)) return report_null(rounded, name);
  void* sys = mem_sys_aligned_alloc(rounded + 16 + pad, a);
  if (sys == nullptr) return report_null(rounded, name);
  void* block = static_cast<unsigned char*>(sys) + pad + 16;
  debug_fill(block, rounded);
  alignment_word(block) = static_cast<int16_t>(a);
  length_word(block) = rounded | kAlignedFlag;
  account_new_block(rounded);
  return block;
}

// n x s is valid when it does not wrap; the 32-bit test skips the division in
// the common case.
bool array_size_valid(uint64_t count, uint64_t elem_size, uint64_t* r_len) {
  const uint64_t product = count * elem_size;
  *r_len = product;
  if (product == 0) return count == 0 || elem_size == 0;
  if ((count | elem_size) >> 32 == 0) return true;
  return product / elem_size == count;
}

void* lockfree_malloc_array(uint64_t count, uint64_t elem_size, const char* name) {
  uint64_t len;
  if (!array_size_valid(count, elem_size, &len)) {
    mem_report_error(
        "Malloc array aborted due to integer overflow: len=%zux%zu in %s, total %u\n",
        size_t(count), size_t(elem_size), name, total_low32());
    abort();
  }
  return lockfree_malloc(len, name);
}

void* lockfree_calloc_array(uint64_t count, uint64_t elem_size, const char* name) {
  uint64_t len;
  if (!array_size_valid(count, elem_size, &len)) {
    mem_report_error(
        "Calloc array aborted due to integer overflow: len=%zux%zu in %s, total %u\n",
        size_t(count), size_t(elem_size), name, total_low32());
    abort();
  }
  return lockfree_calloc(len, name);
}

void lockfree_free(void* block) {
  if (block == nullptr) {
    mem_report_error("Attempt to free NULL pointer\n");
    return;
  }
  const uint64_t word = length_word(block);
  const uint64_t len = word & ~kAlignedFlag;
  g_counters.blocks_in_use.fetch_sub(1, std::memory_order_relaxed);
  g_counters.bytes_in_use.fetch_sub(len, std::memory_order_relaxed);
  debug_fill(block, len);
  if (word & kAlignedFlag) {
    const int64_t a = alignment_word(block);
    mem_sys_aligned_free(static_cast<unsigned char*>(block) + (16 % a) - a - 16);
  }
  else {
    free(static_cast<unsigned char*>(block) - kHeader);
  }
}

uint64_t lockfree_block_len(const void* block) {
  return block == nullptr ? 0 : length_word(block) & ~kAlignedFlag;
}

// A new block shaped like `block` (same alignment when aligned).
void* alloc_like(const void* block, uint64_t len, const char* name) {
  if (length_word(block) & kAlignedFlag) {
    return lockfree_malloc_aligned(len, uint64_t(alignment_word(block)), name);
  }
  return lockfree_malloc(len, name);
}

void* lockfree_duplicate(const void* block) {
  if (block == nullptr) return nullptr;
  const uint64_t len = lockfree_block_len(block);
  void* copy = alloc_like(block, len, "dupli_malloc");
  if (copy != nullptr) memcpy(copy, block, len);
  return copy;
}

// On failure the old block stays valid and null is returned, so callers that keep
// their pointer on null lose nothing.
void* lockfree_realloc(void* block, uint64_t len, const char* name) {
  if (block == nullptr) return lockfree_malloc(len, name);
  void* fresh = alloc_like(block, len, "realloc");
  if (fresh == nullptr) return nullptr;
  const uint64_t old_len = lockfree_block_len(block);
  memcpy(fresh, block, len < old_len ? len : old_len);
  lockfree_free(block);
  return fresh;
}

void* lockfree_recalloc(void* block, uint64_t len, const char* name) {
  if (block == nullptr) return lockfree_calloc(len, name);
  void* fresh = alloc_like(block, len, "recalloc");
  if (fresh == nullptr) return nullptr;
  const uint64_t old_len = lockfree_block_len(block);
  if (len < old_len) {
    memcpy(fresh, block, len);
  }
  else {
    memcpy(fresh, block, old_len);
    memset(static_cast<unsigned char*>(fresh) + old_len, 0, len - old_len);
  }
  lockfree_free(block);
  return fresh;
}

constexpr MemEntryTable kLockfreeEntries = {
    lockfree_peak,
    lockfree_reset_peak,
    lockfree_blocks_in_use,
    lockfree_in_use,
    lockfree_set_debug_fill,
    lockfree_check_consistency,
    lockfree_set_error_handler,
    lockfree_print_stats,
    lockfree_each_block,
    lockfree_print_blocks,
    lockfree_print_blocks_python,
    lockfree_malloc_aligned,
    lockfree_malloc_array,
    lockfree_malloc,
    lockfree_calloc_array,
    lockfree_calloc,
    lockfree_recalloc,
    lockfree_realloc,
    lockfree_duplicate,
    lockfree_free,
    lockfree_block_len,
};

}  // namespace

// Constant-initialised, so it is valid before any static constructor runs.
constinit MemEntryTable mem_entries = kLockfreeEntries;

void mem_select_lockfree() { mem_entries = kLockfreeEntries; }

void mem_report_error(const char* format, ...) {
  const MemErrorHandler handler = g_error_handler.load(std::memory_order_relaxed);
  if (handler == nullptr) return;
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n < 0) buf[0] = '\0';
  buf[sizeof(buf) - 1] = '\0';
  handler(buf);
}

void* mem_sys_aligned_alloc(uint64_t size, uint64_t alignment) {
  return memalign(alignment, size);
}

void mem_sys_aligned_free(void* ptr) { free(ptr); }
