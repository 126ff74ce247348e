#include "brush/range_drivers.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "hostdata/particle_geometry.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"

namespace range_drivers_test {

// What the kernels were handed: calls per point, and per point a bit per key.
struct Record {
  int point_calls[8];
  unsigned key_bits[8];
  float hair_to_world[4][4];
  float distance;
};
Record g_record;
// Passes may run on workers when an earlier test recorded several threads.
std::mutex g_record_mutex;

void record_point(BrushStrokeContext*, BrushTaskSums*, int32_t point_index, float distance) {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  g_record.point_calls[point_index]++;
  g_record.distance = distance;
}
void record_key(BrushStrokeContext*, BrushTaskSums*, const float (*hair_to_world)[4], const float (*)[4],
                int32_t point_index, int32_t key_index, void*, float distance) {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  g_record.key_bits[point_index] |= 1u << key_index;
  std::memcpy(g_record.hair_to_world, hair_to_world, sizeof(g_record.hair_to_world));
  g_record.distance = distance;
}

enum KeyState { ALL_VISIBLE, TIP_SELECTED_HIDDEN, KEY1_SELECTED, ALL_HIDDEN };

void apply_state(BrushTestScene& s, KeyState state) {
  const int16_t flags[4][3] = {
      {0, 0, 0},
      {0, 0, EditKey::flag_selected | EditKey::flag_hidden},
      {0, EditKey::flag_selected, 0},
      {EditKey::flag_hidden, EditKey::flag_hidden, EditKey::flag_hidden},
  };
  for (int k = 0; k < 3; k++) s.set_key_flag(0, k, flags[state][k]);
}

// One hair of three keys well inside the brush, screen or 3-D, seen in x-ray.
BrushTestScene* one_hair_scene() {
  auto* s = new BrushTestScene(BrushTestSceneOptions::one_hair(3));
  s->set_xray(true);
  s->mouse_at(s->root(0));
  vec3_copy(s->pos3d, s->root(0));
  s->ctx.rad_3d = 0.1f;
  s->ctx.radius_px = 50.0f;
  return s;
}

// Pins the walkers' differences: walker x {tip, other} x only_selected x key
// visibility, for both brushes.
TEST(BrushWalkers, DifferencesTable) {
  struct Case {
    bool brush_3d, tip;
    KeyState state;
    int selection;
    bool foreach_hit, points_hit;
    unsigned keys;  // key kernel calls, a bit per key
  } cases[] = {
      // Screen brush, tip mode: the last key only, hidden or not.
      {false, true, ALL_VISIBLE, 0, true, true, 0b100},
      {false, true, ALL_VISIBLE, 1, false, false, 0},
      {false, true, TIP_SELECTED_HIDDEN, 0, true, true, 0b100},
      {false, true, TIP_SELECTED_HIDDEN, 1, true, true, 0b100},
      {false, true, KEY1_SELECTED, 1, false, false, 0},
      {false, true, ALL_HIDDEN, 0, true, true, 0b100},
      // Screen brush, other modes: visible (and selected) keys in order.
      {false, false, ALL_VISIBLE, 0, true, true, 0b111},
      {false, false, ALL_VISIBLE, 1, false, false, 0},
      {false, false, TIP_SELECTED_HIDDEN, 0, true, true, 0b011},
      {false, false, TIP_SELECTED_HIDDEN, 1, false, false, 0},
      {false, false, KEY1_SELECTED, 0, true, true, 0b111},
      {false, false, KEY1_SELECTED, 1, true, true, 0b010},
      {false, false, ALL_HIDDEN, 0, false, false, 0},
      // 3-D brush, tip mode: the tip's selection bit, then key 0; keys get every visible key.
      {true, true, ALL_VISIBLE, 0, true, true, 0b111},
      {true, true, ALL_VISIBLE, 1, false, false, 0},
      {true, true, TIP_SELECTED_HIDDEN, 0, true, true, 0b011},
      {true, true, TIP_SELECTED_HIDDEN, 1, true, true, 0b011},
      {true, true, KEY1_SELECTED, 1, false, false, 0},
      {true, true, ALL_HIDDEN, 0, true, true, 0},
      // 3-D brush, other modes: some visible selected key; the point range also
      // wants some visible key without selection.
      {true, false, ALL_VISIBLE, 0, true, true, 0b111},
      {true, false, ALL_VISIBLE, 1, false, false, 0},
      {true, false, TIP_SELECTED_HIDDEN, 0, true, true, 0b011},
      {true, false, TIP_SELECTED_HIDDEN, 1, false, false, 0},
      {true, false, KEY1_SELECTED, 1, true, true, 0b111},
      {true, false, ALL_HIDDEN, 0, true, false, 0},
      {true, false, ALL_HIDDEN, 1, false, false, 0},
  };
  BrushTestScene* s = one_hair_scene();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.brush_3d ? "3-D" : "screen") << (c.tip ? " tip" : " point")
                                    << " state " << c.state << " selection " << c.selection);
    s->use_3d_brush(c.brush_3d);
    s->set_select_mode(c.tip ? 4 : 2);
    apply_state(*s, c.state);

    std::memset(&g_record, 0, sizeof(g_record));
    foreach_brush_hit_point(&s->ctx, record_point, c.selection, nullptr);
    EXPECT_EQ(g_record.point_calls[0], c.foreach_hit ? 1 : 0) << "foreach_brush_hit_point";

    std::memset(&g_record, 0, sizeof(g_record));
    BrushRangeData points = s->range(nullptr, record_point, 1, c.selection);
    brush_run_range_pass(&points, brush_range_hit_points, nullptr);
    EXPECT_EQ(g_record.point_calls[0], c.points_hit ? 1 : 0) << "brush_range_hit_points";

    std::memset(&g_record, 0, sizeof(g_record));
    BrushRangeData keys = s->range(record_key, nullptr, 1, c.selection);
    brush_run_range_pass(&keys, brush_range_hit_keys, nullptr);
    EXPECT_EQ(g_record.key_bits[0], c.keys) << "brush_range_hit_keys";
  }
  // Path select mode: the serial walker drops the selection flag itself.
  s->use_3d_brush(false);
  s->set_select_mode(1);
  apply_state(*s, ALL_VISIBLE);
  std::memset(&g_record, 0, sizeof(g_record));
  foreach_brush_hit_point(&s->ctx, record_point, 1, nullptr);
  EXPECT_EQ(g_record.point_calls[0], 1);
  delete s;
}

// Points without keys are never hit, and one-key hairs are read only at key 0,
// in every mode of every walker (ASan sees any read past the key arrays).
TEST(BrushWalkers, KeylessAndOneKeyHairs) {
  BrushTestScene s(BrushTestSceneOptions::row(3, 3, 0.01f));  // all three roots under the brush
  s.set_xray(true);
  s.mouse_at(s.root(1));
  vec3_copy(s.pos3d, s.root(1));
  s.ctx.rad_3d = 0.1f;
  host_set(s.point(0), EditPoint::key_count, 0);
  host_set(s.point(0), EditPoint::keys, nullptr);
  // Hair 1 has one key, in arrays of exactly one key (ASan catches a read of key 1).
  host_set(s.point(1), EditPoint::key_count, 1);
  void* one_edit_key = fakehost_copy(s.host, s.key(1, 0), EditKey::stride);
  host_set(s.point(1), EditPoint::keys, one_edit_key);
  void* particle1 = fakehost_particle(s.psys, 1);
  void* one_bake_key = fakehost_copy(s.host, host_get(particle1, Particle::hair_keys), HairKey::stride);
  host_set(particle1, Particle::hair_keys, one_bake_key);
  host_set(particle1, Particle::hair_key_count, 1);
  host_set(one_edit_key, EditKey::position,
           host_ptr(one_bake_key, HairKey::position));
  for (bool brush_3d : {false, true}) {
    for (int mode : {2, 4}) {
      for (int selection : {0, 1}) {
        SCOPED_TRACE(testing::Message() << brush_3d << " mode " << mode << " selection " << selection);
        s.use_3d_brush(brush_3d);
        s.set_select_mode(mode);
        for (int k = 0; k < 3; k++) s.set_key_flag(2, k, selection ? EditKey::flag_selected : 0);
        s.set_key_flag(1, 0, selection ? EditKey::flag_selected : 0);
        std::memset(&g_record, 0, sizeof(g_record));
        foreach_brush_hit_point(&s.ctx, record_point, selection, nullptr);
        s.run_points(record_point, selection);
        s.run_keys(record_key, nullptr, 1, selection);
        EXPECT_EQ(g_record.point_calls[0], 0);
        EXPECT_EQ(g_record.key_bits[0], 0u);
        EXPECT_EQ(g_record.point_calls[1], 2);
        EXPECT_EQ(g_record.key_bits[1], 1u);
        EXPECT_EQ(g_record.point_calls[2], 2);
      }
    }
  }
}

TEST(BrushWalkers, KeyWalkerHandsHairMatricesWhenAsked) {
  BrushTestSceneOptions o = BrushTestSceneOptions::one_hair(3);
  o.world_space_hair = false;
  BrushTestScene s(o);
  s.huge_brush_at(s.root(0));
  float expected[4][4], identity[4][4];
  psys_hair_to_world_matrix(s.object, s.mesh, 1, fakehost_particle(s.psys, 0), expected);
  mat4_identity(identity);
  ASSERT_NE(std::memcmp(expected, identity, sizeof(expected)), 0) << "the fixture's hair matrix must not be trivial";
  struct Case {
    uint8_t matrix_flag;
    int32_t psys_flag;
    bool hair_matrix;
  } cases[] = {{1, 0, true}, {0, 0, false}, {1, Psys::flag_global_hair, false}};
  for (const Case& c : cases) {
    host_set(s.psys, Psys::flag, c.psys_flag);
    std::memset(&g_record, 0, sizeof(g_record));
    s.run_keys(record_key, nullptr, c.matrix_flag);
    ASSERT_NE(g_record.key_bits[0], 0u);
    EXPECT_EQ(std::memcmp(g_record.hair_to_world, c.hair_matrix ? expected : identity, sizeof(expected)), 0)
        << int(c.matrix_flag) << " " << c.psys_flag;
  }
}

}  // namespace
