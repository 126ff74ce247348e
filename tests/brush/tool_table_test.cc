// The tool table the stroke driver dispatches through: one tool per brush type,
// nothing past the last type, and the tools that need the particle system
// skipped without one.
#include "brush/tool_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "brush/stroke_context.h"
#include "hostdata/host_layout.h"
#include "tests/brush/stroke_rig.h"

namespace tool_table_test {

TEST(ToolTable, OneToolPerTypeAndNonePastTheLast) {
  std::set<BrushToolStepFunc> steps;
  for (uint16_t t = 0; t < BRUSH_TYPE_COUNT; t++) {
    const BrushTool* tool = brush_tool_for(t);
    ASSERT_NE(tool, nullptr) << t;
    EXPECT_NE(tool->step, nullptr) << t;
    steps.insert(tool->step);
  }
  EXPECT_EQ(steps.size(), size_t(BRUSH_TYPE_COUNT)) << "a tool entered under two types";
  for (uint16_t t : {BRUSH_TYPE_COUNT, uint16_t(BRUSH_TYPE_COUNT + 1), uint16_t(0x7fff), uint16_t(0xffff)}) {
    EXPECT_EQ(brush_tool_for(t), nullptr) << t;
  }
}

// A two-sample stroke over hair 0's root, 20 px to the right; the keys after it.
std::vector<float> stroke_keys(StrokeRig& r, int16_t brush_type, bool detach_particle_system) {
  r.set_slot(60, 0.5f);
  r.settings.strength_adjust = 5.0f;
  EXPECT_TRUE(r.begin(static_cast<BrushType>(brush_type)));
  if (detach_particle_system) host_set(r.s->edit, host::ParticleEditCache::particle_system, nullptr);
  float px[2];
  r.key_pixel(0, 0, px);
  EXPECT_EQ(r.sample(px[0], px[1]), 1);
  EXPECT_EQ(r.sample(px[0] + 20.0f, px[1]), 1);  // processed, and true, though no tool ran
  if (detach_particle_system) host_set(r.s->edit, host::ParticleEditCache::particle_system, r.s->psys);
  return r.keys();
}

// Types past the last one run no tool: the samples are processed and report
// true, and no hair moves where a comb stroke along the same path moves some.
TEST(ToolTable, TypesPastTheLastRunNoTool) {
  StrokeRig comb;
  const std::vector<float> before = comb.keys();
  EXPECT_NE(stroke_keys(comb, int16_t(BrushType::comb), false), before);
  for (int16_t type : {int16_t(BRUSH_TYPE_COUNT), int16_t(BRUSH_TYPE_COUNT + 5), int16_t(-1)}) {
    SCOPED_TRACE(type);
    StrokeRig r;
    EXPECT_EQ(stroke_keys(r, type, false), before);
  }
}

// Without the edit cache's particle system only comb, smooth and length run;
// every other tool leaves the hairs alone and its samples still report true.
// (With it, add, tip drag, orient, sweep, rotate, swing and attract move these
// hairs along this path.)
TEST(ToolTable, ToolsNeedingTheParticleSystemSkipWithoutIt) {
  for (uint16_t t = 0; t < BRUSH_TYPE_COUNT; t++) {
    SCOPED_TRACE(t);
    StrokeRig r;
    const std::vector<float> before = r.keys();
    const std::vector<float> after = stroke_keys(r, static_cast<int16_t>(t), true);
    const BrushType type = static_cast<BrushType>(t);
    if (type == BrushType::comb || type == BrushType::length) {
      EXPECT_NE(after, before);
    } else if (type != BrushType::smooth) {  // straight hairs: nothing to smooth
      EXPECT_EQ(after, before);
    }
  }
}

}  // namespace tool_table_test
