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
  auto set = [&t](BrushType type, BrushToolStepFunc step, bool needs_particle_system) {
    t.by_type[static_cast<uint16_t>(type)] = {step, needs_particle_system};
    t.set[static_cast<uint16_t>(type)] = true;
  };
  set(BrushType::comb, brush_comb_step, false);
  set(BrushType::smooth, brush_smooth_step, false);
  set(BrushType::add, brush_add_step, true);
  set(BrushType::length, brush_length_step, false);
  set(BrushType::lift, brush_lift_step, true);
  set(BrushType::tip_drag, brush_tip_drag_step, true);
  set(BrushType::orient, brush_orient_step, true);
  set(BrushType::sweep, brush_sweep_step, true);
  set(BrushType::rotate, brush_rotate_step, true);
  set(BrushType::swing, brush_swing_step, true);
  set(BrushType::roughen, brush_roughen_step, true);
  set(BrushType::attract, brush_attract_step, true);
  set(BrushType::weight, brush_weight_step, true);
  set(BrushType::clone, brush_clone_step, true);
  set(BrushType::color, brush_color_step, true);
  return t;
}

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
  return brush_type < BRUSH_TYPE_COUNT ? &tools.by_type[brush_type] : nullptr;
}
