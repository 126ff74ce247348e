// Strand walk, counts and the strand buffers: positions with normalised length,
// strand data, segment indices and the random table.
#include <cmath>
#include <vector>

#include "hostdata/edit_cache.h"
#include "hostdata/particle_random.h"
#include "tests/drawing/drawing_rig.h"

namespace strand_buffers_test {

using drawing_rig::attr;
using drawing_rig::DrawingTest;
namespace VA = host::gpu_vertattr;

class StrandBuffers : public DrawingTest {
 protected:
  void* settings(void* psys) { return host_get(psys, Psys::settings); }
  void show_parents(void* psys) {
    host_set(settings(psys), ParticleSettings::display_flag,
             static_cast<int32_t>(ParticleSettings::display_flag_parents));
  }
  // Parents with 2, 0 and 3 segments; children with 1, 2, -1 and 4 (children of 0, 1, 2, 0).
  void* scene() {
    void* psys = fakehost_strand_psys(host);
    const int32_t parents[] = {2, 0, 3};
    const int32_t children[] = {1, 2, -1, 4};
    const int32_t parent_of[] = {0, 1, 2, 0};
    fakehost_strand_parents(host, psys, 3, parents);
    fakehost_strand_children(host, psys, 4, children, parent_of);
    return psys;
  }
  // Segment counts of the strands the strand-data filler wrote, in order.
  // Buffers are sized from the counts unless `strands_override` is given.
  std::vector<int> drawn_segments(void* psys, int strands_override = -1) {
    int points = 0, elems = 0;
    int strands = get_hair_cache_info(psys, 0, &points, &elems);
    const bool sized_from_counts = strands_override < 0;
    if (!sized_from_counts) strands = strands_override;
    void* firsts = vertbuf({attr(VA::component_u32, 1, "first")}, static_cast<uint32_t>(strands));
    void* segments = vertbuf({attr(VA::component_u16, 1, "count")}, static_cast<uint32_t>(strands));
    fill_hair_strand_data(psys, firsts, segments);
    std::vector<int> out;
    uint32_t expected_first = 0;
    for (int s = 0; s < strands; ++s) {
      EXPECT_EQ(read<uint32_t>(data(firsts) + 4 * s), expected_first) << "strand " << s;
      const uint16_t count = read<uint16_t>(data(segments) + 4 * s);
      out.push_back(count);
      expected_first += count + 1u;
    }
    if (sized_from_counts) {
      EXPECT_EQ(static_cast<int>(expected_first), points);
    }
    EXPECT_TRUE(slack_intact(firsts) && slack_intact(segments));
    return out;
  }
};

TEST_F(StrandBuffers, WalkChoosesParentsAndChildren) {
  struct Case {
    bool show_parents;
    int16_t percent;
    std::vector<int> segments;
  };
  const Case cases[] = {
      {false, 100, {1, 2, 4}},        // children only; the -1 child is skipped
      {true, 100, {2, 3, 1, 2, 4}},   // parents first, indices running on
      {false, 50, {1, 2}},            // 50 % of 4 children: children 0 and 1
      {true, 0, {2, 3}},
  };
  for (const Case& c : cases) {
    void* psys = scene();
    if (c.show_parents) show_parents(psys);
    host_set(settings(psys), ParticleSettings::child_display_percent, c.percent);
    EXPECT_EQ(drawn_segments(psys), c.segments) << c.show_parents << " " << c.percent;
    int points = -1, elems = -1;
    EXPECT_EQ(get_hair_cache_info(psys, 0, &points, &elems), static_cast<int>(c.segments.size()));
    int expect_points = 0;
    for (int s : c.segments) expect_points += s + 1;
    EXPECT_EQ(points, expect_points);
    EXPECT_EQ(elems, expect_points + static_cast<int>(c.segments.size()));
  }
}

TEST_F(StrandBuffers, PercentageOfSevenChildren) {
  void* psys = fakehost_strand_psys(host);
  const int32_t segments[] = {1, 2, 3, 4, 5, 6, 7};
  const int32_t parents[] = {0, 0, 0, 0, 0, 0, 0};
  fakehost_strand_children(host, psys, 7, segments, parents);
  host_set(settings(psys), ParticleSettings::child_display_percent, int16_t{50});
  EXPECT_EQ(drawn_segments(psys), (std::vector<int>{1, 2, 3}));
}

// The percentage of the child count is taken in 64 bits and the walk never
// runs past the child path cache.
TEST_F(StrandBuffers, ChildWalkStopsAtThePathCache) {
  void* psys = fakehost_strand_psys(host);
  const int32_t segments[] = {1, 1};
  const int32_t parents[] = {0, 0};
  fakehost_strand_children(host, psys, 2, segments, parents);
  host_set(psys, Psys::child_count, 30000000);
  int points = 0;
  EXPECT_EQ(get_hair_cache_info(psys, 0, &points, nullptr), 2);
  EXPECT_EQ(points, 4);
  EXPECT_EQ(drawn_segments(psys), (std::vector<int>{1, 1}));
}

TEST_F(StrandBuffers, CountsOfEditPathsAndOriginals) {
  void* psys = scene();
  int points = -1, elems = -1;
  EXPECT_EQ(get_hair_cache_info(psys, 1, &points, &elems), 0);
  EXPECT_EQ(points, 0);
  EXPECT_EQ(elems, 0);

  // An evaluated copy without edit data whose original is in edit mode: both
  // counts and fills take the original; with use_edit its edit paths count.
  void* original = fakehost_strand_psys(host);
  const int32_t one[] = {5};
  fakehost_strand_parents(host, original, 1, one);
  const int32_t edit_segments[] = {1, 0, 2};
  const int16_t flags[] = {0, 0, 0};
  fakehost_strand_edit(host, original, 3, edit_segments, flags);
  host_set(psys, Psys::original, original);
  EXPECT_EQ(get_hair_cache_info(psys, 0, &points, &elems), 1);
  EXPECT_EQ(points, 6);
  EXPECT_EQ(drawn_segments(psys), (std::vector<int>{5}));
  EXPECT_EQ(get_hair_cache_info(psys, 0x100 | 1, &points, &elems), 2);
  EXPECT_EQ(points, 5);
  EXPECT_EQ(elems, 7);
  EXPECT_EQ(get_hair_cache_info(psys, 0x100, nullptr, nullptr), 1) << "only the low byte of use_edit counts";

  // A system with edit data of its own and an original: counted from the
  // original, filled from itself; buffers sized from those counts are filled
  // only as far as they reach.
  const int16_t flag[] = {0};
  fakehost_strand_edit(host, psys, 1, one, flag);
  EXPECT_EQ(get_hair_cache_info(psys, 0, &points, nullptr), 1);
  EXPECT_EQ(points, 6);
  EXPECT_EQ(drawn_segments(psys, 3), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(drawn_segments(psys, 1), (std::vector<int>{1}));
}

TEST_F(StrandBuffers, PositionsCarryTheNormalisedLength) {
  void* psys = scene();
  show_parents(psys);
  // Parent 2 collapses to one point: length 0 throughout.
  void* const* paths = host_get(psys, Psys::path_cache);
  for (int k = 0; k <= 3; ++k) {
    float* co = host_ptr(host_elem(paths[2], host::HostPathCacheKey::stride, k), host::HostPathCacheKey::location);
    co[0] = 1.0f, co[1] = 2.0f, co[2] = 3.0f;
  }
  int points = 0;
  get_hair_cache_info(psys, 0, &points, nullptr);
  void* vb = vertbuf({attr(VA::component_f32, 4, "pos")}, static_cast<uint32_t>(points));
  fill_hair_position_buffer(psys, vb);
  EXPECT_EQ(host_get(inner(vb), host::gpu_vertbuf::status) & 2u, 2u);

  struct Strand {
    void* const* paths;
    int index;
    int segments;
  };
  void* const* children = host_get(psys, Psys::child_path_cache);
  const Strand drawn[] = {{paths, 0, 2}, {paths, 2, 3}, {children, 0, 1}, {children, 1, 2}, {children, 3, 4}};
  int record = 0;
  for (const Strand& s : drawn) {
    std::vector<float> running(1, 0.0f);
    for (int k = 1; k <= s.segments; ++k) {
      const float* a = host_ptr(host_elem(s.paths[s.index], host::HostPathCacheKey::stride, k - 1), host::HostPathCacheKey::location);
      const float* b = host_ptr(host_elem(s.paths[s.index], host::HostPathCacheKey::stride, k), host::HostPathCacheKey::location);
      running.push_back(running.back() + std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                                   (b[2] - a[2]) * (b[2] - a[2])));
    }
    for (int k = 0; k <= s.segments; ++k, ++record) {
      const float* key = host_ptr(host_elem(s.paths[s.index], host::HostPathCacheKey::stride, k),
                                  host::HostPathCacheKey::location);
      const unsigned char* out = data(vb) + 16 * record;
      EXPECT_EQ(read<float>(out), key[0]);
      EXPECT_EQ(read<float>(out + 4), key[1]);
      EXPECT_EQ(read<float>(out + 8), key[2]);
      const float expected = running.back() > 0.0f ? running[k] / running.back() : 0.0f;
      EXPECT_EQ(read<float>(out + 12), expected) << "strand " << s.index << " key " << k;
    }
  }
  EXPECT_EQ(record, points);
  EXPECT_TRUE(slack_intact(vb));
}

// A wider format keeps the positions and lengths and leaves the other
// attribute's bytes alone (the normalisation steps by the stride too).
TEST_F(StrandBuffers, PositionsFollowTheFormatStride) {
  void* psys = scene();
  int points = 0;
  get_hair_cache_info(psys, 0, &points, nullptr);
  void* narrow = vertbuf({attr(VA::component_f32, 4, "pos")}, static_cast<uint32_t>(points));
  void* wide = vertbuf({attr(VA::component_f32, 4, "pos"), attr(VA::component_f32, 1, "other")},
                       static_cast<uint32_t>(points));
  fill_hair_position_buffer(psys, narrow);
  fill_hair_position_buffer(psys, wide);
  for (int r = 0; r < points; ++r) {
    EXPECT_EQ(std::memcmp(data(narrow) + 16 * r, data(wide) + 20 * r, 16), 0) << "record " << r;
    EXPECT_TRUE(fakehost_is_poison(data(wide) + 20 * r + 16, 4)) << "record " << r;
  }
}

TEST_F(StrandBuffers, SegmentIndicesWithRestarts) {
  void* psys = fakehost_strand_psys(host);
  const int32_t segments[] = {2, 0, 5, 1};
  const int32_t parents[] = {0, 0, 0, 0};
  fakehost_strand_children(host, psys, 4, segments, parents);
  const uint32_t r = 0xFFFFFFFFu;
  struct Case {
    int res;
    int64_t capacity;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {4, 15, {0, 1, 2, 3, r, 4, 5, 6, 7, r, 8, 9, 10, 11, r}},
      {0, 3, {r, r, r}},
      {-2, 3, {r, r, r}},
      {4, 14, {0, 1, 2, 3, r, 4, 5, 6, 7, r, 8, 9, 10, 11}},  // one short: stops at the buffer's end
      {2, 0, {}},
  };
  for (const Case& c : cases) {
    void* buffer = gpu_buffer(c.capacity);
    const int written = fill_hair_segments_indices(psys, buffer, c.res);
    EXPECT_EQ(written, static_cast<int>(c.expected.size())) << "res " << c.res;
    EXPECT_EQ(std::vector<uint32_t>(elements<uint32_t>(buffer), elements<uint32_t>(buffer) + c.expected.size()),
              c.expected);
    EXPECT_TRUE(buffer_slack_intact(buffer));
  }
}

TEST_F(StrandBuffers, RandomTableEqualsTheParticleTables) {
  frand_tables_init();
  void* vb = vertbuf({attr(VA::component_f32, 3, "frand")}, 1024);
  fill_hair_frand_buffer(vb);
  for (int i = 0; i < 1024; ++i) {
    const unsigned char* record = data(vb) + 12 * i;
    ASSERT_EQ(read<float>(record), frand_tables.base[i]) << i;
    ASSERT_EQ(read<int32_t>(record + 4), frand_tables.seed_offset[i]) << i;
    ASSERT_EQ(read<int32_t>(record + 8), frand_tables.seed_multiplier[i]) << i;
  }
  const std::vector<unsigned char> first = bytes(vb);
  fill_hair_frand_buffer(vb);
  EXPECT_EQ(bytes(vb), first);
  EXPECT_TRUE(slack_intact(vb));

  // The record may span the attributes after attribute 0, as long as it fits
  // in the stride: base, offset and multiplier as three attributes give the
  // same bytes; a stride of 8 holds no record.
  void* split = vertbuf({attr(VA::component_f32, 1, "base"), attr(VA::component_u32, 1, "offset", VA::fetch_int),
                         attr(VA::component_u32, 1, "multiplier", VA::fetch_int)},
                        1024);
  fill_hair_frand_buffer(split);
  EXPECT_EQ(bytes(split), first);
  EXPECT_TRUE(slack_intact(split));
  void* narrow = vertbuf({attr(VA::component_f32, 2, "frand")}, 1024);
  fill_hair_frand_buffer(narrow);
  EXPECT_TRUE(fakehost_is_poison(data(narrow), static_cast<int64_t>(stated_bytes(narrow) + drawing_rig::kSlack)));

  // Deinterleaved, the three attributes lie in separate blocks: a record at
  // attribute 0 would be read as wrong values, so nothing is written. One
  // attribute alone is its own block, and is filled.
  void* blocks = vertbuf({attr(VA::component_f32, 1, "base"), attr(VA::component_u32, 1, "offset", VA::fetch_int),
                          attr(VA::component_u32, 1, "multiplier", VA::fetch_int)},
                         1024, true);
  fill_hair_frand_buffer(blocks);
  EXPECT_TRUE(fakehost_is_poison(data(blocks), static_cast<int64_t>(stated_bytes(blocks) + drawing_rig::kSlack)));
  void* single = vertbuf({attr(VA::component_f32, 3, "frand")}, 1024, true);
  fill_hair_frand_buffer(single);
  EXPECT_EQ(bytes(single), first);
}

// Every vertex-buffer filler into a buffer one record short: the poison after
// it stays, and what was written equals the full-size result.
TEST_F(StrandBuffers, FillersStopAtTheBufferEnd) {
  void* psys = scene();
  show_parents(psys);
  int points = 0;
  const int strands = get_hair_cache_info(psys, 0, &points, nullptr);
  struct Filler {
    const char* name;
    FakeVertAttr format;
    int records;
    void (*fill)(void* psys, void* vb, StrandBuffers* test);
  };
  const Filler fillers[] = {
      {"positions", attr(VA::component_f32, 4, "pos"), points,
       [](void* p, void* vb, StrandBuffers*) { fill_hair_position_buffer(p, vb); }},
      {"first points", attr(VA::component_u32, 1, "first"), strands,
       [](void* p, void* vb, StrandBuffers* t) {
         fill_hair_strand_data(p, vb, t->vertbuf({attr(VA::component_u16, 1, "n")}, 64));
       }},
      {"segments", attr(VA::component_u16, 1, "n"), strands,
       [](void* p, void* vb, StrandBuffers* t) {
         fill_hair_strand_data(p, t->vertbuf({attr(VA::component_u32, 1, "f")}, 64), vb);
       }},
      {"random table", attr(VA::component_f32, 3, "frand"), 1024,
       [](void*, void* vb, StrandBuffers*) { fill_hair_frand_buffer(vb); }},
  };
  for (const Filler& f : fillers) {
    void* full = vertbuf({f.format}, static_cast<uint32_t>(f.records));
    void* shorter = vertbuf({f.format}, static_cast<uint32_t>(f.records - 1));
    f.fill(psys, full, this);
    f.fill(psys, shorter, this);
    EXPECT_TRUE(slack_intact(full)) << f.name;
    EXPECT_TRUE(slack_intact(shorter)) << f.name;
    const std::vector<unsigned char> all = bytes(full), cut = bytes(shorter);
    EXPECT_EQ(std::vector<unsigned char>(all.begin(), all.begin() + cut.size()), cut) << f.name;
  }
  // An attribute narrower than the record, or no CPU data: nothing written, but
  // the buffer is still flagged.
  void* narrow = vertbuf({attr(VA::component_f32, 3, "pos")}, static_cast<uint32_t>(points));
  fill_hair_position_buffer(psys, narrow);
  EXPECT_TRUE(fakehost_is_poison(data(narrow), static_cast<int64_t>(stated_bytes(narrow) + drawing_rig::kSlack)));
  const FakeVertAttr pos = attr(VA::component_f32, 4, "pos");
  void* no_data = fakehost_pygpu_vertbuf(host, fakehost_vertbuf(host, 1, &pos, 0, 8, 0, 0));
  fill_hair_position_buffer(psys, no_data);
  EXPECT_EQ(host_get(inner(no_data), host::gpu_vertbuf::status), 3u);
}

}  // namespace strand_buffers_test
