// Hair colour groups: group operations (serial and threaded), listing,
// growing, shrinking and copying colours into a buffer.
#include "brush/color_groups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/brush/color_scene_fixture.h"
#include "tests/fakehost/color_fixtures.h"
#include "tests/fakehost/particle_fixtures.h"

namespace color_groups_test {

constexpr uint16_t kSelected = 1;  // the host's key selection bit, typed in so a wrong table row shows

class ColorGroups : public ColorSceneTest {
 protected:
  static double* data(void* prop) { return static_cast<double*>(host_get(prop, IDProperty::data)); }
  static int length(void* prop) { return host_get(prop, IDProperty::array_length); }
  static std::vector<double> values(void* prop) { return {data(prop), data(prop) + length(prop)}; }

  static void* key(void* psys, int hair, int k) {
    return host_elem(host_get(fakehost_particle(psys, hair), Particle::hair_keys), HairKey::stride, k);
  }
  static uint16_t key_flag(void* psys, int hair, int k) { return host_get(key(psys, hair, k), HairKey::edit_flag); }
  static void set_key_flag(void* psys, int hair, int k, uint16_t flag) {
    host_set(key(psys, hair, k), HairKey::edit_flag, flag);
  }
  // Selection bit per key of a hair, as 0/1.
  static std::vector<int> selection(void* psys, int hair, int keys = 3) {
    std::vector<int> out;
    for (int k = 0; k < keys; k++) out.push_back(key_flag(psys, hair, k) & kSelected);
    return out;
  }

};

TEST_F(ColorGroups, NothingHappensWithoutTheProperty) {
  void* psys = make_psys(2);
  set_key_flag(psys, 0, 1, kSelected);
  const double red[3] = {1, 0, 0};
  int count = -7;
  float out[6] = {-1, -1, -1, -1, -1, -1};
  void* edit = edit_with_paths(psys, 2);
  (void)edit;
  auto run_all = [&] {
    for (int op = 0; op < 4; op++) hair_color_group_apply(psys, red, op);
    EXPECT_EQ(hair_color_groups_collect(psys, &count), nullptr);
    EXPECT_EQ(count, -7);
    hair_color_array_extend(psys, 6);
    const int keep[1] = {0};
    hair_color_array_shrink(psys, keep, 1);
    // No colours, but edit paths: success without writing.
    EXPECT_TRUE(hair_color_array_to_buffer(psys, out, 6));
    EXPECT_EQ(out[0], -1.0f);
    // op 2 would have deselected hair 0.
    EXPECT_EQ(selection(psys, 0), (std::vector<int>{0, 1, 0}));
  };
  run_all();  // no property group
  fakehost_id_property(host_, settings_, "other", nullptr, 0);
  run_all();  // a group without the property

  // Present but empty: no hair to group, no colour to list.
  void* empty = add_property({});
  for (int op = 0; op < 4; op++) hair_color_group_apply(psys, red, op);
  EXPECT_EQ(hair_color_groups_collect(psys, &count), nullptr);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(selection(psys, 0), (std::vector<int>{0, 1, 0}));

  // A length but no data block: no rows to group, list or copy; extend and
  // shrink leave it.
  host_set(empty, IDProperty::array_length, 6);
  fakehost_id_property_release_data(empty);
  for (int op = 0; op < 4; op++) hair_color_group_apply(psys, red, op);
  EXPECT_EQ(selection(psys, 0), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(hair_color_groups_collect(psys, &count), nullptr);
  EXPECT_EQ(count, -7);
  // Both paths have segments: rows to write but none to read.
  EXPECT_FALSE(hair_color_array_to_buffer(psys, out, 6));
  EXPECT_EQ(out[0], -1.0f);
  hair_color_array_extend(psys, 6);
  const int keep[1] = {0};
  hair_color_array_shrink(psys, keep, 1);
  EXPECT_EQ(data(empty), nullptr);
  EXPECT_EQ(length(empty), 6);
}

TEST_F(ColorGroups, RemoveBlackensExactMatchesOnly) {
  void* psys = make_psys(3);
  void* prop = add_property({1, 0, 0, 0.5, 0, 0, 1, 0, 0});
  const double red[3] = {1, 0, 0};
  hair_color_group_apply(psys, red, 1);
  EXPECT_EQ(values(prop), (std::vector<double>{0, 0, 0, 0.5, 0, 0, 0, 0, 0}));
}

TEST_F(ColorGroups, SelectionOperations) {
  // Hair 0 red with key 1 selected, hair 1 blue all selected, hair 2 red none;
  // every key also carries bit 8, which no operation may touch.
  const std::vector<double> start = {1, 0, 0, 0, 0, 1, 1, 0, 0};
  const double red[3] = {1, 0, 0};
  const double green[3] = {0, 1, 0};
  struct Case {
    int op;
    const double* rgb;
    std::vector<double> rows;
    std::vector<std::vector<int>> selected;
  } cases[] = {
      {0, green, {0, 1, 0, 0, 1, 0, 1, 0, 0}, {{0, 1, 0}, {1, 1, 1}, {0, 0, 0}}},
      {2, red, start, {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}}},
      {3, red, start, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
      {4, red, start, {{0, 1, 0}, {1, 1, 1}, {0, 0, 0}}},
      {-1, red, start, {{0, 1, 0}, {1, 1, 1}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.op));
    void* settings = fakehost_color_settings(host_);
    void* psys = fakehost_particle_system(host_, settings, 3, 3);
    void* prop = add_property(settings, start);
    for (int h = 0; h < 3; h++) {
      for (int k = 0; k < 3; k++) set_key_flag(psys, h, k, 8);
    }
    set_key_flag(psys, 0, 1, 8 | kSelected);
    for (int k = 0; k < 3; k++) set_key_flag(psys, 1, k, 8 | kSelected);

    hair_color_group_apply(psys, c.rgb, c.op);
    EXPECT_EQ(values(prop), c.rows);
    for (int h = 0; h < 3; h++) {
      EXPECT_EQ(selection(psys, h), c.selected[h]) << "hair " << h;
      for (int k = 0; k < 3; k++) EXPECT_TRUE(key_flag(psys, h, k) & 8);
    }
  }
}

TEST_F(ColorGroups, SignedZerosDifferForGroupsButNotForListing) {
  void* psys = make_psys(2);
  add_property({-0.0, 0, 0, 0, 0, 0});
  const double black[3] = {0, 0, 0};
  hair_color_group_apply(psys, black, 2);
  EXPECT_EQ(selection(psys, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(selection(psys, 1), (std::vector<int>{1, 1, 1}));

  int count = 0;
  double* colors = hair_color_groups_collect(psys, &count);
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(colors[0], 0.0);
  std::free(colors);
}

TEST_F(ColorGroups, ApplyCoversWholeRowsOfExistingParticles) {
  const double red[3] = {1, 0, 0};
  {
    // Length 7: two whole rows; hair 2 has no row and keeps its selection
    // (op 2 would deselect a hair of another colour).
    void* psys = make_psys(3);
    add_property({1, 0, 0, 1, 0, 0, 1});
    for (int k = 0; k < 3; k++) set_key_flag(psys, 2, k, kSelected);
    hair_color_group_apply(psys, red, 2);
    EXPECT_EQ(selection(psys, 0), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(selection(psys, 2), (std::vector<int>{1, 1, 1}));
  }
  {
    // Three rows, two particles: row 2 is not a hair's.
    void* settings = fakehost_color_settings(host_);
    void* psys = fakehost_particle_system(host_, settings, 2, 3);
    void* prop = add_property(settings, {1, 0, 0, 1, 0, 0, 1, 0, 0});
    hair_color_group_apply(psys, red, 1);
    EXPECT_EQ(values(prop), (std::vector<double>{0, 0, 0, 0, 0, 0, 1, 0, 0}));
  }
}

TEST_F(ColorGroups, ThreadedApplyMatchesTheRule) {
  constexpr int hairs = 6000;
  void* psys = make_psys(hairs, 4);
  std::vector<double> rows;
  for (int i = 0; i < hairs; i++) {
    rows.insert(rows.end(), {double(i % 3), 0.25, 0.5});
    if (i % 2 == 0) set_key_flag(psys, i, 3, kSelected);
  }
  void* prop = add_property(rows);
  thread_set_count_override(8);
  BLI_task_scheduler_init();
  ASSERT_GT(task_scheduler_thread_count(), 1);
  const double pick[3] = {1, 0.25, 0.5};
  const double paint[3] = {7, 7, 7};
  hair_color_group_apply(psys, pick, 3);    // select every hair of colour 1
  hair_color_group_apply(psys, paint, 0);   // paint every selected hair
  task_scheduler_release();
  thread_set_count_override(1);
  BLI_task_scheduler_init();
  task_scheduler_release();
  thread_set_count_override(0);

  const double* out = data(prop);
  int wrong = 0;
  for (int i = 0; i < hairs; i++) {
    const bool selected = i % 3 == 1 || i % 2 == 0;
    wrong += selection(psys, i, 4) != (i % 3 == 1 ? std::vector<int>{1, 1, 1, 1}
                                                  : std::vector<int>{0, 0, 0, i % 2 == 0 ? 1 : 0});
    wrong += selected ? out[3 * i] != 7 || out[3 * i + 2] != 7 : out[3 * i] != double(i % 3);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ColorGroups, CollectListsDistinctColoursInAscendingOrder) {
  struct Case {
    std::vector<double> rows, expected;
  } cases[] = {
      {{0, 1, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0}},
      {{0.5, 0, 0, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 0, 1, -1}, {0, 0, 0, 0, 1, -1, 0, 1, 0, 0.5, 0, 0}},
      // A partial row at the end is not a colour.
      {{0.5, 0.5, 0.5, 0.25, 0.25, 0.25, 0.1}, {0.25, 0.25, 0.25, 0.5, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    void* settings = fakehost_color_settings(host_);
    void* psys = fakehost_particle_system(host_, settings, 1, 2);
    add_property(settings, c.rows);
    int count = -1;
    double* colors = hair_color_groups_collect(psys, &count);
    ASSERT_NE(colors, nullptr);
    ASSERT_EQ(count, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::vector<double>(colors, colors + count), c.expected);
    std::free(colors);  // system heap, as free_c_memory releases it
  }
  // Fewer than three doubles: nothing found, count unwritten.
  void* psys = make_psys(1);
  add_property({1, 2});
  int count = -1;
  EXPECT_EQ(hair_color_groups_collect(psys, &count), nullptr);
  EXPECT_EQ(count, -1);
}

TEST_F(ColorGroups, ExtendGrowsThroughTheAllocatorWithZeros) {
  void* psys = make_psys(1);
  void* prop = add_property({0.1, 0.2, 0.3});
  const uint32_t blocks = mem_blocks_in_use();
  hair_color_array_extend(psys, 6);
  EXPECT_EQ(length(prop), 9);
  EXPECT_EQ(host_get(prop, IDProperty::array_capacity), 9);
  EXPECT_EQ(values(prop), (std::vector<double>{0.1, 0.2, 0.3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mem_block_len(data(prop)), 9 * sizeof(double));
  EXPECT_EQ(mem_blocks_in_use(), blocks);  // the old block went

  // A negative count would copy 9 doubles into a block of 3: nothing happens.
  double* before = data(prop);
  hair_color_array_extend(psys, -6);
  EXPECT_EQ(data(prop), before);
  EXPECT_EQ(length(prop), 9);
  hair_color_array_extend(psys, 0x7ffffff8);  // length would overflow an int
  EXPECT_EQ(data(prop), before);
  EXPECT_EQ(length(prop), 9);
}

TEST_F(ColorGroups, ShrinkKeepsTheListedRowsInOrder) {
  void* psys = make_psys(3);
  void* prop = add_property({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const uint32_t blocks = mem_blocks_in_use();
  const int keep[2] = {2, 0};
  hair_color_array_shrink(psys, keep, 2);
  EXPECT_EQ(values(prop), (std::vector<double>{7, 8, 9, 1, 2, 3}));
  EXPECT_EQ(host_get(prop, IDProperty::array_capacity), 6);
  EXPECT_EQ(mem_block_len(data(prop)), 6 * sizeof(double));
  EXPECT_EQ(mem_blocks_in_use(), blocks);

  double* before = data(prop);
  hair_color_array_shrink(psys, keep, -1);
  EXPECT_EQ(mem_blocks_in_use(), blocks);
  EXPECT_EQ(data(prop), before);
  EXPECT_EQ(length(prop), 6);
  hair_color_array_shrink(psys, keep, 0);
  EXPECT_EQ(length(prop), 0);
  EXPECT_EQ(host_get(prop, IDProperty::array_capacity), 0);
}

// Keep indices without a row give black rows: nothing is read outside the
// block (ASan) and the length stays three per kept hair.
TEST_F(ColorGroups, ShrinkGivesBlackRowsForIndicesWithoutARow) {
  void* psys = make_psys(3);
  void* prop = add_property({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const int keep[3] = {2, 7, -1};
  hair_color_array_shrink(psys, keep, 3);
  EXPECT_EQ(values(prop), (std::vector<double>{7, 8, 9, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(length(prop), 9);
}

// NaN rows keep the listing's order strict: they collapse into one colour
// listed after every number, and no other colour is lost.
TEST_F(ColorGroups, CollectOrdersNaNAboveEveryNumber) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> rows;
    std::vector<double> listed;
  } cases[] = {
      {{nan, 0, 0, 1, 0, 0, nan, 0, 0}, {1, 0, 0, nan, 0, 0}},
      {{0, nan, 0, 0, 1, 0, 0, nan, 0, -1, 0, 0}, {-1, 0, 0, 0, 1, 0, 0, nan, 0}},
  };
  for (const Case& c : cases) {
    void* settings = fakehost_color_settings(host_);
    void* psys = fakehost_particle_system(host_, settings, static_cast<int>(c.rows.size() / 3), 3);
    add_property(settings, c.rows);
    int count = 0;
    double* listed = hair_color_groups_collect(psys, &count);
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(count, static_cast<int>(c.listed.size()));
    for (int i = 0; i < count; i++) {
      if (std::isnan(c.listed[i])) {
        EXPECT_TRUE(std::isnan(listed[i])) << i;
      } else {
        EXPECT_EQ(listed[i], c.listed[i]) << i;
      }
    }
    std::free(listed);
  }
}

class ColorBuffer : public ColorGroups {
 protected:
  std::vector<float> run(void* psys, bool expect_ok = true, int floats = 12) {
    std::vector<float> out(floats, -1.0f);
    EXPECT_EQ(hair_color_array_to_buffer(psys, out.data(), floats), expect_ok);
    return out;
  }
  static void set_segments(void* edit, int path, int segments) {
    void** paths = host_get(edit, EditCache::path_cache);
    host_set(paths[path], host::HostPathCacheKey::segment_count, segments);
  }
};

TEST_F(ColorBuffer, WritesTheRowsOfPathsWithSegments) {
  void* psys = make_psys(4);
  add_property({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  void* edit = edit_with_paths(psys, 4);
  set_segments(edit, 1, 0);
  EXPECT_EQ(run(psys), (std::vector<float>{1, 2, 3, 7, 8, 9, 10, 11, 12, -1, -1, -1}));
}

TEST_F(ColorBuffer, ColoursAreBoundedByWholeRowsAndPaths) {
  {
    // Length 7 gives two colours although three paths exist.
    void* psys = make_psys(3);
    add_property({1, 2, 3, 4, 5, 6, 7});
    edit_with_paths(psys, 3);
    EXPECT_EQ(run(psys), (std::vector<float>{1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1, -1}));
  }
  {
    // Three rows, two paths.
    void* settings = fakehost_color_settings(host_);
    void* psys = fakehost_particle_system(host_, settings, 3, 3);
    add_property(settings, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    edit_with_paths(psys, 2);
    EXPECT_EQ(run(psys), (std::vector<float>{1, 2, 3, 4, 5, 6, -1, -1, -1, -1, -1, -1}));
  }
}

TEST_F(ColorBuffer, ReadsTheOriginalsOfAnEvaluatedCopy) {
  // Evaluated settings with their own (stale) colours; the original's count.
  void* original_settings = fakehost_color_settings(host_);
  add_property(original_settings, {0.5, 0.25, 1});
  add_property({9, 9, 9});
  host_set(settings_, host::HostIDHeader::original, original_settings);

  // The evaluated system has no edit data; its original's is used.
  void* original_psys = fakehost_particle_system(host_, original_settings, 1, 3);
  void* psys = make_psys(1);
  host_set(psys, Psys::original, original_psys);
  edit_with_paths(original_psys, 1);
  EXPECT_EQ(run(psys, true, 3), (std::vector<float>{0.5f, 0.25f, 1.0f}));
}

// All rows fit the buffer or none is written: paths of 5, 0 and 5 segments
// over three rows write two colours, six floats.
TEST_F(ColorBuffer, RowsMustFitTheBuffer) {
  void* psys = make_psys(3);
  add_property({1, 2, 3, 4, 5, 6, 7, 8, 9});
  void* edit = edit_with_paths(psys, 3);
  set_segments(edit, 0, 5);
  set_segments(edit, 1, 0);
  set_segments(edit, 2, 5);
  EXPECT_EQ(run(psys, false, 5), std::vector<float>(5, -1.0f));
  EXPECT_EQ(run(psys, true, 6), (std::vector<float>{1, 2, 3, 7, 8, 9}));
  // No buffer data with rows to write fails; nothing to write succeeds.
  EXPECT_FALSE(hair_color_array_to_buffer(psys, nullptr, 6));
  for (int p = 0; p < 3; p++) set_segments(edit, p, 0);
  EXPECT_TRUE(hair_color_array_to_buffer(psys, nullptr, 0));
}

TEST_F(ColorBuffer, FailsWithoutEditDataOrPathCache) {
  void* psys = make_psys(2);
  add_property({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(run(psys, false, 6), std::vector<float>(6, -1.0f));  // no edit data, no original
  void* edit = edit_with_paths(psys, 2);
  fakehost_release_path_caches(nullptr, edit);
  EXPECT_EQ(run(psys, false, 6), std::vector<float>(6, -1.0f));
}

}  // namespace
