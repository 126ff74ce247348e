// The tools of the fifteen brush types, indexed by BrushType: every entry has
// the one step signature, so the stroke driver runs any type's step the same way.
#pragma once

#include <cstdint>

#include "brush/tool_step.h"

struct BrushTool {
  BrushToolStepFunc step;
  // The tool edits the edit cache's particle system (its hair keys, particles
  // or settings): without one the step runs no tool and reports true.
  bool needs_particle_system;
};

// The tool of `brush_type`, or null for a value past the last type: such a step
// runs no tool (the post-step work still runs).
const BrushTool* brush_tool_for(uint16_t brush_type);
