// A stand-in for the NUMA library, loaded by path through the loader's name-list
// seam. It exports every entry point the loader resolves; the test steers what
// numa_available() and the run-mask bind report, and reads which calls came.
#include <cstddef>
#include <cstdlib>

#define FAKE_NUMA_API extern "C" __attribute__((visibility("default")))

struct bitmask {
  unsigned long bits;
};

namespace {
int g_available = 0;     // numa_available()'s answer
int g_bind_result = 0;   // numa_run_on_node_mask_all()'s answer
int g_placement_calls = 0;  // interleave-mask and local-allocation settings made
int g_masks_live = 0;

bitmask* new_mask() {
  g_masks_live++;
  return static_cast<bitmask*>(std::calloc(1, sizeof(bitmask)));
}
}  // namespace

// Test controls.
FAKE_NUMA_API void fake_numa_set(int available, int bind_result) {
  g_available = available;
  g_bind_result = bind_result;
  g_placement_calls = 0;
}
FAKE_NUMA_API int fake_numa_placement_calls() { return g_placement_calls; }
FAKE_NUMA_API int fake_numa_masks_live() { return g_masks_live; }

// The library's entry points: one node 0 with processors 0 and 1.
FAKE_NUMA_API int numa_available() { return g_available; }
FAKE_NUMA_API int numa_max_node() { return 0; }
FAKE_NUMA_API int numa_node_to_cpus(int node, bitmask* mask) {
  mask->bits = node == 0 ? 0x3ul : 0ul;
  return 0;
}
FAKE_NUMA_API long long numa_node_size(int node, long long*) { return node == 0 ? 1ll << 30 : -1; }
FAKE_NUMA_API void* numa_alloc_onnode(size_t size, int) { return std::malloc(size); }
FAKE_NUMA_API void* numa_alloc_local(size_t size) { return std::malloc(size); }
FAKE_NUMA_API void numa_free(void* p, size_t) { std::free(p); }
FAKE_NUMA_API bitmask* numa_bitmask_clearall(bitmask* mask) {
  mask->bits = 0;
  return mask;
}
FAKE_NUMA_API int numa_bitmask_isbitset(const bitmask* mask, unsigned int bit) {
  return bit < 64 && (mask->bits >> bit) & 1ul;
}
FAKE_NUMA_API bitmask* numa_bitmask_setbit(bitmask* mask, unsigned int bit) {
  if (bit < 64) mask->bits |= 1ul << bit;
  return mask;
}
FAKE_NUMA_API unsigned int numa_bitmask_nbytes(bitmask*) { return sizeof(unsigned long); }
FAKE_NUMA_API void numa_bitmask_free(bitmask* mask) {
  g_masks_live--;
  std::free(mask);
}
FAKE_NUMA_API bitmask* numa_allocate_cpumask() { return new_mask(); }
FAKE_NUMA_API bitmask* numa_allocate_nodemask() { return new_mask(); }
FAKE_NUMA_API int numa_run_on_node_mask_all(bitmask*) { return g_bind_result; }
FAKE_NUMA_API bitmask* numa_get_run_node_mask() {
  bitmask* mask = new_mask();
  mask->bits = 1;
  return mask;
}
FAKE_NUMA_API void numa_set_interleave_mask(bitmask*) { g_placement_calls++; }
FAKE_NUMA_API void numa_set_localalloc() { g_placement_calls++; }
