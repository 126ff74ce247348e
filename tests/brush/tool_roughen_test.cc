// The roughen brush: the seed from float digits, the noise variant (root kept,
// stroke-start shape, kept coordinates, the endpoint formula), the legacy
// variant's shape of displacement, and the snapshot through a stroke.
#include "brush/tool_roughen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brush/velloria.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_random.h"
#include "math/vector.h"
#include "tests/brush/brush_clock_fixture.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/stroke_rig.h"

namespace tool_roughen_test {

void set_params(float head, float middle, float endpoint, int32_t noise_flag, int32_t seed = 7) {
  brush_roughen_params.head_strength = head;
  brush_roughen_params.middle_strength = middle;
  brush_roughen_params.endpoint_strength = endpoint;
  for (int b = 0; b < 6; b++) brush_roughen_params.noise_bits[b] = (noise_flag >> b) & 1;
  brush_roughen_params.rough_seed = seed;
}

struct SnapshotGuard {
  ~SnapshotGuard() { roughen_snapshot_release(); }
};

// One upright-ish hair of five keys (world-space hair: identity matrices) with
// segment lengths stored, under the brush at distance 0.
struct RoughenScene : BrushTestScene {
  RoughenScene() : BrushTestScene(options()) {
    frand_tables_init();
    ctx.strength = 1.0f;
    // Each test meets the legacy reference length unset, whatever ran before.
    brush_roughen_reference_length_clear();
  }
  static BrushTestSceneOptions options() {
    return BrushTestSceneOptions::one_hair(5, 0.1f);
  }
};

TEST(BrushRoughen, SeedFromFloatDigits) {
  struct Case {
    double x;
    int32_t seed;
  } cases[] = {
      {3.4567890123, 34567890},  {-3.4567890123, -34567890}, {13.25, 32500000},
      {0.0, 0},                  {-0.123, -1230000},         {0.877, 8770000},
      {NAN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(seed_from_float_digits(c.x), c.seed) << c.x;
}

// With all strengths 0 and bit 4 every key goes back to the stroke-start shape;
// a kept coordinate stays where it is now.
TEST(BrushRoughen, NoiseVariantRestoresTheSnapshot) {
  for (int32_t keep : {0, 1, 4}) {
    SCOPED_TRACE(keep);
    SnapshotGuard guard;
    RoughenScene s;
    const std::vector<float> start = s.snapshot();
    brush_roughen_snapshot_take(s.edit);
    for (int k = 0; k < 5; k++) {
      s.co(0, k)[0] += 0.3f;
      s.co(0, k)[2] += 0.2f;
    }
    const std::vector<float> moved = s.snapshot();
    set_params(0.0f, 0.0f, 0.0f, 0x18 | keep);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    const std::vector<float> after = s.snapshot();
    for (size_t i = 0; i < after.size(); i++) {
      const bool kept = (keep == 1 && i % 3 == 0) || (keep == 4 && i % 3 == 2);
      EXPECT_EQ(after[i], kept ? moved[i] : start[i]) << i;
    }
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// Head, middle and endpoint noise move every key but the root, which samples the
// noise at the origin.
TEST(BrushRoughen, NoiseVariantKeepsTheRoot) {
  RoughenScene s;
  const std::vector<float> before = s.snapshot();
  set_params(1.0f, 1.0f, 1.0f, 0x08);
  brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(s.co(0, 0)[c], before[c], 1e-7f) << c;
  for (int k = 1; k < 5; k++) {
    EXPECT_GT(vec3_distance(s.co(0, k), &before[3 * k]), 1e-5f) << k;
    for (int c = 0; c < 3; c++) EXPECT_TRUE(std::isfinite(s.co(0, k)[c]));
  }
}

// Endpoint noise alone: key k moves by (2 rho(i+27) - 1) A along x and
// (2 rho(i+28) - 1) A along y, A = k sigma e 0.5 sigma, sigma the root's segment
// length (halved when the hair is longer than 0.5). The seed picks the table.
TEST(BrushRoughen, NoiseVariantEndpointFormula) {
  for (int32_t seed : {7, -3, 1500}) {
    SCOPED_TRACE(seed);
    RoughenScene s;
    const std::vector<float> before = s.snapshot();
    set_params(0.0f, 0.0f, 0.5f, 0x08, seed);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    const float sigma = 0.1f;  // 4 segments of 0.1: 0.4, not halved
    const float rx = 2.0f * frand_lookup(seed, 27) - 1.0f;
    const float ry = 2.0f * frand_lookup(seed, 28) - 1.0f;
    for (int k = 0; k < 5; k++) {
      const float a = static_cast<float>(k) * sigma * 0.5f * 0.5f * sigma;
      EXPECT_NEAR(s.co(0, k)[0], before[3 * k] + rx * a, 1e-6f) << k;
      EXPECT_NEAR(s.co(0, k)[1], before[3 * k + 1] + ry * a, 1e-6f) << k;
      EXPECT_EQ(s.co(0, k)[2], before[3 * k + 2]) << k;
    }
  }
}

// Legacy variant with a middle strength: one random vector, weighted along the
// hair by the key weights (root 0, tip 1). Without it: only the tip moves, in
// the hair's x-y plane. Every axis kept: nothing moves.
TEST(BrushRoughen, LegacyVariantShapes) {
  {
    RoughenScene s;
    const std::vector<float> before = s.snapshot();
    set_params(1.0f, 1.0f, 0.0f, 0);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    float tip[3];
    vec3_sub(tip, s.co(0, 4), &before[12]);
    ASSERT_GT(vec3_length(tip), 0.0f);
    for (int k = 0; k < 4; k++) {
      for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(s.co(0, k)[c] - before[3 * k + c], tip[c] * key_weight(5, k), 1e-6f) << k << "," << c;
      }
    }
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
  {
    RoughenScene s;
    const std::vector<float> before = s.snapshot();
    set_params(1.0f, 0.0f, 0.0f, 0);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    for (int k = 0; k < 4; k++) EXPECT_EQ(vec3_distance(s.co(0, k), &before[3 * k]), 0.0f) << k;
    EXPECT_EQ(s.co(0, 4)[2], before[14]);
    EXPECT_GT(vec3_distance(s.co(0, 4), &before[12]), 0.0f);
  }
  {
    RoughenScene s;
    const std::vector<float> before = s.snapshot();
    set_params(1.0f, 1.0f, 0.0f, 0x07);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    EXPECT_EQ(s.snapshot(), before);
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
}

// With the clock pinned and one thread the legacy draws are exact: each axis
// reseeds srand(time), so all three draw the same legacy seed and table value,
// scaled by fac (1 here), the head or middle strength and the reference length
// (the first hair's length: 4 segments of 0.1).
TEST(BrushRoughen, LegacyDrawsFromThePinnedClock) {
  const int64_t now = 1700000321;
  srand(static_cast<unsigned>(now));
  const uint32_t seed = static_cast<uint32_t>(rand() % 2147483647) + 1u;
  const float sign = (seed & 1u) ? 1.0f : -1.0f;
  struct Case {
    const char* name;
    float head, middle;
  };
  const Case cases[] = {{"head only: the tip, in the hair plane", 0.5f, 0.0f}, {"head and middle", 0.5f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedBrushClock clock(now);
    RoughenScene s;
    host_set(s.psys, Psys::seed, 9);
    const float unit = sign * frand_lookup(9, static_cast<uint32_t>(now) + seed + 0u) * 0.4f;
    const std::vector<float> before = s.snapshot();
    set_params(c.head, c.middle, 0.0f, 0);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    if (c.middle == 0.0f) {
      // The last segment (0.1) truncates to 0: nothing is taken off.
      const float v = unit * c.head;
      EXPECT_FLOAT_EQ(s.co(0, 4)[0], before[12] + v);
      EXPECT_FLOAT_EQ(s.co(0, 4)[1], before[13] + v);
      EXPECT_EQ(s.co(0, 4)[2], before[14]);
      for (size_t i = 0; i < 12; i++) EXPECT_EQ(s.snapshot()[i], before[i]) << i;
    } else {
      const float v = unit * c.head + unit * c.middle;
      for (int k = 0; k < 5; k++) {
        for (int a = 0; a < 3; a++) {
          EXPECT_FLOAT_EQ(s.co(0, k)[a], before[3 * k + a] + v * key_weight(5, k)) << k << "," << a;
        }
      }
    }
  }
}

// Noise variant with bit 5: the table seed is rand() mod 10000 after
// srand(time - digits of (fac - 0.123)), here 8770000 for fac = 1, wrapping in
// 32 bits when the time is small.
TEST(BrushRoughen, NoiseTimeSeedFromThePinnedClock) {
  for (int64_t now : {int64_t{1700000321}, int64_t{5}}) {
    SCOPED_TRACE(now);
    ScopedBrushClock clock(now);
    srand(static_cast<uint32_t>(now) - 8770000u);
    const int32_t q = rand() % 10000;
    RoughenScene s;
    const std::vector<float> before = s.snapshot();
    set_params(0.0f, 0.0f, 0.5f, 0x28);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    const float rx = 2.0f * frand_lookup(q, 27) - 1.0f;
    const float ry = 2.0f * frand_lookup(q, 28) - 1.0f;
    for (int k = 0; k < 5; k++) {
      const float a = static_cast<float>(k) * 0.1f * 0.5f * 0.5f * 0.1f;
      EXPECT_NEAR(s.co(0, k)[0], before[3 * k] + rx * a, 1e-6f) << k;
      EXPECT_NEAR(s.co(0, k)[1], before[3 * k + 1] + ry * a, 1e-6f) << k;
    }
  }
}

// Legacy head-only branch guards: a one-key hair has no last segment (the tip
// stays, the point is marked); a last segment whose length has no int value
// (NaN, 3e9) leaves the tip where it is.
TEST(BrushRoughen, LegacyTipGuards) {
  {
    BrushTestSceneOptions o = RoughenScene::options();
    o.keys = 1;
    BrushTestScene s(o);
    brush_roughen_reference_length_clear();
    s.ctx.strength = 1.0f;
    host_set(s.key(0, 0), EditKey::length, 0.3f);  // a reference length to scale by
    const std::vector<float> before = s.snapshot();
    set_params(1.0f, 0.0f, 0.0f, 0);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    EXPECT_EQ(s.snapshot(), before);
    EXPECT_TRUE(s.point_flag(0) & EditPoint::flag_recalc);
  }
  for (float length : {NAN, 3e9f, INFINITY}) {
    SCOPED_TRACE(length);
    RoughenScene s;
    set_params(1.0f, 0.0f, 0.0f, 0);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);  // sets the reference length from the sound hair
    const std::vector<float> sound = s.snapshot();
    host_set(s.key(0, 3), EditKey::length, length);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    EXPECT_EQ(s.snapshot(), sound);
  }
}

// A hair whose lengths sum to NaN or infinity is not kept as the reference
// length: it gets no offset itself, and the next sound hair still sets it.
TEST(BrushRoughen, BrokenLengthIsNotTheReference) {
  for (float length : {NAN, INFINITY, -1.0f}) {
    SCOPED_TRACE(length);
    ScopedBrushClock clock(1700000321);
    RoughenScene s;
    set_params(1.0f, 1.0f, 0.0f, 0);
    const std::vector<float> before = s.snapshot();
    host_set(s.key(0, 1), EditKey::length, length);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    EXPECT_EQ(s.snapshot(), before);
    host_set(s.key(0, 1), EditKey::length, 0.1f);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    const std::vector<float> after = s.snapshot();
    for (float v : after) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NE(after, before);
  }
}

// With bit 4 a point hidden when the snapshot was taken has no positions in
// it: unhidden later, it starts from where it is now, while its neighbour goes
// back to the stroke-start shape.
TEST(BrushRoughen, SnapshotWithoutThePointUsesTheCurrentShape) {
  SnapshotGuard guard;
  BrushTestSceneOptions o = RoughenScene::options();
  o.hairs = 2;
  o.columns = 2;
  BrushTestScene s(o);
  s.ctx.strength = 1.0f;
  s.set_point_flag(1, EditPoint::flag_hidden);
  const std::vector<float> start = s.snapshot();
  brush_roughen_snapshot_take(s.edit);
  s.set_point_flag(1, 0);
  for (int i = 0; i < 2; i++) {
    for (int k = 0; k < 5; k++) s.co(i, k)[0] += 0.3f;
  }
  const std::vector<float> moved = s.snapshot();
  set_params(0.0f, 0.0f, 0.0f, 0x18);
  for (int i = 0; i < 2; i++) brush_roughen_hair(&s.ctx, nullptr, i, 0.0f);
  const std::vector<float> after = s.snapshot();
  for (size_t i = 0; i < 15; i++) EXPECT_EQ(after[i], start[i]) << i;
  for (size_t i = 15; i < 30; i++) EXPECT_EQ(after[i], moved[i]) << i;
  EXPECT_TRUE(s.point_flag(1) & EditPoint::flag_recalc);
}

// A one-key hair: the noise variant's (n - 1) / (n - 1) would be 0 / 0.
TEST(BrushRoughen, OneKeyHairStaysFinite) {
  BrushTestSceneOptions o = RoughenScene::options();
  o.keys = 1;
  BrushTestScene s(o);
  frand_tables_init();
  brush_roughen_reference_length_clear();
  s.ctx.strength = 1.0f;
  for (int32_t flag : {0x08, 0x00}) {
    set_params(1.0f, 1.0f, 1.0f, flag);
    brush_roughen_hair(&s.ctx, nullptr, 0, 0.0f);
    for (int c = 0; c < 3; c++) EXPECT_TRUE(std::isfinite(s.co(0, 0)[c])) << flag;
  }
}

// Through the stroke: the first sample with bits 3 and 4 takes the snapshot, a
// later sample restores hit hairs to it (all strengths 0), and the stroke's
// release frees it.
TEST(BrushRoughen, StrokeTakesTheSnapshotOnceAndReleaseFreesIt) {
  StrokeRig r;
  const HairSceneOptions o = StrokeRig::defaults();
  r.settings.noise_flag = 0x18;
  ASSERT_TRUE(r.begin(BrushType::roughen));
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  float px[2];
  r.root_pixel(0, px);
  ASSERT_EQ(r.sample_at(px[0], px[1], origin), 1);
  ASSERT_NE(brush_roughen_snapshot, nullptr);
  EXPECT_EQ(brush_roughen_snapshot->point_count, o.hair_count);
  EXPECT_EQ(brush_roughen_snapshot->points[0].key_count, o.key_count);
  const float* snap_tip = brush_roughen_snapshot->points[0].positions[o.key_count - 1];
  const float start_tip[3] = {snap_tip[0], snap_tip[1], snap_tip[2]};
  float* tip = r.co(0, o.key_count - 1);
  tip[0] += 0.05f;
  const RoughenSnapshot* taken = brush_roughen_snapshot;
  ASSERT_EQ(r.sample_at(px[0] + 3.0f, px[1], origin), 1);
  EXPECT_EQ(brush_roughen_snapshot, taken);  // once per stroke
  // Back through the hair matrix and its inverse: equal up to rounding.
  for (int c = 0; c < 3; c++) EXPECT_NEAR(tip[c], start_tip[c], 1e-5f) << c;
  r.end();
  EXPECT_EQ(brush_roughen_snapshot, nullptr);
}

// The snapshot's allocator runs out at its first block (the record), its
// second (the point list) or part-way through the points' positions: the
// first sample roughens nothing (keys as they were, nothing marked) and keeps
// no snapshot; what was taken goes back (LeakSanitizer). With memory again the
// same sample roughens.
TEST(BrushRoughen, SnapshotOutOfMemoryRoughensNothing) {
  for (int allowed : {0, 1, 4, -1}) {
    SCOPED_TRACE(allowed);
    StrokeRig r;
    r.set_roughen(1.0f, 1.0f, 1.0f, 0x18);
    ASSERT_TRUE(r.begin(BrushType::roughen));
    float px[2];
    r.root_pixel(0, px);
    const std::vector<float> before = r.keys();
    {
      ScopedCallocLimit limit(&roughen_snapshot_calloc, allowed < 0 ? 1 << 30 : allowed);
      EXPECT_EQ(r.sample(px[0], px[1]), 1);
    }
    if (allowed >= 0) {
      EXPECT_EQ(brush_roughen_snapshot, nullptr);
      EXPECT_EQ(r.keys(), before);
      EXPECT_FALSE(r.any_marked());
    } else {
      EXPECT_NE(brush_roughen_snapshot, nullptr);
      EXPECT_NE(r.keys(), before);
    }
    r.end();
  }
}

}  // namespace
