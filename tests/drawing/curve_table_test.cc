// Curve-table upload from a host curve mapping.
#include <vector>

#include "tests/drawing/drawing_rig.h"
#include "tests/fakehost/curve_fixtures.h"

namespace curve_table_test {

using drawing_rig::DrawingTest;
namespace CM = host::curve_mapping;

// A mapping with two linear tables whose output is clamped to the current view's y range, last
// changed at timestamp 7.
class CurveTable : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    const float clip[4] = {0, 1, 0, 1};
    // Ranges read as x min, x max, y min, y max: table 0 runs y from 0 to 1, so its ends come out
    // as 0.25 and 0.75.
    const float current[4] = {0, 1, 0.25f, 0.75f};  // tables outside y 0.25 .. 0.75 get clamped
    cumap = fakehost_curve_mapping(host, 0, clip, current);  // clipping off
    const float slope[2] = {1, 1};
    fakehost_curve_set_linear_table(cumap, 0, 0.0f, 1.0f, 0.0f, 1.0f, slope, slope);
    // Table 1 spans x from -1 to 2 at a constant y of 0.5, inside the clamp range, so it comes out
    // unchanged.
    fakehost_curve_set_linear_table(cumap, 1, -1.0f, 2.0f, 0.5f, 0.5f, slope, slope);
    // update_curve_mapping_table returns this timestamp whenever it uploads or finds nothing new.
    host_set(cumap, CM::changed_timestamp, 7);
  }
  void TearDown() override {
    fakehost_curve_mapping_release(cumap);
    DrawingTest::TearDown();
  }
  // Builds the call's in/out record; last_curve and last_timestamp are the pair the caller got
  // back from its previous call.
  CurveTableState state(void* buffer, int32_t last_curve, int32_t last_timestamp) {
    CurveTableState s = {};
    s.curve_mapping = cumap;
    s.table_buffer = buffer;
    s.last_curve = last_curve;
    s.last_timestamp = last_timestamp;
    // -99 marks the output fields, so a test can tell whether the call wrote them.
    s.curve = s.timestamp = -99;
    return s;
  }
  void* cumap = nullptr;
};

TEST_F(CurveTable, UploadsOnChangeOnly) {
  // 260 floats: 257 table samples, indices 0 to 256, and three trailing values; sample 128 is the
  // midpoint, 0.5 after the clamp.
  void* buffer = gpu_buffer(260);
  CurveTableState s = state(buffer, -1, -1);
  EXPECT_EQ(update_curve_mapping_table(&s), 7);
  EXPECT_EQ(s.updated, 1);
  EXPECT_EQ(s.curve, 0);
  EXPECT_EQ(s.timestamp, 7);
  const float* out = elements<float>(buffer);
  EXPECT_EQ(out[0], 0.25f) << "clamped to the current y min although clipping is off";
  EXPECT_EQ(out[128], 0.5f);
  EXPECT_EQ(out[256], 0.75f);
  // The trailer holds the table's x range and then 256.
  EXPECT_EQ(out[257], 0.0f);
  EXPECT_EQ(out[258], 1.0f);
  EXPECT_EQ(out[259], 256.0f);
  EXPECT_TRUE(buffer_slack_intact(buffer));

  // Fed back: nothing written.
  out = nullptr;
  std::vector<float> before(elements<float>(buffer), elements<float>(buffer) + 260);
  // A marker in element 0 that survives only if the call writes nothing.
  elements<float>(buffer)[0] = -1.0f;
  // Feeding back the returned pair names the same curve and timestamp, so updated is 0 and the
  // marker stays, yet the pair still comes back.
  CurveTableState again = state(buffer, s.curve, s.timestamp);
  EXPECT_EQ(update_curve_mapping_table(&again), 7);
  EXPECT_EQ(again.updated, 0);
  EXPECT_EQ(again.curve, 0);
  EXPECT_EQ(again.timestamp, 7);
  EXPECT_EQ(elements<float>(buffer)[0], -1.0f);

  // Another curve, same timestamp: its table.
  host_set(cumap, CM::current_curve, 1);
  // The last pair names curve 0 while the current curve is 1: a different curve uploads even
  // though the timestamp has not changed.
  CurveTableState other = state(buffer, 0, 7);
  update_curve_mapping_table(&other);
  EXPECT_EQ(other.updated, 1);
  EXPECT_EQ(other.curve, 1);
  EXPECT_EQ(elements<float>(buffer)[0], 0.5f);
  // Table 1's x range, -1 to 2, replaces table 0's range in the trailer.
  EXPECT_EQ(elements<float>(buffer)[257], -1.0f);
  EXPECT_EQ(elements<float>(buffer)[258], 2.0f);
}

// A curve without a table, an index outside 0..3 or a short buffer: nothing
// written, and the last pair comes back so the next call tries again.
TEST_F(CurveTable, MissingTableReportsTheLastPair) {
  struct Case {
    const char* name;
    int32_t curve;
    int64_t floats;
  };
  // Curve 2 has no table yet, 4 and -1 lie outside 0..3, and 259 floats is one short of the 260 an
  // upload needs.
  const Case cases[] = {{"no table", 2, 260}, {"index 4", 4, 260}, {"index -1", -1, 260}, {"259 floats", 0, 259}};
  for (const Case& c : cases) {
    host_set(cumap, CM::current_curve, c.curve);
    void* buffer = gpu_buffer(c.floats);
    // The last pair 3, 5 differs from the mapping's 7, so an upload is attempted; on failure the
    // call returns 5 and echoes 3 and 5, so the caller's next call tries again.
    CurveTableState s = state(buffer, 3, 5);
    EXPECT_EQ(update_curve_mapping_table(&s), 5) << c.name;
    EXPECT_EQ(s.updated, 0) << c.name;
    EXPECT_EQ(s.curve, 3) << c.name;
    EXPECT_EQ(s.timestamp, 5) << c.name;
    // The whole buffer, slack included, is still poison: not even a partial write happened.
    EXPECT_TRUE(fakehost_is_poison(elements<float>(buffer), 4 * c.floats + drawing_rig::kSlack)) << c.name;
  }
  // Once the table is there, the same call uploads.
  host_set(cumap, CM::current_curve, 2);
  const float slope[2] = {0, 0};
  // Zero slopes with y 0.3 at both ends give a flat table, so any sample, here 100, reads 0.3.
  fakehost_curve_set_linear_table(cumap, 2, 0.0f, 1.0f, 0.3f, 0.3f, slope, slope);
  void* buffer = gpu_buffer(260);
  CurveTableState s = state(buffer, 3, 5);
  // Same last pair as the failing cases; now the table exists, the upload happens and the
  // mapping's timestamp comes back.
  EXPECT_EQ(update_curve_mapping_table(&s), 7);
  EXPECT_EQ(s.updated, 1);
  EXPECT_EQ(elements<float>(buffer)[100], 0.3f);
}

}  // namespace curve_table_test
