/*
 * Copies a host image's bytes into a host GPU buffer as floats, after checking that both hold the
 * same number of elements. Both counts are formed in 64 bits with sticky overflow checks, and any
 * overflow or mismatch returns false before a write.
 */
#include "brush/image_convert.h"

#include <cstdint>

#include "hostdata/host_layout.h"

bool gpu_buffer_element_count(const void* gpu_buffer, int64_t* count) {
  const int32_t dimensions = host_get(gpu_buffer, host::BPyGPUBuffer::dimension_count);
  const int64_t* shape = host_get(gpu_buffer, host::BPyGPUBuffer::shape);
  int64_t buffer_count = 1;
  bool overflow = false;
  for (int32_t d = 0; d < dimensions; ++d) {
    // Only the low 32 bits of an extent count, as a signed int.
    const int64_t extent = static_cast<int32_t>(static_cast<uint64_t>(shape[d]));
    // Once set, the overflow flag stays set for the remaining extents.
    overflow |= __builtin_mul_overflow(buffer_count, extent, &buffer_count);
  }
  *count = buffer_count;
  return !overflow;
}

bool imbuf_to_float_buffer_convert(const void* pyimbuf, void* gpu_buffer) {
  if (pyimbuf == nullptr || gpu_buffer == nullptr) return false;
  const void* image = host_get(pyimbuf, host::pyimbuf::imbuf);
  if (image == nullptr) return false;  // the image object outlived its image
  int64_t image_count = 0;
  // For example 256 x 256 x 4 planes gives 262144, which must equal the buffer's count.
  bool overflow = __builtin_mul_overflow(int64_t{host_get(image, host::imbuf::width)},
                                         int64_t{host_get(image, host::imbuf::height)}, &image_count);
  overflow |= __builtin_mul_overflow(image_count, int64_t{host_get(image, host::imbuf::planes)}, &image_count);

  int64_t buffer_count = 0;
  overflow |= !gpu_buffer_element_count(gpu_buffer, &buffer_count);
  // A count beyond 64 bits matches no real image.
  if (overflow || image_count != buffer_count) {
    return false;
  }
  // An empty image succeeds without touching either pointer.
  if (image_count <= 0) {
    return true;
  }
  const uint8_t* bytes = host_get(image, host::imbuf::byte_pixels);
  float* out = static_cast<float*>(host_get(gpu_buffer, host::BPyGPUBuffer::data));
  if (bytes == nullptr || out == nullptr) {
    return false;
  }
  for (int64_t i = 0; i < image_count; ++i) {
    // One float per byte, in the same order.
    out[i] = static_cast<float>(bytes[i]) / 255.0f;
  }
  return true;
}
