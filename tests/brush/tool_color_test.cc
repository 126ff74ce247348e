// The colour brush: the step on a scene with and without "hair_color__", rows
// past the property's end, the X-mirror pass, and the sample's result through
// apply_brush_edit.
#include "brush/tool_color.h"

#include <gtest/gtest.h>

#include <cstring>

#include "brush/hit_test.h"
#include "brush/velloria.h"
#include "brush/stroke_driver.h"
#include "support/mem.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"

namespace tool_color_test {

bool color_step(BrushStrokeContext* ctx, int32_t only_selected) {
  BrushToolStep step = brush_tool_step_make(nullptr, ctx, only_selected, 0.0f, 0, 0);
  return brush_color_step(&step);
}

constexpr double kCanary = -777.0;
constexpr double kBrushColor[3] = {0.25, 0.5, 0.75};

// Gives the settings an ID-property group holding an unrelated entry and then
// "hair_color__" with `length` doubles, followed by 6 canary doubles. Returns
// the property's data.
double* add_color_property(FakeHost* host, void* settings, int32_t length) {
  void* group = fakehost_record(host, "HostIDProperty");
  void* other = fakehost_record(host, "HostIDProperty");
  void* color = fakehost_record(host, "HostIDProperty");
  std::memset(host_ptr(other, IDProperty::name), 0, 64);
  std::strcpy(static_cast<char*>(host_ptr(other, IDProperty::name)), "hair_color_");  // a prefix, not the entry
  std::memset(host_ptr(color, IDProperty::name), 0, 64);
  std::strcpy(static_cast<char*>(host_ptr(color, IDProperty::name)), "hair_color__");
  host_set(other, IDProperty::next, color);
  host_set(color, IDProperty::next, nullptr);
  void* list[2] = {other, color};
  std::memcpy(host_ptr(group, IDProperty::children), list, sizeof(list));
  double* data = static_cast<double*>(fakehost_array(host, sizeof(double) * static_cast<size_t>(length + 6), "colors"));
  for (int i = 0; i < length + 6; i++) data[i] = i < length ? 0.0 : kCanary;
  host_set(other, IDProperty::data, nullptr);
  host_set(other, IDProperty::array_length, 300);
  host_set(color, IDProperty::data, data);
  host_set(color, IDProperty::array_length, length);
  host_set(settings, ParticleSettings::id_properties, group);
  return data;
}

bool row_is(const double* data, int row, const double c[3]) {
  return data[3 * row] == c[0] && data[3 * row + 1] == c[1] && data[3 * row + 2] == c[2];
}

// Four hairs 0.2 apart; a 12-pixel brush on the root of hair 0 reaches only it,
// a 50-pixel one all four.
struct ColorScene : BrushTestScene {
  ColorScene() {
    host_set(settings, ParticleSettings::id_properties, nullptr);
    std::memcpy(ctx.brush_color, kBrushColor, sizeof(kBrushColor));
    mouse_at(root(0));
  }
  bool any_mirror_mark() const {
    for (int i = 0; i < opt.hairs; i++) {
      if (point_flag(i) & EditPoint::flag_mirror) return true;
    }
    return false;
  }
};

TEST(BrushColor, WithoutPropertyNothingIsColoured) {
  for (int32_t length : {-1, 0}) {
    ColorScene s;
    if (length == 0) add_color_property(s.host, s.settings, 0);
    s.ctx.flag = BRUSH_FLAG_X_MIRROR;
    EXPECT_TRUE(color_step(&s.ctx, 0)) << length;  // nothing to colour is no failure
    EXPECT_EQ(s.ctx.changed, 0);
    EXPECT_EQ(s.ctx.colors, nullptr);
    EXPECT_FALSE(s.any_mirror_mark());
  }
}

TEST(BrushColor, ColoursTheHairsUnderTheBrush) {
  ColorScene s;
  double* data = add_color_property(s.host, s.settings, 12);
  s.ctx.radius_px = 12.0f;
  EXPECT_TRUE(color_step(&s.ctx, 0));
  EXPECT_EQ(s.ctx.changed, 1);
  EXPECT_TRUE(row_is(data, 0, kBrushColor));
  const double zero[3] = {0.0, 0.0, 0.0};
  for (int i = 1; i < 4; i++) EXPECT_TRUE(row_is(data, i, zero)) << i;
  EXPECT_FALSE(s.any_mirror_mark());  // no X-mirror flag

  // Nothing under the brush: the step reports no change.
  s.mouse[0] = 190;
  s.mouse[1] = 190;
  EXPECT_FALSE(color_step(&s.ctx, 0));
}

// Selection: with only_selected a hair counts only through a selected, visible key.
TEST(BrushColor, OnlySelectedKeysCount) {
  struct Case {
    int16_t key_flag;
    bool coloured;
  } cases[] = {{0, false}, {EditKey::flag_selected, true}, {EditKey::flag_selected | EditKey::flag_hidden, false}};
  for (const Case& c : cases) {
    ColorScene s;
    double* data = add_color_property(s.host, s.settings, 12);
    s.ctx.radius_px = 12.0f;
    for (int k = 0; k < s.opt.keys; k++) s.set_key_flag(0, k, c.key_flag);
    EXPECT_EQ(color_step(&s.ctx, 1), c.coloured) << c.key_flag;
    EXPECT_EQ(row_is(data, 0, kBrushColor), c.coloured) << c.key_flag;
  }
}

// A property of one row: only hair 0 has a row; hair 1, also under the brush,
// and the mirror partner it names are left alone and the canary stays.
TEST(BrushColor, RowsPastThePropertyEndAreNotWritten) {
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    ColorScene s;
    double* data = add_color_property(s.host, s.settings, 3);
    s.ctx.radius_px = 30.0f;  // all four hairs (20 and 28 px away)
    int32_t mirror_index[4] = {1, 0, -1, -1};
    if (mirror) {
      s.ctx.flag = BRUSH_FLAG_X_MIRROR;
      host_set(s.edit, EditCache::mirror_index, mirror_index);
    }
    EXPECT_TRUE(color_step(&s.ctx, 0));
    EXPECT_TRUE(row_is(data, 0, kBrushColor));
    for (int i = 3; i < 9; i++) EXPECT_EQ(data[i], kCanary) << i;
    EXPECT_FALSE(s.any_mirror_mark());
    host_set(s.edit, EditCache::mirror_index, nullptr);
  }
}

// The mirror pass copies the colour to the partner and clears every mark; with
// no mirror array (or no evaluated mesh) the marks still go. The mesh it asks
// for is the edit cache's evaluated modifier's: the listed modifier's does not
// count.
TEST(BrushColor, MirrorPassCopiesAndClearsMarks) {
  struct Case {
    bool mirror_array, mesh, list_mesh;
  } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mirror_array << c.mesh << c.list_mesh);
    ColorScene s;
    double* data = add_color_property(s.host, s.settings, 12);
    s.ctx.radius_px = 12.0f;
    s.ctx.flag = BRUSH_FLAG_X_MIRROR;
    int32_t mirror_index[4] = {3, -1, -1, 0};
    if (c.mirror_array) host_set(s.edit, EditCache::mirror_index, mirror_index);
    if (!c.mesh) host_set(s.modifier, host::HostParticleSystemModifier::mesh, nullptr);
    if (!c.list_mesh) host_set(s.list_modifier, host::HostParticleSystemModifier::mesh, nullptr);
    s.set_point_flag(3, EditPoint::flag_mirror);  // a stale mark on the partner goes too
    EXPECT_TRUE(color_step(&s.ctx, 0));
    EXPECT_TRUE(row_is(data, 0, kBrushColor));
    EXPECT_EQ(row_is(data, 3, kBrushColor), c.mirror_array && c.mesh);
    EXPECT_FALSE(s.any_mirror_mark());
    host_set(s.edit, EditCache::mirror_index, nullptr);
  }
}

// A stale edit cache, with more edit points than particles: the mirror table
// has a row per particle, so a marked point past the particle count names no
// partner. Its mark still goes, and the table is not read past its end (the
// entry after it is poisoned, and names hair 2, which the brush does not reach,
// so that a plain build shows the read too).
TEST(BrushColor, MirrorPassReadsNoPartnerPastTheParticleCount) {
  ColorScene s;
  double* data = add_color_property(s.host, s.settings, 12);
  s.ctx.radius_px = 12.0f;  // hair 0 only
  s.ctx.flag = BRUSH_FLAG_X_MIRROR;
  int32_t* mirror = static_cast<int32_t*>(mem_malloc(4 * sizeof(int32_t), "PE mirror cache"));
  const int32_t entries[4] = {-1, -1, -1, 2};
  std::memcpy(mirror, entries, sizeof(entries));
  ASAN_POISON_MEMORY_REGION(mirror + 3, sizeof(int32_t));
  host_set(s.edit, EditCache::mirror_index, mirror);
  host_set(s.psys, Psys::particle_count, 3);
  s.set_point_flag(3, EditPoint::flag_mirror);
  EXPECT_TRUE(color_step(&s.ctx, 0));
  host_set(s.psys, Psys::particle_count, 4);
  host_set(s.edit, EditCache::mirror_index, nullptr);
  ASAN_UNPOISON_MEMORY_REGION(mirror + 3, sizeof(int32_t));
  mem_free(mirror);
  EXPECT_TRUE(row_is(data, 0, kBrushColor));
  const double unset[3] = {0.0, 0.0, 0.0};
  EXPECT_TRUE(row_is(data, 2, unset));
  EXPECT_FALSE(s.any_mirror_mark());
}

// Many hairs on 8 threads: every hair under the brush is coloured and the
// joined changed byte is set.
TEST(BrushColor, ThreadedPassColoursEveryHitHair) {
  BrushTestScene s(BrushTestSceneOptions::grid());
  std::memcpy(s.ctx.brush_color, kBrushColor, sizeof(kBrushColor));
  double* data = add_color_property(s.host, s.settings, 3 * 400);
  s.ctx.radius_px = 40.0f;
  s.mouse[0] = 60;
  s.mouse[1] = 60;
  ScopedThreadCount threads(8);
  EXPECT_TRUE(color_step(&s.ctx, 0));
  int coloured = 0;
  for (int i = 0; i < 400; i++) {
    const bool hit = brush_hit_test_2d(&s.ctx, s.co(i, 0), nullptr, 40.0f);  // root is the first key tested
    if (row_is(data, i, kBrushColor)) coloured++;
    if (hit) {
      EXPECT_TRUE(row_is(data, i, kBrushColor)) << i;
    }
  }
  EXPECT_GT(coloured, 10);
  EXPECT_LT(coloured, 400);
}

// Through apply_brush_edit: without the property a processed colour sample
// reports true; with it, whether a hair was coloured.
TEST(BrushColor, SampleResult) {
  struct Case {
    bool property;
    bool on_hair;
    int expected;
  } cases[] = {{false, true, 1}, {false, false, 1}, {true, true, 1}, {true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.property << c.on_hair);
    StrokeRig r;
    double* data = c.property ? add_color_property(r.host, r.s->settings, 3 * r.hair_count()) : nullptr;
    std::memcpy(r.settings.brush_color, kBrushColor, sizeof(kBrushColor));
    const uint32_t blocks = mem_blocks_in_use();
    float px[2];
    ASSERT_TRUE(r.begin_at_root(BrushType::color, 0, px));
    if (!c.on_hair) px[0] -= 1000.0f;  // far beyond the 50-pixel brush
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(r.sample_at(px[0], px[1], origin), c.expected);
    if (data != nullptr) {
      EXPECT_EQ(row_is(data, 0, kBrushColor), c.on_hair);
    }
    r.end();
    EXPECT_EQ(mem_blocks_in_use(), blocks);  // the stroke leaves no block behind
  }
}

}  // namespace
