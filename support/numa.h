// Run-time loader for the optional NUMA library (Linux only). Nothing here is
// reported: a machine without the library simply gets "not available".
#pragma once

#include <cstddef>

#ifdef __linux__

extern "C" {

enum {
  NUMA_API_AVAILABLE = 0,
  NUMA_API_NOT_AVAILABLE = 1,
  NUMA_API_ERROR_ATEXIT = 3,
};

// Loads the library once; 0 when NUMA is usable, else 1 or 3. The first call must
// not race with any other call of this file.
int numa_api_init();
// Restricts the calling thread to `node`. False unless `numa_api_init` succeeded
// and the library accepted the run mask.
bool numa_bind_thread_to_node(int node);
bool numa_bind_to_node(int node);

int numa_api_node_count();
int numa_api_node_processor_count(int node);
bool numa_api_node_is_available(int node);
int numa_api_current_processor_count();
void* numa_api_alloc_on_node(size_t size, int node);
void* numa_api_alloc_local(size_t size);
void numa_api_free(void* ptr, size_t size);

// Exit handler: closes the library.
void numa_api_unload();

// Test seam: the null-terminated list of library names tried in order, and a
// reset of the loader so that the next `numa_api_init` loads again. Null
// restores the production list ("libnuma.so.1" only).
void numa_api_set_library_names(const char* const* names);

}  // extern "C"

#endif  // __linux__
