/*
 * Loads the NUMA library at run time with dlopen on the first numa_api_init, stores its entry
 * points in one table of function pointers, and forwards each exported wrapper through that table.
 * Wrappers other than the binding calls check only that the library handle is open; without it
 * they return 0, null or false. Binding also needs the last numa_api_init to have reported the
 * library usable. numa_api_unload, registered with atexit on first use, closes the library and
 * clears the table. numa_api_set_library_names resets the loader so that the next init loads again
 * from a new name list.
 */
#include "support/numa.h"

#ifdef __linux__

#include <dlfcn.h>

#include <cstdlib>

namespace {

struct bitmask;

// Only the versioned name: an unversioned development link may be another ABI.
const char* const kLibraryNames[] = {"libnuma.so.1", nullptr};
const char* const* g_library_names = kLibraryNames;

// This is set before any load attempt, so a failed load is not retried until
// numa_api_set_library_names clears it.
bool g_once = false;
// This survives loader resets, so numa_api_unload is registered with atexit only once.
bool g_exit_handler_registered = false;
int g_result = NUMA_API_NOT_AVAILABLE;
bool g_usable = false;
void* g_handle = nullptr;

struct NumaEntries {
  int (*available)();
  int (*max_node)();
  int (*node_to_cpus)(int, bitmask*);
  long long (*node_size)(int, long long*);
  void* (*alloc_onnode)(size_t, int);
  void* (*alloc_local)(size_t);
  void (*free)(void*, size_t);
  bitmask* (*bitmask_clearall)(bitmask*);
  int (*bitmask_isbitset)(const bitmask*, unsigned int);
  bitmask* (*bitmask_setbit)(bitmask*, unsigned int);
  unsigned int (*bitmask_nbytes)(bitmask*);
  void (*bitmask_free)(bitmask*);
  bitmask* (*allocate_cpumask)();
  bitmask* (*allocate_nodemask)();
  void (*free_cpumask)(bitmask*);
  void (*free_nodemask)(bitmask*);
  int (*run_on_node_mask_all)(bitmask*);
  bitmask* (*get_run_node_mask)();
  void (*set_interleave_mask)(bitmask*);
  void (*set_localalloc)();
};
NumaEntries g_numa = {};

template <class Fn>
bool resolve(Fn& out, const char* name) {
  out = reinterpret_cast<Fn>(dlsym(g_handle, name));
  return out != nullptr;
}

// Every line runs even after a failure, since &= does not short-circuit, so every symbol that
// exists gets resolved.
bool resolve_all() {
  bool ok = true;
  ok &= resolve(g_numa.available, "numa_available");
  ok &= resolve(g_numa.max_node, "numa_max_node");
  ok &= resolve(g_numa.node_to_cpus, "numa_node_to_cpus");
  ok &= resolve(g_numa.node_size, "numa_node_size");
  ok &= resolve(g_numa.alloc_onnode, "numa_alloc_onnode");
  ok &= resolve(g_numa.alloc_local, "numa_alloc_local");
  ok &= resolve(g_numa.free, "numa_free");
  ok &= resolve(g_numa.bitmask_clearall, "numa_bitmask_clearall");
  ok &= resolve(g_numa.bitmask_isbitset, "numa_bitmask_isbitset");
  ok &= resolve(g_numa.bitmask_setbit, "numa_bitmask_setbit");
  ok &= resolve(g_numa.bitmask_nbytes, "numa_bitmask_nbytes");
  ok &= resolve(g_numa.bitmask_free, "numa_bitmask_free");
  ok &= resolve(g_numa.allocate_cpumask, "numa_allocate_cpumask");
  ok &= resolve(g_numa.allocate_nodemask, "numa_allocate_nodemask");
  // Recent libraries export only the generic bitmask release; fall back to it.
  resolve(g_numa.free_cpumask, "numa_free_cpumask");
  resolve(g_numa.free_nodemask, "numa_free_nodemask");
  ok &= resolve(g_numa.run_on_node_mask_all, "numa_run_on_node_mask_all");
  ok &= resolve(g_numa.get_run_node_mask, "numa_get_run_node_mask");
  ok &= resolve(g_numa.set_interleave_mask, "numa_set_interleave_mask");
  ok &= resolve(g_numa.set_localalloc, "numa_set_localalloc");
  return ok;
}

// The specific release is used when the library exports it; otherwise the generic bitmask release
// is used.
void free_cpumask(bitmask* mask) {
  (g_numa.free_cpumask ? g_numa.free_cpumask : g_numa.bitmask_free)(mask);
}

void free_nodemask(bitmask* mask) {
  (g_numa.free_nodemask ? g_numa.free_nodemask : g_numa.bitmask_free)(mask);
}

int first_init() {
  g_once = true;
  if (!g_exit_handler_registered) {
    if (atexit(numa_api_unload) != 0) {
      g_result = NUMA_API_ERROR_ATEXIT;
      return g_result;
    }
    g_exit_handler_registered = true;
  }
  for (const char* const* name = g_library_names; *name; name++) {
    g_handle = dlopen(*name, RTLD_LAZY);
    if (g_handle) break;
  }
  if (!g_handle) {
    g_result = NUMA_API_NOT_AVAILABLE;
    return g_result;
  }
  if (!resolve_all()) {
    // A library missing an entry point we call is as good as no library.
    numa_api_unload();
    g_result = NUMA_API_NOT_AVAILABLE;
    return g_result;
  }
  // The library is recorded as loaded before numa_available is asked, so later numa_api_init calls
  // ask again instead of reloading.
  g_result = NUMA_API_AVAILABLE;
  return g_numa.available() < 0 ? NUMA_API_NOT_AVAILABLE : NUMA_API_AVAILABLE;
}

}  // namespace

extern "C" {

int numa_api_init() {
  int result;
  // Only the first call loads. Later calls reuse a failed result, report not available once the
  // exit handler has closed the library, or otherwise ask numa_available again.
  if (!g_once) {
    result = first_init();
  } else if (g_result != NUMA_API_AVAILABLE) {
    result = g_result;
  } else if (!g_handle) {
    result = NUMA_API_NOT_AVAILABLE;  // unloaded at exit
  } else {
    result = g_numa.available() < 0 ? NUMA_API_NOT_AVAILABLE : NUMA_API_AVAILABLE;
  }
  g_usable = result == NUMA_API_AVAILABLE;
  return result;
}

bool numa_bind_thread_to_node(int node) {
  if (!g_usable || !g_handle) return false;
  bitmask* mask = g_numa.allocate_nodemask();
  if (!mask) return false;
  g_numa.bitmask_clearall(mask);
  g_numa.bitmask_setbit(mask, unsigned(node));
  const bool bound = g_numa.run_on_node_mask_all(mask) == 0;
  // Memory policy changes only for a node that has memory: the interleave mask is set to that
  // node, then local allocation is set. The return value reflects only the run binding.
  if (bound && g_numa.node_size(node, nullptr) > 0) {
    g_numa.set_interleave_mask(mask);
    g_numa.set_localalloc();
  }
  free_nodemask(mask);
  return bound;
}

bool numa_bind_to_node(int node) { return numa_bind_thread_to_node(node); }

// max_node is the highest node number, so the count is one more; a single-node machine gives 0 + 1
// = 1.
int numa_api_node_count() { return g_handle ? g_numa.max_node() + 1 : 0; }

int numa_api_node_processor_count(int node) {
  if (!g_handle) return 0;
  bitmask* mask = g_numa.allocate_cpumask();
  if (!mask) return 0;
  g_numa.node_to_cpus(node, mask);
  // All nbytes * 8 bits of the mask are tested, and the set ones are counted.
  const unsigned bits = g_numa.bitmask_nbytes(mask) * 8;
  int count = 0;
  for (unsigned i = 0; i < bits; i++) count += g_numa.bitmask_isbitset(mask, i) ? 1 : 0;
  free_cpumask(mask);
  return count;
}

bool numa_api_node_is_available(int node) { return numa_api_node_processor_count(node) > 0; }

int numa_api_current_processor_count() {
  if (!g_handle) return 0;
  bitmask* mask = g_numa.get_run_node_mask();
  if (!mask) return 0;
  const int nodes = g_numa.max_node() + 1;
  int count = 0;
  for (int node = 0; node < nodes; node++) {
    if (g_numa.bitmask_isbitset(mask, unsigned(node))) count += numa_api_node_processor_count(node);
  }
  free_nodemask(mask);
  return count;
}

void* numa_api_alloc_on_node(size_t size, int node) { return g_handle ? g_numa.alloc_onnode(size, node) : nullptr; }
void* numa_api_alloc_local(size_t size) { return g_handle ? g_numa.alloc_local(size) : nullptr; }

void numa_api_free(void* ptr, size_t size) {
  if (g_handle) g_numa.free(ptr, size);
}

void numa_api_unload() {
  if (g_handle) dlclose(g_handle);
  g_handle = nullptr;
  g_numa = {};
}

// Unloading first means the next numa_api_init opens a library from the new list.
void numa_api_set_library_names(const char* const* names) {
  numa_api_unload();
  g_library_names = names ? names : kLibraryNames;
  g_once = false;
  g_usable = false;
  g_result = NUMA_API_NOT_AVAILABLE;
}

}  // extern "C"

#endif  // __linux__
