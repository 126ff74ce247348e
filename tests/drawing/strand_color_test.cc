// Colour palette and colour-index bytes from the "hair_color__" property.
#include <cmath>
#include <limits>
#include <vector>

#include "drawing/strand_color.h"
#include "hostdata/edit_cache.h"
#include "tests/drawing/drawing_rig.h"
#include "tests/fakehost/color_fixtures.h"

namespace strand_color_test {

using drawing_rig::attr;
using drawing_rig::DrawingTest;
namespace VA = host::gpu_vertattr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class StrandColors : public DrawingTest {
 protected:
  // `parents` one-segment parents shown without children, coloured `colors`
  // (three doubles each).
  void* parents_scene(int parents, const std::vector<double>& colors) {
    void* psys = fakehost_strand_psys(host);
    std::vector<int32_t> segments(parents, 1);
    fakehost_strand_parents(host, psys, parents, segments.data());
    color(psys, colors);
    return psys;
  }
  void color(void* psys, const std::vector<double>& colors) {
    void* property = fakehost_hair_color_property(host, host_get(psys, Psys::settings), colors.data(),
                                                  static_cast<int>(colors.size()));
    owned_.push_back(property);
  }
  void TearDown() override {
    for (void* p : owned_) fakehost_id_property_release_data(p);
    DrawingTest::TearDown();
  }
  // Fills and returns the index bytes of `strands` records.
  std::vector<int> fill(void* psys, int strands, void* palette, bool* result = nullptr) {
    void* vb = vertbuf({attr(VA::component_u8, 1, "color")}, static_cast<uint32_t>(strands));
    const bool ok = fill_hair_strand_color_buf(psys, vb, palette);
    if (result != nullptr) *result = ok;
    EXPECT_TRUE(slack_intact(vb));
    EXPECT_TRUE(buffer_slack_intact(palette));
    std::vector<int> out;
    for (int s = 0; s < strands; ++s) out.push_back(data(vb)[4 * s]);
    return out;
  }
  static std::vector<float> slot(void* palette, int i) {
    const float* f = elements<float>(palette) + 4 * i;
    return {f[0], f[1], f[2]};
  }
  std::vector<void*> owned_;
};

TEST_F(StrandColors, PaletteInFirstMetOrder) {
  void* psys = parents_scene(4, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0});
  void* palette = gpu_buffer(255 * 4);
  bool ok = false;
  EXPECT_EQ(fill(psys, 4, palette, &ok), (std::vector<int>{0, 0, 255, 1}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(slot(palette, 0), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(slot(palette, 1), (std::vector<float>{0, 1, 0}));
  EXPECT_TRUE(fakehost_is_poison(elements<float>(palette) + 3, 4)) << "fourth float is never written";
  EXPECT_TRUE(fakehost_is_poison(elements<float>(palette) + 8, 4 * (255 * 4 - 8)));
}

// Keys are bit patterns: identical NaN colours share a slot, -0 is black.
TEST_F(StrandColors, NaNAndNegativeZero) {
  void* psys = parents_scene(4, {kNaN, 0, 0, kNaN, 0, 0, -0.0, 0, 0, 1, 0, 0});
  void* palette = gpu_buffer(255 * 4);
  EXPECT_EQ(fill(psys, 4, palette), (std::vector<int>{0, 0, 255, 1}));
  EXPECT_TRUE(std::isnan(slot(palette, 0)[0]));
  EXPECT_EQ(slot(palette, 1), (std::vector<float>{1, 0, 0}));
}

TEST_F(StrandColors, FullPaletteGivesNoColour) {
  std::vector<double> colors;
  for (int i = 0; i < 300; ++i) colors.insert(colors.end(), {1.0 + i, 0.5, 0.25});
  colors[3 * 299] = 1.0;  // the last strand repeats the first colour
  void* psys = parents_scene(300, colors);
  void* palette = gpu_buffer(255 * 4);
  const std::vector<int> bytes = fill(psys, 300, palette);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(bytes[i], i < 255 ? i : 255) << i;
  EXPECT_EQ(slot(palette, 254)[0], 255.0f);
}

// A palette buffer one slot short holds one colour less; no byte names the
// slot that did not fit.
TEST_F(StrandColors, ShortPaletteFillsWhatFits) {
  void* psys = parents_scene(3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  void* palette = gpu_buffer(4 + 3);  // slot 0 whole, slot 1 without its fourth float
  EXPECT_EQ(fill(psys, 3, palette), (std::vector<int>{0, 1, 255}));
  void* tiny = gpu_buffer(2);
  EXPECT_EQ(fill(psys, 3, tiny), (std::vector<int>{255, 255, 255}));
}

TEST_F(StrandColors, ColoursBeyondTheProperty) {
  void* psys = parents_scene(4, {1, 0, 0, 0, 1, 0, 0.5});  // length 7: two colours
  void* palette = gpu_buffer(255 * 4);
  EXPECT_EQ(fill(psys, 4, palette), (std::vector<int>{0, 1, 255, 255}));
}

// Whole colours only, also where a float quotient would round up past the
// last one (2^24 + 7 doubles).
TEST(StrandColorCount, WholeColoursOfTheLength) {
  const int32_t cases[][2] = {{2, 0}, {3, 1}, {7, 2}, {16777223, 5592407}};
  for (const auto& c : cases) EXPECT_EQ(hair_color_count(c[0]), c[1]) << c[0];
}

TEST_F(StrandColors, ChildrenTakeTheirParentsColour) {
  void* psys = parents_scene(3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // Children of parents 2, 0, 2, 1; the child path cache has more entries than
  // the percentage shows, and the colour walk covers them all.
  const int32_t segments[] = {1, 1, 0, 1, 1};
  const int32_t parents[] = {2, 0, 2, 2, 1};
  fakehost_strand_children(host, psys, 5, segments, parents);
  host_set(host_get(psys, Psys::settings), ParticleSettings::child_display_percent, int16_t{40});
  EXPECT_EQ(get_hair_cache_info(psys, 0, nullptr, nullptr), 2);
  void* palette = gpu_buffer(255 * 4);
  EXPECT_EQ(fill(psys, 4, palette), (std::vector<int>{0, 1, 0, 2}));
  EXPECT_EQ(slot(palette, 0), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(slot(palette, 1), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(slot(palette, 2), (std::vector<float>{0, 1, 0}));
}

// A child whose parent index lies outside the system's parents gets no colour,
// even when the property holds more colours than there are parents.
TEST_F(StrandColors, ChildWithParentOutsideTheSystem) {
  void* psys = parents_scene(2, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0});
  const int32_t segments[] = {1, 1, 1};
  const int32_t parents[] = {-1, 2, 1};
  fakehost_strand_children(host, psys, 3, segments, parents);
  void* palette = gpu_buffer(255 * 4);
  EXPECT_EQ(fill(psys, 3, palette), (std::vector<int>{255, 255, 0}));
}

TEST_F(StrandColors, NoColoursNothingWritten) {
  struct Case {
    const char* name;
    bool group;
    bool property;
    std::vector<double> colors;
  };
  const Case cases[] = {{"no property group", false, false, {}},
                        {"no colour property", true, false, {}},
                        {"two doubles", true, true, {1, 0}},
                        {"empty", true, true, {}}};
  for (const Case& c : cases) {
    void* psys = fakehost_strand_psys(host);
    const int32_t segments[] = {1, 1};
    fakehost_strand_parents(host, psys, 2, segments);
    const double other[] = {1, 2, 3};
    if (c.group) owned_.push_back(fakehost_id_property(host, host_get(psys, Psys::settings), "hair_colour", other, 3));
    if (c.property) color(psys, c.colors);
    void* vb = vertbuf({attr(VA::component_u8, 1, "color")}, 2);
    void* palette = gpu_buffer(8);
    EXPECT_FALSE(fill_hair_strand_color_buf(psys, vb, palette)) << c.name;
    EXPECT_EQ(host_get(inner(vb), host::gpu_vertbuf::status), 1u) << c.name << ": not even flagged";
    EXPECT_TRUE(fakehost_is_poison(data(vb), 8 + drawing_rig::kSlack)) << c.name;
    EXPECT_TRUE(fakehost_is_poison(elements<float>(palette), 32 + drawing_rig::kSlack)) << c.name;
  }
}

// An evaluated copy's settings point at the original, which holds the colours.
TEST_F(StrandColors, ColoursOfTheOriginalSettings) {
  void* psys = parents_scene(2, {1, 1, 1});
  void* original_settings = host_get(fakehost_strand_psys(host), Psys::settings);
  const double colors[] = {0, 0, 1, 0, 1, 1};
  owned_.push_back(fakehost_hair_color_property(host, original_settings, colors, 6));
  host_set(host_get(psys, Psys::settings), host::HostIDHeader::original, original_settings);
  void* palette = gpu_buffer(255 * 4);
  EXPECT_EQ(fill(psys, 2, palette), (std::vector<int>{0, 1}));
  EXPECT_EQ(slot(palette, 0), (std::vector<float>{0, 0, 1}));
}

}  // namespace strand_color_test
