// The hidden-strand filter over the edit-hair index buffer.
#include <vector>

#include "hostdata/draw_cache.h"
#include "hostdata/edit_cache.h"
#include "support/mem.h"
#include "tests/drawing/drawing_rig.h"
#include "tests/fakehost/color_fixtures.h"

namespace hidden_filter_test {

using drawing_rig::DrawingTest;
namespace IB = host::gpu_indexbuf;
constexpr int16_t kHidden = static_cast<int16_t>(host::PTCacheEditPoint::flag_hidden);
constexpr uint16_t kRootHidden = static_cast<uint16_t>(host::BakeKey::edit_flag_root_hidden);

class HiddenFilter : public DrawingTest {
 protected:
  // Five edit points of two segments each; `hidden` lists the hidden ones.
  void* scene(std::vector<int> hidden, bool with_cache = true) {
    psys = fakehost_strand_psys(host);
    const int32_t segments[] = {2, 2, 2, 2, 2};
    fakehost_strand_parents(host, psys, 5, segments);
    int16_t flags[5] = {};
    for (int h : hidden) flags[h] = kHidden;
    fakehost_strand_edit(host, psys, 5, segments, flags);
    // Every root starts with the saved bit, so clearing shows.
    for (int i = 0; i < 5; ++i) fakehost_set_root_key_flag(psys, i, kRootHidden | 1u);
    if (with_cache) host_set(psys, Psys::draw_cache, fakehost_psys_draw_cache(host));
    return psys;
  }
  // Gives the cache's index buffer `count` indices 0, 1, 2, ... of the given width.
  void* index_buffer(int count, bool sixteen_bit) {
    void* buffer = psys_batch_cache_edit_hair_index_buffer(psys);
    const int width = sixteen_bit ? 2 : 4;
    auto* bytes = static_cast<uint8_t*>(fakehost_array(host, uint64_t(count) * width + drawing_rig::kSlack, "indices"));
    for (int i = 0; i < count; ++i) {
      if (sixteen_bit) reinterpret_cast<uint16_t*>(bytes)[i] = uint16_t(i);
      else reinterpret_cast<uint32_t*>(bytes)[i] = uint32_t(i);
    }
    host_set(buffer, IB::data, bytes);
    host_set(buffer, IB::index_type, sixteen_bit ? uint32_t(IB::index_type_u16) : uint32_t(IB::index_type_u16) + 1u);
    host_set(buffer, IB::index_count, uint32_t(count));
    return buffer;
  }
  std::vector<uint32_t> indices(void* buffer) {
    std::vector<uint32_t> out;
    const uint8_t* bytes = host_get(buffer, IB::data);
    for (uint32_t i = 0; i < host_get(buffer, IB::index_count); ++i) {
      out.push_back(host_get(buffer, IB::index_type) == uint32_t(IB::index_type_u16)
                        ? read<uint16_t>(bytes + 2 * i)
                        : read<uint32_t>(bytes + 4 * i));
    }
    return out;
  }
  std::vector<int> root_hidden() {
    std::vector<int> out;
    for (int i = 0; i < 5; ++i) out.push_back((fakehost_root_key_flag(psys, i) & kRootHidden) ? 1 : 0);
    return out;
  }
  void* psys = nullptr;
};

TEST_F(HiddenFilter, RemovesHiddenStrands) {
  for (bool sixteen : {false, true}) {
    scene({0, 3});
    void* buffer = index_buffer(15, sixteen);
    hide_hidden_edit_hair_path(psys);
    const uint32_t r = sixteen ? 0xFFFFu : 0xFFFFFFFFu;
    EXPECT_EQ(indices(buffer), (std::vector<uint32_t>{3, 4, 5, r, 6, 7, 8, r, 12, 13, 14, r})) << sixteen;
    EXPECT_EQ(root_hidden(), (std::vector<int>{1, 0, 0, 1, 0}));
    EXPECT_EQ(fakehost_root_key_flag(psys, 1) & 1u, 1u) << "other bits stay";
    EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 1);
    EXPECT_TRUE(fakehost_is_poison(host_get(buffer, IB::data) + 15 * (sixteen ? 2 : 4), drawing_rig::kSlack));

    // Once per cache: a second call changes nothing.
    fakehost_set_root_key_flag(psys, 1, kRootHidden);
    hide_hidden_edit_hair_path(psys);
    EXPECT_EQ(host_get(buffer, IB::index_count), 12u);
    EXPECT_EQ(root_hidden(), (std::vector<int>{1, 1, 0, 1, 0}));
  }
}

TEST_F(HiddenFilter, NothingHiddenKeepsTheBuffer) {
  scene({});
  void* buffer = index_buffer(15, false);
  hide_hidden_edit_hair_path(psys);
  EXPECT_EQ(host_get(buffer, IB::index_count), 15u);
  EXPECT_EQ(indices(buffer)[14], 14u);
  EXPECT_EQ(root_hidden(), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 1);
}

// Until the host has built the buffer the cache is not marked, so the filter
// runs once the buffer is there. The rewrite stops at the buffer's own count.
TEST_F(HiddenFilter, MarkerWaitsForTheBuffer) {
  scene({1});
  hide_hidden_edit_hair_path(psys);
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 0);
  EXPECT_EQ(root_hidden(), (std::vector<int>{0, 1, 1, 1, 1})) << "pre-scan stops at the first hidden point";

  void* buffer = index_buffer(15, false);
  hide_hidden_edit_hair_path(psys);
  const uint32_t r = 0xFFFFFFFFu;
  EXPECT_EQ(indices(buffer), (std::vector<uint32_t>{0, 1, 2, r, 6, 7, 8, r, 9, 10, 11, r, 12, 13, 14}));
  EXPECT_TRUE(fakehost_is_poison(host_get(buffer, IB::data) + 15 * 4, drawing_rig::kSlack));
  EXPECT_EQ(root_hidden(), (std::vector<int>{0, 1, 0, 0, 0}));
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 1);

  host_set(buffer, IB::index_count, 3u);
  hide_hidden_edit_hair_path(psys);
  EXPECT_EQ(host_get(buffer, IB::index_count), 3u);
}

TEST_F(HiddenFilter, BuffersThatAreNotThere) {
  // No draw cache: nothing is marked or filtered, the roots are still updated.
  scene({2}, false);
  hide_hidden_edit_hair_path(psys);
  EXPECT_EQ(root_hidden(), (std::vector<int>{0, 0, 1, 1, 1}));

  // No CPU data, or an empty buffer: left alone, not marked.
  scene({2});
  void* buffer = index_buffer(15, false);
  host_set(buffer, IB::index_count, 0u);
  hide_hidden_edit_hair_path(psys);
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 0);
  host_set(buffer, IB::index_count, 15u);
  host_set(buffer, IB::data, nullptr);
  hide_hidden_edit_hair_path(psys);
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 0);

  if constexpr (IB::has_empty) {
    scene({2});
    buffer = index_buffer(15, false);
    host_set(buffer, IB::empty, uint8_t{1});
    hide_hidden_edit_hair_path(psys);
    EXPECT_EQ(indices(buffer)[3], 3u) << "an empty-flagged buffer is not rewritten";
    EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(psys), 0);
  }

  // No edit data, or edit data without paths: nothing at all.
  scene({2});
  host_set(host_get(psys, Psys::edit_cache), host::ParticleEditCache::path_cache, nullptr);
  hide_hidden_edit_hair_path(psys);
  EXPECT_EQ(root_hidden(), (std::vector<int>{1, 1, 1, 1, 1}));
}

// An evaluated copy without edit data filters through its original's edit data
// into its own draw cache.
TEST_F(HiddenFilter, EvaluatedCopyUsesTheOriginalsEditData) {
  void* original = scene({4}, false);
  void* copy = fakehost_strand_psys(host);
  host_set(copy, Psys::original, original);
  host_set(copy, Psys::draw_cache, fakehost_psys_draw_cache(host));
  psys = copy;
  void* buffer = index_buffer(20, false);
  hide_hidden_edit_hair_path(copy);
  psys = original;
  EXPECT_EQ(host_get(buffer, IB::index_count), 16u);
  EXPECT_EQ(root_hidden(), (std::vector<int>{0, 0, 0, 0, 1}));
  EXPECT_EQ(psys_batch_cache_get_hidden_filter_marker(copy), 1);
}

}  // namespace hidden_filter_test
