// The drawing tests' shared rig: a fake host per test, vertex buffers and GPU
// buffers with poison after their stated size, and readers of what the module
// wrote. The suite's leak listener checks that each test gives back its blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "drawing/vistrel.h"
#include "hostdata/host_layout.h"
#include "tests/fakehost/draw_records.h"

namespace drawing_rig {

namespace VA = host::gpu_vertattr;
namespace VB = host::gpu_vertbuf;

// Bytes of poison after every buffer's stated size.
inline constexpr uint64_t kSlack = 32;

inline FakeVertAttr attr(long long type, uint32_t count, const char* name, long long fetch = VA::fetch_float) {
  return {static_cast<uint32_t>(type), count, static_cast<uint32_t>(fetch), name};
}

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { host = fakehost_create(); }
  void TearDown() override { fakehost_destroy(host); }

 public:
  // A Python vertex-buffer object over a buffer of one attribute (or several).
  void* vertbuf(std::vector<FakeVertAttr> attrs, uint32_t vertices, bool deinterleaved = false) {
    void* vb = fakehost_vertbuf(host, static_cast<int>(attrs.size()), attrs.data(), deinterleaved ? 1 : 0, vertices,
                                kSlack, 1);
    return fakehost_pygpu_vertbuf(host, vb);
  }
  static void* inner(void* pyvertbuf) { return host_get(pyvertbuf, host::pygpu_vertbuf::buffer); }
  static unsigned char* data(void* pyvertbuf) { return host_get(inner(pyvertbuf), VB::data); }
  static uint64_t stated_bytes(void* pyvertbuf) {
    const uint32_t stride = (host_get(inner(pyvertbuf), VB::format) >> host::gpu_vertformat::stride_shift) &
                            ((1u << host::gpu_vertformat::stride_bits) - 1u);
    return uint64_t{stride} * host_get(inner(pyvertbuf), VB::vertex_count);
  }
  // The poison after the stated size is untouched.
  static bool slack_intact(void* pyvertbuf) { return fakehost_is_poison(data(pyvertbuf) + stated_bytes(pyvertbuf), kSlack); }
  static std::vector<unsigned char> bytes(void* pyvertbuf) {
    return std::vector<unsigned char>(data(pyvertbuf), data(pyvertbuf) + stated_bytes(pyvertbuf));
  }

  // A Python GPU buffer of `elements` 4-byte elements (one dimension), with
  // kSlack bytes of poison after them.
  void* gpu_buffer(int64_t elements) {
    const int64_t allocated = elements + static_cast<int64_t>(kSlack / 4);
    void* buffer = fakehost_gpu_buffer(host, 1, &allocated, 1);
    host_get(buffer, host::BPyGPUBuffer::shape)[0] = elements;
    return buffer;
  }
  template <class T>
  static T* elements(void* buffer) {
    return static_cast<T*>(host_get(buffer, host::BPyGPUBuffer::data));
  }
  static bool buffer_slack_intact(void* buffer) {
    return fakehost_is_poison(elements<uint32_t>(buffer) + host_get(buffer, host::BPyGPUBuffer::shape)[0], kSlack);
  }

  template <class T>
  static T read(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
  }

  FakeHost* host = nullptr;
};

}  // namespace drawing_rig
