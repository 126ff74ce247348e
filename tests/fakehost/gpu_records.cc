// GPU objects and their Python wrappers.
#include <cstdint>

#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

namespace {

// Stands in for a bound shader: any non-NULL address the code must clear.
unsigned char g_dummy_shader;

}  // namespace

// Every byte except the flag word and the shader stays poison. The shader points at a static byte,
// so it is non-null but is not a shader.
void* fakehost_gpu_batch(FakeHost* host) {
  void* batch = fakehost_record(host, "gpu_batch");
  host_set(batch, host::gpu_batch::flag, 0u);
  host_set(batch, host::gpu_batch::shader, &g_dummy_shader);
  return batch;
}

void* fakehost_pygpu_batch(FakeHost* host, void* batch) {
  void* object = fakehost_record(host, "pygpu_batch");
  host_set(object, host::pygpu_batch::batch, batch);
  return object;
}

void* fakehost_gpu_indexbuf(FakeHost* host) {
  void* buffer = fakehost_record(host, "gpu_indexbuf");
  host_set(buffer, host::gpu_indexbuf::index_type, static_cast<uint32_t>(host::gpu_indexbuf::index_type_u16));
  host_set(buffer, host::gpu_indexbuf::index_count, 0u);
  // has_empty is a compile-time flag, so the empty field is written only in host versions whose
  // layout has it.
  if constexpr (host::gpu_indexbuf::has_empty) {
    host_set(buffer, host::gpu_indexbuf::empty, 0);
  }
  host_set(buffer, host::gpu_indexbuf::data, nullptr);
  return buffer;
}

void* fakehost_gpu_buffer(FakeHost* host, int dimension_count, const int64_t* shape, int with_data) {
  void* buffer = fakehost_record(host, "BPyGPUBuffer");
  host_set(buffer, host::BPyGPUBuffer::dimension_count, dimension_count);
  int64_t* extents = nullptr;
  // count starts at 1, so zero dimensions make one element, and shape {3, 4} makes 12. An overflow
  // sets -1.
  int64_t count = 1;
  if (dimension_count > 0) {
    extents = static_cast<int64_t*>(fakehost_array(host, sizeof(int64_t) * dimension_count, "buffer shape"));
    for (int d = 0; d < dimension_count; ++d) {
      extents[d] = shape[d];
      // Element count as the host sees it: the low 32 bits of each extent.
      if (__builtin_mul_overflow(count, int64_t{static_cast<int32_t>(shape[d])}, &count)) {
        count = -1;
      }
    }
  }
  host_set(buffer, host::BPyGPUBuffer::shape, extents);
  void* data = nullptr;
  if (with_data != 0) {
    // Zero, negative or overflowed counts still get one float. Shape {3, 4} gets 12 floats (48
    // bytes).
    data = fakehost_array(host, sizeof(float) * static_cast<uint64_t>(count > 1 ? count : 1), "buffer data");
  }
  host_set(buffer, host::BPyGPUBuffer::data, data);
  return buffer;
}
