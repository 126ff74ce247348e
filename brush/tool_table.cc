/*
 * Builds, at compile time, the table that maps each brush type to its tool: the step entry, the
 * stroke_end hook run when the handle is released, and whether the step needs the particle system.
 * A static_assert stops the build when a type is left without a tool. brush_tool_for gives the
 * entry for a type number, or null past the table.
 */
#include "brush/tool_table.h"

#include "brush/clone_source.h"
#include "brush/tool_add.h"
#include "brush/tool_attract.h"
#include "brush/tool_color.h"
#include "brush/tool_comb.h"
#include "brush/tool_length.h"
#include "brush/tool_lift.h"
#include "brush/tool_orient.h"
#include "brush/tool_rotate.h"
#include "brush/tool_roughen.h"
#include "brush/tool_smooth.h"
#include "brush/tool_sweep.h"
#include "brush/tool_swing.h"
#include "brush/tool_tip_drag.h"
#include "brush/tool_weight.h"

namespace {

struct Tools {
  BrushTool by_type[BRUSH_TYPE_COUNT];
  bool set[BRUSH_TYPE_COUNT];  // build check only: the type got its tool
};

constexpr Tools make_tools() {
  Tools t{};
  // Indexes by the enum's numeric value; setting one type twice keeps the later entry.
  auto set = [&t](BrushType type, BrushToolStepFunc step, BrushToolStrokeEndFunc stroke_end,
                  bool needs_particle_system) {
    t.by_type[static_cast<uint16_t>(type)] = {step, stroke_end, needs_particle_system};
    t.set[static_cast<uint16_t>(type)] = true;
  };
  // Rotate's seed and tip drag's anchor live in the handle's context, and the
  // clone store outlives strokes: only roughen and attract keep state of their
  // own from one sample to the next.
  set(BrushType::comb, brush_comb_step, nullptr, false);
  set(BrushType::smooth, brush_smooth_step, nullptr, false);
  set(BrushType::add, brush_add_step, nullptr, true);
  set(BrushType::length, brush_length_step, nullptr, false);
  set(BrushType::lift, brush_lift_step, nullptr, true);
  set(BrushType::tip_drag, brush_tip_drag_step, nullptr, true);
  set(BrushType::orient, brush_orient_step, nullptr, true);
  set(BrushType::sweep, brush_sweep_step, nullptr, true);
  set(BrushType::rotate, brush_rotate_step, nullptr, true);
  set(BrushType::swing, brush_swing_step, nullptr, true);
  set(BrushType::roughen, brush_roughen_step, roughen_snapshot_release, true);
  set(BrushType::attract, brush_attract_step, attract_target_release, true);
  set(BrushType::weight, brush_weight_step, nullptr, true);
  set(BrushType::clone, brush_clone_step, nullptr, true);
  set(BrushType::color, brush_color_step, nullptr, true);
  return t;
}

// Runs inside the static_assert's constant expression, so any type number below BRUSH_TYPE_COUNT
// with no set line fails the build.
constexpr bool every_type_has_a_tool(const Tools& t) {
  for (bool set : t.set) {
    if (!set) return false;
  }
  return true;
}

constexpr Tools tools = make_tools();
static_assert(every_type_has_a_tool(tools), "a brush type without its tool");

}  // namespace

const BrushTool* brush_tool_for(uint16_t brush_type) {
  // Type numbers at or past BRUSH_TYPE_COUNT get null, so callers check before reading the entry.
  return brush_type < BRUSH_TYPE_COUNT ? &tools.by_type[brush_type] : nullptr;
}
