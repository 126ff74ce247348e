// Curve mapping tables: evaluation of tables the host built, table builds from
// control points, the rebuild's clipping and sorting, and the spare edits.
#include "hostdata/curve_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "tests/fakehost/curve_fixtures.h"

namespace curve_mapping_test {

namespace CurveMap = host::curve_mapping;
namespace CurveMapCurve = host::curve_mapping_curve;
namespace CurveMapPoint = host::curve_mapping_point;

// Short aliases for the host's mapping flag bits and point flag bits, so each case table row stays
// on one line.
constexpr int kExtrapolate = CurveMap::flag_extrapolate;
constexpr int kClipping = CurveMap::flag_clipping;
constexpr uint16_t kSelected = CurveMapPoint::flag_selected;
constexpr uint16_t kVector = CurveMapPoint::flag_vector_handle;
constexpr uint16_t kClamped = CurveMapPoint::flag_auto_clamped_handle;

// Rectangle order is {min x, max x, min y, max y}. The clipping tests below rely on indices 2 and
// 3 being the y range that evaluation clamps to.
const float kUnitRect[4] = {0.0f, 1.0f, 0.0f, 1.0f};

// Each test gets a fresh fake host. Every mapping made through make() is recorded so TearDown can
// release it before the host is destroyed.
class CurveMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // Mappings are released before the host they were created on is destroyed.
    for (void* cumap : made_) fakehost_curve_mapping_release(cumap);
    fakehost_destroy(host_);
  }
  // flags go into the mapping's flag word. clip is the clip rectangle and current is the current
  // rectangle; both default to the unit square.
  void* make(int32_t flags, const float clip[4] = kUnitRect, const float current[4] = kUnitRect) {
    void* cumap = fakehost_curve_mapping(host_, flags, clip, current);
    made_.push_back(cumap);
    return cumap;
  }

  FakeHost* host_ = nullptr;
  std::vector<void*> made_;
};

// Curve 0 of the mapping, which most tests build and read.
void* curve0(void* cumap) { return curve_mapping_curve_at(cumap, 0); }
// The curve's sample table pointer. It is null until a build or a fixture has set a table.
const void* table_of(const void* curve) { return host_get(curve, CurveMapCurve::table); }
// Table samples use the same point record and stride as control points, so one accessor pattern
// serves both.
float table_x(const void* curve, int j) {
  return host_get(host_elem(table_of(curve), CurveMapPoint::stride, j), CurveMapPoint::x);
}
float table_y(const void* curve, int j) {
  return host_get(host_elem(table_of(curve), CurveMapPoint::stride, j), CurveMapPoint::y);
}
// These read the editable control points, not the sampled table.
float point_x(const void* curve, int i) {
  return host_get(host_elem(host_get(curve, CurveMapCurve::points), CurveMapPoint::stride, i), CurveMapPoint::x);
}
float point_y(const void* curve, int i) {
  return host_get(host_elem(host_get(curve, CurveMapCurve::points), CurveMapPoint::stride, i), CurveMapPoint::y);
}
uint16_t point_flags(const void* curve, int i) {
  return host_get(host_elem(host_get(curve, CurveMapCurve::points), CurveMapPoint::stride, i), CurveMapPoint::flags);
}

// ---------------------------------------------------------------------------------
// Evaluation of a host-built table: y = 256 x over [0, 1], so table point j is
// (j / 256, j) and the value at any x inside is exactly 256 x.

TEST_F(CurveMapping, EvaluatesInsideAtTheEndsAndBeyond) {
  // Slopes are stored as direction vectors. Here both components are -1/√2, which gives a rise of
  // 1 per unit x.
  const float slope_45[2] = {-0.70710677f, -0.70710677f};  // both ends rise at 45 degrees
  const float vertical_down[2] = {0.0f, -1.0f};
  // The x range matches the unit square. The y range [10, 200] is what clipping clamps results
  // into.
  const float y_rect[4] = {0.0f, 1.0f, 10.0f, 200.0f};
  struct Case {
    const char* what;
    int flags;
    const float* start_slope;
    const float* end_slope;
    float x;
    float expected;
  };
  // Worked examples: x = 0.5 + 0.25/256 lies a quarter of the way from table point 128 to 129,
  // giving 128.25. Clipped at x = 0.01 the raw value 2.56 rises to 10. At x = 0.9 the raw value
  // 230.4 falls to 200. Extrapolated above, 256 + (3 - 1) · 1 = 258.
  const Case cases[] = {
      {"inside", 0, slope_45, slope_45, 0.5f + 0.25f / 256.0f, 128.25f},
      {"between points", 0, slope_45, slope_45, 3.75f / 256.0f, 3.75f},
      {"at the start", 0, slope_45, slope_45, 0.0f, 0.0f},
      {"at the end (f = 256)", 0, slope_45, slope_45, 1.0f, 256.0f},
      {"held below", 0, slope_45, slope_45, -2.0f, 0.0f},
      {"held above", 0, slope_45, slope_45, 3.0f, 256.0f},
      // Extrapolated along the slope y / x = 1.
      {"extrapolated below", kExtrapolate, slope_45, slope_45, -2.0f, -2.0f},
      {"extrapolated above", kExtrapolate, slope_45, slope_45, 3.0f, 258.0f},
      // A vertical slope stands for a steep step of 10000 x its y.
      {"vertical start slope", kExtrapolate, vertical_down, slope_45, -2.0f, -10000.0f},
      {"vertical end slope", kExtrapolate, slope_45, vertical_down, 3.0f, 256.0f + 10000.0f},
      // Clipping clamps to the current rectangle's y range, after extrapolation.
      {"clipped below", kClipping, slope_45, slope_45, 0.01f, 10.0f},
      {"clipped above", kClipping, slope_45, slope_45, 0.9f, 200.0f},
      {"inside the clip range", kClipping, slope_45, slope_45, 0.5f, 128.0f},
      {"clipped extrapolation", kClipping | kExtrapolate, slope_45, slope_45, -2.0f, 10.0f},
  };
  // A fresh mapping per case keeps one case's flags and table from leaking into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* cumap = make(c.flags, kUnitRect, y_rect);
    // The arguments are curve index, x from 0 to 1, y from 0 to 256, then the start and end
    // slopes.
    fakehost_curve_set_linear_table(cumap, 0, 0.0f, 1.0f, 0.0f, 256.0f, c.start_slope, c.end_slope);
    // The loose tolerance covers float rounding on values near 10000.
    EXPECT_NEAR(curve_mapping_evaluate(cumap, 0, c.x), c.expected, 1e-3f);
    // The unclamped form differs only by the clamp.
    if (!(c.flags & kClipping)) {
      // The curve-level form takes the mapping's flag word and the curve directly. It is compared
      // exactly because it should follow the same path without the clamp, so clipped cases are
      // left out.
      EXPECT_EQ(curve_mapping_curve_evaluate(host_ptr(cumap, CurveMap::flags), curve0(cumap), c.x),
                curve_mapping_evaluate(cumap, 0, c.x));
    }
  }
}

TEST_F(CurveMapping, EvaluatesTheRequestedCurve) {
  // A flat direction: x component only, so extrapolation would not change y.
  const float flat[2] = {-1.0f, 0.0f};
  void* cumap = make(0);
  fakehost_curve_set_linear_table(cumap, 0, 0.0f, 1.0f, 0.0f, 1.0f, flat, flat);
  // Curve 2 spans x in [-1, 1] with y falling from 5 to 3. At x = 0 that gives the midpoint 4,
  // which shows the index selects curve 2 and not curve 0.
  fakehost_curve_set_linear_table(cumap, 2, -1.0f, 1.0f, 5.0f, 3.0f, flat, flat);
  EXPECT_FLOAT_EQ(curve_mapping_evaluate(cumap, 0, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(curve_mapping_evaluate(cumap, 2, 0.0f), 4.0f);
}

// ---------------------------------------------------------------------------------
// Table builds.

TEST_F(CurveMapping, TwoAutomaticPointsRiseMonotonically) {
  void* cumap = make(0);
  const float xy[] = {0.0f, 0.0f, 1.0f, 1.0f};
  fakehost_curve_set_points(cumap, 0, xy, nullptr, 2);
  void* curve = curve0(cumap);
  curve_mapping_table_build(cumap, curve);
  ASSERT_NE(table_of(curve), nullptr);
  // 256 samples per unit of x. Over [0, 1] that makes 257 table points, j = 0 to 256.
  EXPECT_EQ(host_get(curve, CurveMapCurve::table_scale), 256.0f);
  EXPECT_EQ(host_get(curve, CurveMapCurve::table_min_x), 0.0f);
  EXPECT_EQ(host_get(curve, CurveMapCurve::table_max_x), 1.0f);
  EXPECT_NEAR(table_y(curve, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(table_y(curve, 256), 1.0f, 1e-6f);
  // Strictly increasing samples show that the automatic handles of a two-point diagonal never dip
  // or flatten.
  for (int j = 0; j <= 256; j++) {
    EXPECT_FLOAT_EQ(table_x(curve, j), static_cast<float>(j) / 256.0f) << j;
    if (j > 0) {
      EXPECT_GT(table_y(curve, j), table_y(curve, j - 1)) << j;
    }
  }
  // Symmetric about the middle.
  EXPECT_NEAR(table_y(curve, 128), 0.5f, 1e-5f);
  // The curve is point-symmetric about (0.5, 0.5), so samples at x = 0.25 and 0.75 must sum to 1.
  EXPECT_NEAR(table_y(curve, 64) + table_y(curve, 192), 1.0f, 1e-5f);
  // Ends leave along the curve's own direction (here the diagonal).
  EXPECT_NEAR(host_ptr(curve, CurveMapCurve::start_slope)[0], -0.70710677f, 1e-5f);
  EXPECT_NEAR(host_ptr(curve, CurveMapCurve::end_slope)[1], -0.70710677f, 1e-5f);
  // x = 0.3 lies 0.8 of the way from table point 76 to 77.
  EXPECT_NEAR(curve_mapping_evaluate(cumap, 0, 0.3f), 0.2f * table_y(curve, 76) + 0.8f * table_y(curve, 77), 1e-6f);
}

TEST_F(CurveMapping, VectorHandlesGiveStraightSegments) {
  // Points inside the clip range: the table covers the whole clip width, held
  // outside the points without extrapolation and continued along the line with it.
  const float xy[] = {0.25f, 0.25f, 0.5f, 0.75f, 0.75f, 0.5f};
  // All three points have vector handles, so each segment between them is straight.
  const uint16_t flags[] = {kVector, kVector, kVector};
  // The same points are built once without and once with extrapolation, and only the parts outside
  // the points differ.
  for (const int extrapolate : {0, kExtrapolate}) {
    SCOPED_TRACE(extrapolate);
    void* cumap = make(extrapolate);
    fakehost_curve_set_points(cumap, 0, xy, flags, 3);
    void* curve = curve0(cumap);
    curve_mapping_table_build(cumap, curve);
    ASSERT_NE(table_of(curve), nullptr);
    // The points span only [0.25, 0.75], yet the table still covers the full clip range.
    EXPECT_EQ(host_get(curve, CurveMapCurve::table_min_x), 0.0f);
    EXPECT_EQ(host_get(curve, CurveMapCurve::table_max_x), 1.0f);
    for (int j = 0; j <= 256; j++) {
      const float x = table_x(curve, j);
      float expected;
      if (x < 0.25f) {
        // The start slope continues the first segment's rise of 2.
        expected = extrapolate ? 0.25f + (x - 0.25f) * 2.0f : 0.25f;
      } else if (x <= 0.5f) {
        // First segment, from (0.25, 0.25) to (0.5, 0.75): slope 2.
        expected = 0.25f + (x - 0.25f) * 2.0f;
      } else if (x <= 0.75f) {
        // Second segment, from (0.5, 0.75) to (0.75, 0.5): slope -1.
        expected = 0.75f - (x - 0.5f);
      } else {
        expected = extrapolate ? 0.5f - (x - 0.75f) : 0.5f;
      }
      EXPECT_NEAR(table_y(curve, j), expected, 1e-5f) << "j " << j << " x " << x;
    }
    // Beyond the table (x in [0, 1]): held, or along the end slopes from the table's ends.
    EXPECT_NEAR(curve_mapping_evaluate(cumap, 0, -1.0f), extrapolate ? -2.25f : 0.25f, 1e-4f);
    // With extrapolation, the last sample is (1, 0.25) and the slope is -1, so x = 2 gives 0.25 -
    // 1 = -0.75.
    EXPECT_NEAR(curve_mapping_evaluate(cumap, 0, 2.0f), extrapolate ? -0.75f : 0.5f, 1e-4f);
  }
}

// Points outside the clip range widen the table instead of being cut off.
TEST_F(CurveMapping, TableRangeWidensToThePoints) {
  void* cumap = make(0);
  const float xy[] = {-0.5f, 0.0f, 1.5f, 1.0f};
  fakehost_curve_set_points(cumap, 0, xy, nullptr, 2);
  void* curve = curve0(cumap);
  curve_mapping_table_build(cumap, curve);
  EXPECT_EQ(host_get(curve, CurveMapCurve::table_min_x), -0.5f);
  EXPECT_EQ(host_get(curve, CurveMapCurve::table_max_x), 1.5f);
  // The width is 2, so the scale is 256 / 2 = 128 samples per unit. Sample 128 then lands at -0.5
  // + 128/128 = 0.5.
  EXPECT_EQ(host_get(curve, CurveMapCurve::table_scale), 128.0f);
  EXPECT_EQ(table_x(curve, 0), -0.5f);
  EXPECT_EQ(table_x(curve, 128), 0.5f);
  EXPECT_EQ(table_x(curve, 256), 1.5f);
}

TEST_F(CurveMapping, AutoClampedHandlesDoNotOvershootAnExtremum) {
  // The middle point is a maximum; an automatic handle leans and overshoots it, an
  // auto-clamped one stays flat.
  const float xy[] = {0.0f, 0.0f, 0.2f, 1.0f, 1.0f, 0.9f};
  const struct {
    uint16_t flags;
    bool overshoots;
  } cases[] = {{0, true}, {kClamped, false}};
  for (const auto& c : cases) {
    const uint16_t flags[] = {c.flags, c.flags, c.flags};
    void* cumap = make(0);
    fakehost_curve_set_points(cumap, 0, xy, flags, 3);
    void* curve = curve0(cumap);
    curve_mapping_table_build(cumap, curve);
    // The start value is below any sample, so the first comparison always replaces it.
    float highest = -1.0f;
    for (int j = 0; j <= 256; j++) highest = fmaxf(highest, table_y(curve, j));
    if (c.overshoots) {
      EXPECT_GT(highest, 1.001f);
    } else {
      EXPECT_LE(highest, 1.0f + 1e-6f);
      // x = 0.2 falls between samples 51 and 52, so the clamped peak is only reached
      // approximately.
      EXPECT_GT(highest, 0.999f);
    }
  }
}

TEST_F(CurveMapping, EqualXPointsMakeAStepAndTheSearchEndsAtTheLastSample) {
  void* cumap = make(0);
  // Two points share x = 0.5 and form a vertical step from 0 to 1.
  const float xy[] = {0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f};
  const uint16_t flags[] = {kVector, kVector, kVector, kVector};
  fakehost_curve_set_points(cumap, 0, xy, flags, 4);
  void* curve = curve0(cumap);
  curve_mapping_table_build(cumap, curve);
  ASSERT_NE(table_of(curve), nullptr);
  // Sample 64 is x = 0.25, before the step, and sample 192 is x = 0.75, after it. Sample 256
  // checks that the last sample still lands on the final segment.
  EXPECT_NEAR(table_y(curve, 64), 0.0f, 1e-6f);
  EXPECT_NEAR(table_y(curve, 192), 1.0f, 1e-6f);
  EXPECT_NEAR(table_y(curve, 256), 1.0f, 1e-6f);
  for (int j = 0; j <= 256; j++) {
    // No sample may leave [0, 1], so the vertical segment must not overshoot.
    EXPECT_GE(table_y(curve, j), -1e-6f) << j;
    EXPECT_LE(table_y(curve, j), 1.0f + 1e-6f) << j;
  }
}

TEST_F(CurveMapping, RebuildingReplacesTheTable) {
  void* cumap = make(0);
  const float xy[] = {0.0f, 1.0f, 1.0f, 0.0f};
  fakehost_curve_set_points(cumap, 0, xy, nullptr, 2);
  // mem_blocks_in_use counts live allocations, so the difference measures exactly what a build
  // keeps.
  const uint32_t before = mem_blocks_in_use();
  curve_mapping_table_build(cumap, curve0(cumap));
  EXPECT_EQ(mem_blocks_in_use(), before + 1);  // the table only; working arrays freed
  curve_mapping_table_build(cumap, curve0(cumap));
  EXPECT_EQ(mem_blocks_in_use(), before + 1);  // the old table freed
  // The points descend from (0, 1), so the rebuilt table must start at 1.
  EXPECT_NEAR(table_y(curve0(cumap), 0), 1.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------
// A single point gives a flat table; a curve without points keeps its old table.

TEST_F(CurveMapping, OnePointCurveIsFlatEverywhere) {
  // Neither extrapolation nor clipping may tilt or move a one-point curve. The current rectangle
  // is the unit square, so clipping leaves 0.6 alone.
  for (const int flags : {0, kExtrapolate, kClipping | kExtrapolate}) {
    SCOPED_TRACE(flags);
    void* cumap = make(flags);
    const float xy[] = {0.3f, 0.6f};
    fakehost_curve_set_points(cumap, 0, xy, nullptr, 1);
    // This goes through the whole-mapping rebuild rather than a single curve build.
    curve_mapping_rebuild_all_tables(cumap);
    void* curve = curve0(cumap);
    ASSERT_NE(table_of(curve), nullptr);
    EXPECT_EQ(host_get(curve, CurveMapCurve::table_scale), 256.0f);
    // The x values include points far outside the table on both sides.
    for (const float x : {-5.0f, 0.0f, 0.3f, 0.77f, 1.0f, 9.0f}) {
      EXPECT_FLOAT_EQ(curve_mapping_evaluate(cumap, 0, x), 0.6f) << x;
    }
  }
}

TEST_F(CurveMapping, CurvesWithoutPointsKeepTheirTables) {
  const float flat[2] = {-1.0f, 0.0f};
  const float xy[] = {0.0f, 0.0f, 1.0f, 1.0f};
  const struct {
    const char* what;
    bool with_array;
    int count;
  } cases[] = {{"count 0 with an array", true, 0}, {"array without count", true, -3}, {"no array", false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* cumap = make(0);
    // The flat table at height 7 stands as the old table that must survive.
    fakehost_curve_set_linear_table(cumap, 0, 0.0f, 1.0f, 7.0f, 7.0f, flat, flat);
    void* curve = curve0(cumap);
    if (c.with_array) fakehost_curve_set_points(cumap, 0, xy, nullptr, 2);
    // point_count is written with the host's 16-bit type, which lets the negative case be stored.
    host_set(curve, CurveMapCurve::point_count, static_cast<host::i16>(c.count));
    const void* old_table = table_of(curve);
    curve_mapping_rebuild_all_tables(cumap);
    EXPECT_EQ(table_of(curve), old_table);
    // A stamp of 0 means no curve was counted as rebuilt.
    EXPECT_EQ(host_get(cumap, CurveMap::changed_timestamp), 0);
    // A direct single-curve build must also leave the old table in place.
    curve_mapping_table_build(cumap, curve);
    EXPECT_EQ(table_of(curve), old_table);
    EXPECT_EQ(curve_mapping_evaluate(cumap, 0, 0.5f), 7.0f);
  }
}

// ---------------------------------------------------------------------------------
// Rebuild of all curves: clipping, sorting, timestamps.

TEST_F(CurveMapping, RebuildClipsSelectedPointsSortsAndStampsEachCurve) {
  const float current[4] = {-1.0f, 2.0f, 0.0f, 0.5f};  // wider than the clip range, not taller
  void* cumap = make(kClipping, kUnitRect, current);
  // current_curve is set to 3 only so the test can check the rebuild puts it back.
  host_set(cumap, CurveMap::current_curve, 3);
  // Curve 0: unsorted, one selected point right of the clip rectangle by 0.2.
  const float xy0[] = {1.2f, 0.5f, 0.0f, 0.0f, 0.6f, 0.4f};
  // The first two points, (1.2, 0.5) and (0, 0), are selected. The third, (0.6, 0.4), is not and
  // must not move.
  const uint16_t flags0[] = {kSelected, kSelected, 0};
  fakehost_curve_set_points(cumap, 0, xy0, flags0, 3);
  // Curve 2: two points inside.
  const float xy2[] = {0.0f, 1.0f, 1.0f, 0.0f};
  fakehost_curve_set_points(cumap, 2, xy2, nullptr, 2);

  curve_mapping_rebuild_all_tables(cumap);

  // The stamp counts curves that had points: curves 0 and 2 here.
  EXPECT_EQ(host_get(cumap, CurveMap::changed_timestamp), 2);  // curves 0 and 2
  EXPECT_EQ(host_get(cumap, CurveMap::current_curve), 3);      // restored
  void* c0 = curve0(cumap);
  // Both selected points moved back by 0.2 in x; the unselected one stayed; sorted.
  const float expected[3][2] = {{-0.2f, 0.0f}, {0.6f, 0.4f}, {1.0f, 0.5f}};
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(point_x(c0, i), expected[i][0], 1e-6f) << i;
    EXPECT_FLOAT_EQ(point_y(c0, i), expected[i][1]) << i;
  }
  EXPECT_NE(table_of(c0), nullptr);
  EXPECT_NE(table_of(curve_mapping_curve_at(cumap, 2)), nullptr);
  // Curve 1 has no points, so it gets no table.
  EXPECT_EQ(table_of(curve_mapping_curve_at(cumap, 1)), nullptr);
  // The current rectangle's x range [-1, 2] is pulled back to the clip range [0, 1]. Its y range
  // [0, 0.5] already lies inside and is kept.
  const float* rect = host_ptr(cumap, CurveMap::current_rect);
  EXPECT_EQ(rect[0], 0.0f);
  EXPECT_EQ(rect[1], 1.0f);
  EXPECT_EQ(rect[2], 0.0f);
  EXPECT_EQ(rect[3], 0.5f);
}

TEST_F(CurveMapping, ClipOffsetIsOneRunningValueInPointOrder) {
  // Two selected points, one 0.3 left of the clip rectangle and one 0.2 right of
  // it: the later point decides, min() for below and max() for above.
  const struct {
    const char* what;
    float xy[4];
    float offset;
  } cases[] = {
      {"below then above", {-0.3f, 0.5f, 1.2f, 0.5f}, 0.2f},
      {"above then below", {1.2f, 0.5f, -0.3f, 0.5f}, -0.3f},
      {"y below", {0.5f, -0.25f, 0.6f, 0.5f}, 0.0f},
  };
  const uint16_t flags[] = {kSelected, kSelected};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* cumap = make(kClipping);
    fakehost_curve_set_points(cumap, 0, c.xy, flags, 2);
    curve_mapping_rebuild_all_tables(cumap);
    // Sorted afterwards, so compare as a set of x values.
    const float a = c.xy[0] - c.offset, b = c.xy[2] - c.offset;
    EXPECT_NEAR(point_x(curve0(cumap), 0), fminf(a, b), 1e-6f);
    EXPECT_NEAR(point_x(curve0(cumap), 1), fmaxf(a, b), 1e-6f);
  }
  // The y offset of the third case.
  void* cumap = make(kClipping);
  // The first point is 0.25 below the clip range, so both points rise by 0.25: y values 0 and
  // 0.75.
  const float xy[] = {0.5f, -0.25f, 0.6f, 0.5f};
  fakehost_curve_set_points(cumap, 0, xy, flags, 2);
  curve_mapping_rebuild_all_tables(cumap);
  EXPECT_FLOAT_EQ(point_y(curve0(cumap), 0), 0.0f);
  EXPECT_FLOAT_EQ(point_y(curve0(cumap), 1), 0.75f);
}

// ---------------------------------------------------------------------------------
// Bezier helpers.

TEST_F(CurveMapping, ForwardDifferencesFollowTheCubic) {
  const float q[4] = {0.2f, 1.7f, -0.6f, 0.9f};
  // Interleaved output: the samples go into the odd slots at a stride of two floats, which
  // exercises a byte stride that is not the sample size.
  float out[2 * 32];
  // The test reads back 32 samples at t = i / 31 and checks each against the Bernstein form of the
  // cubic.
  bezier_forward_diff(q[0], q[1], q[2], q[3], out + 1, 31, 2 * sizeof(float));
  for (int i = 0; i < 32; i++) {
    const float t = static_cast<float>(i) / 31.0f, s = 1.0f - t;
    const float expected = s * s * s * q[0] + 3.0f * s * s * t * q[1] + 3.0f * s * t * t * q[2] + t * t * t * q[3];
    EXPECT_NEAR(out[2 * i + 1], expected, 1e-5f) << i;
  }
  // The first sample must equal q[0] exactly, with no accumulated error.
  EXPECT_EQ(out[1], q[0]);
}

TEST_F(CurveMapping, SegmentCorrectionShortensOverlongHandles) {
  const float key1[2] = {0.0f, 0.0f}, key2[2] = {1.0f, 1.0f};
  {
    // Handles reaching 0.75 and 0.75 in x over a segment of length 1: scaled by 2/3.
    float h1[2] = {0.75f, 0.3f}, h2[2] = {0.25f, 0.6f};
    bezier_segment_correct(key1, h1, h2, key2);
    EXPECT_FLOAT_EQ(h1[0], 0.5f);
    EXPECT_FLOAT_EQ(h1[1], 0.2f);
    EXPECT_FLOAT_EQ(h2[0], 0.5f);
    EXPECT_FLOAT_EQ(h2[1], 1.0f - 0.4f * (2.0f / 3.0f));
  }
  {
    // Short enough: unchanged.
    float h1[2] = {0.3f, 0.3f}, h2[2] = {0.7f, 0.6f};
    bezier_segment_correct(key1, h1, h2, key2);
    EXPECT_EQ(h1[0], 0.3f);
    EXPECT_EQ(h2[1], 0.6f);
  }
}

// ---------------------------------------------------------------------------------
// Spare edits: point removal, change with duplicate removal, copy and free.

TEST_F(CurveMapping, RemovePointsKeepsTheEnds) {
  void* cumap = make(0);
  const float xy[] = {0.0f, 0.0f, 0.25f, 0.1f, 0.5f, 0.2f, 0.75f, 0.3f, 1.0f, 0.4f};
  // Flag value 8 is set on every point except the middle one. Points 1 and 3 go, and the flagged
  // end points 0 and 4 stay.
  const uint16_t flags[] = {8, 8, 0, 8, 8};
  fakehost_curve_set_points(cumap, 0, xy, flags, 5);
  void* curve = curve0(cumap);
  curve_mapping_curve_remove_points(curve, 8);
  ASSERT_EQ(host_get(curve, CurveMapCurve::point_count), 3);
  EXPECT_EQ(point_x(curve, 0), 0.0f);
  EXPECT_EQ(point_x(curve, 1), 0.5f);
  EXPECT_EQ(point_x(curve, 2), 1.0f);

  // A single point stays as it is.
  const float one[] = {0.5f, 0.5f};
  // A single point carries flag 8 too, and the test expects it to stay.
  fakehost_curve_set_points(cumap, 1, one, flags, 1);
  void* single = curve_mapping_curve_at(cumap, 1);
  curve_mapping_curve_remove_points(single, 8);
  EXPECT_EQ(host_get(single, CurveMapCurve::point_count), 1);
  EXPECT_EQ(point_x(single, 0), 0.5f);
}

TEST_F(CurveMapping, ChangedMergesTheFirstClosePair) {
  const struct {
    const char* what;
    float xy[8];
    uint16_t flags[4];
    float kept_x[3];
    uint16_t kept_flags[3];
  } cases[] = {
      // At the start the second point of the pair goes and passes its selection on.
      {"pair at the start", {0.0f, 0.0f, 0.005f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f}, {0, kSelected, 0, 0},
       {0.0f, 0.5f, 1.0f}, {kSelected, 0, 0}},
      // Elsewhere the first point of the pair goes.
      {"pair in the middle", {0.0f, 0.0f, 0.5f, 0.5f, 0.505f, 0.5f, 1.0f, 1.0f}, {0, kSelected, 0, 0},
       {0.0f, 0.505f, 1.0f}, {0, kSelected, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* cumap = make(0);
    // The points go on curve 1, which is also made the current curve.
    host_set(cumap, CurveMap::current_curve, 1);
    fakehost_curve_set_points(cumap, 1, c.xy, c.flags, 4);
    curve_mapping_changed(cumap, true);
    void* curve = curve_mapping_curve_at(cumap, 1);
    ASSERT_EQ(host_get(curve, CurveMapCurve::point_count), 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(point_x(curve, i), c.kept_x[i]) << i;
      EXPECT_EQ(point_flags(curve, i), c.kept_flags[i]) << i;
    }
    EXPECT_NE(table_of(curve), nullptr);
    // The stamp records one rebuilt curve: the current one.
    EXPECT_EQ(host_get(cumap, CurveMap::changed_timestamp), 1);
  }
  // Without duplicate removal every point stays.
  void* cumap = make(0);
  fakehost_curve_set_points(cumap, 0, cases[0].xy, cases[0].flags, 4);
  // Same points on curve 0 with merging off: the close pair must survive.
  curve_mapping_changed(cumap, false);
  EXPECT_EQ(host_get(curve0(cumap), CurveMapCurve::point_count), 4);
}

TEST_F(CurveMapping, CopyOwnsItsArraysAndFreeReleasesThem) {
  void* cumap = make(kExtrapolate);
  const float xy[] = {0.0f, 0.2f, 1.0f, 0.8f};
  fakehost_curve_set_points(cumap, 0, xy, nullptr, 2);
  fakehost_curve_set_points(cumap, 3, xy, nullptr, 2);
  curve_mapping_rebuild_all_tables(cumap);

  const uint32_t before = mem_blocks_in_use();
  void* copy = curve_mapping_copy(cumap);
  ASSERT_NE(copy, nullptr);
  // Five blocks: one copy record, plus a point array and a table for each of curves 0 and 3.
  EXPECT_EQ(mem_blocks_in_use(), before + 5);  // record, two point arrays, two tables
  for (const int c : {0, 3}) {
    const void* a = curve_mapping_curve_at(cumap, c);
    const void* b = curve_mapping_curve_at(copy, c);
    // The copy's arrays are its own, so freeing one mapping cannot leave the other pointing at
    // freed memory.
    EXPECT_NE(host_get(b, CurveMapCurve::points), host_get(a, CurveMapCurve::points));
    EXPECT_NE(table_of(b), table_of(a));
    EXPECT_EQ(host_get(b, CurveMapCurve::point_count), 2);
  }
  // Curves with no points stay empty in the copy.
  EXPECT_EQ(host_get(curve_mapping_curve_at(copy, 1), CurveMapCurve::points), nullptr);
  for (const float x : {-1.0f, 0.3f, 2.0f}) {
    // Exact equality is expected because the copied table holds the same samples.
    EXPECT_EQ(curve_mapping_evaluate(copy, 3, x), curve_mapping_evaluate(cumap, 3, x)) << x;
  }
  curve_mapping_free(copy);
  // Freeing the copy returns the block count to the value before copying, so all five blocks are
  // released.
  EXPECT_EQ(mem_blocks_in_use(), before);

  // free_data empties the curves but keeps the record. TearDown still releases the record itself.
  curve_mapping_free_data(cumap);
  EXPECT_EQ(host_get(curve0(cumap), CurveMapCurve::points), nullptr);
  EXPECT_EQ(table_of(curve0(cumap)), nullptr);
  // The test expects curve_mapping_free to accept null.
  curve_mapping_free(nullptr);
}

}  // namespace
