// Particle draw-cache accessors, with and without a cache.
#include "hostdata/draw_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

namespace draw_cache_test {

// Offsets of the edit-hair index buffer, edit-hair batch, marker and dirty byte,
// typed in per host version so that a wrong table entry shows here.
struct CacheOffsets {
  int index_buffer, batch, marker, dirty;
};

// Chooses the expected row by `host::version` at compile time, so `at` in the second test is a
// constant. Builds 293 and 2934 share one row and 330 has its own. Every other version falls to
// the default row.
constexpr CacheOffsets expected_offsets() {
  switch (host::version) {
    case 293:
    case 2934:
      return {1440, 1448, 2656, 2900};
    case 330:
      return {904, 912, 1584, 1828};
    default:
      return {1456, 1464, 2688, 2932};
  }
}

// Copies `sizeof(T)` bytes with `memcpy`, so an offset that is not aligned for `T` is still read
// correctly. The bytes are read in the machine's own order.
template <class T>
T read_at(const void* record, int offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof(T));
  return value;
}

// Each test gets a fresh fake host, and `TearDown` destroys it, so no record survives from one
// test to the next.
class DrawCache : public ::testing::Test {
 protected:
  void SetUp() override { host_ = fakehost_create(); }
  void TearDown() override { fakehost_destroy(host_); }
  FakeHost* host_ = nullptr;
};

// The system's cache pointer is null, so each query answers its default: dirty, marker 0 and null
// pointers. The two setters must not create or write a cache, and the last two checks confirm the
// `draw_cache` field was left untouched.
TEST_F(DrawCache, WithoutCacheEverythingAnswersNone) {
  void* psys = fakehost_psys(host_, nullptr);
  EXPECT_TRUE(psys_batch_cache_is_dirty(psys));
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 0);
  EXPECT_EQ(psys_batch_cache_edit_hair_batch(psys), nullptr);
  EXPECT_EQ(psys_batch_cache_edit_hair_index_buffer(psys), nullptr);
  psys_batch_cache_set_dirty(psys);
  psys_batch_cache_set_hidden_filter_marker(psys, 5);
  EXPECT_EQ(host_get(psys, host::ParticleSystem::draw_cache), nullptr);
  EXPECT_TRUE(fakehost_is_poison(psys, host_offset(host::ParticleSystem::draw_cache)));
}

// The fake host's cache starts clean and carries edit-hair pointers, so the getters can be
// compared with the raw bytes at the typed offsets.
TEST_F(DrawCache, AccessorsReadAndWriteTheCache) {
  void* cache = fakehost_psys_draw_cache(host_);
  void* psys = fakehost_psys(host_, cache);
  constexpr CacheOffsets at = expected_offsets();

  EXPECT_FALSE(psys_batch_cache_is_dirty(psys));
  psys_batch_cache_set_dirty(psys);
  EXPECT_TRUE(psys_batch_cache_is_dirty(psys));
  // `set_dirty` stores exactly 1 in the one-byte dirty field.
  EXPECT_EQ(read_at<uint8_t>(cache, at.dirty), 1);

  psys_batch_cache_set_hidden_filter_marker(psys, -7);
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), -7);
  // The marker is a signed 32-bit field, so the negative value -7 comes back unchanged through the
  // accessor and through the raw bytes.
  EXPECT_EQ(read_at<int32_t>(cache, at.marker), -7);

  EXPECT_EQ(psys_batch_cache_edit_hair_batch(psys), read_at<void*>(cache, at.batch));
  EXPECT_EQ(psys_batch_cache_edit_hair_index_buffer(psys), read_at<void*>(cache, at.index_buffer));
  EXPECT_NE(psys_batch_cache_edit_hair_batch(psys), nullptr);
  // Distinct, non-null pointers make sure each getter reads its own offset and not its
  // neighbour's.
  EXPECT_NE(psys_batch_cache_edit_hair_batch(psys), psys_batch_cache_edit_hair_index_buffer(psys));

  // Any non-zero dirty byte reads as dirty.
  host_set(cache, host::BatchCache::dirty, 0x80);
  EXPECT_TRUE(psys_batch_cache_is_dirty(psys));
}

}  // namespace
