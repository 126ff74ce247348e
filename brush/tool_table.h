// The tools of the fifteen brush types, indexed by BrushType: every entry has
// the one step signature, so the stroke driver runs any type's step the same way,
// and the one stroke-end signature, so the stroke's release ends every tool's
// per-stroke state without knowing any tool.
#pragma once

#include <cstdint>

#include "brush/tool_step.h"

// Releases a tool's per-stroke state (what its steps keep from one sample to the
// next, module-wide): frees what it holds and clears it, so no stroke finds it.
// The release of every stroke handle calls the stroke_end of every tool, whatever
// tool the stroke used, so it must be harmless when the tool never ran or its
// state is already released. Host thread, between strokes.
typedef void (*BrushToolStrokeEndFunc)(void);

struct BrushTool {
  BrushToolStepFunc step;
  // Null for a tool that keeps nothing between steps.
  BrushToolStrokeEndFunc stroke_end;
  // The tool edits the edit cache's particle system (its hair keys, particles
  // or settings): without one the step runs no tool and reports true.
  bool needs_particle_system;
};

// The tool of `brush_type`, or null for a value past the last type: such a step
// runs no tool (the post-step work still runs).
const BrushTool* brush_tool_for(uint16_t brush_type);
