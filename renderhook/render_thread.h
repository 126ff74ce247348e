// The renderer's own thread object and timing utilities, compiled into the
// module because cancelling a session must run the same code the renderer runs
// (a thread the renderer created is joined, destroyed and freed here).
// Old-ABI unit: see render_std.h.
#pragma once

#include "renderhook/render_std.h"
#include "renderhook/render_utils.h"

namespace render {

// The renderer's thread object, field for field (48 bytes on Linux).
struct RenderThreadObject {
  std::function<void()> run;
  std::thread thread;
  bool joined;
  int node;  // NUMA node, -1 for none
};

// Sets the joined flag and joins; false when the join raised a system error.
bool render_thread_join(RenderThreadObject* t);
// Joins when not joined yet (ignoring a system error), then destroys the
// object's members in place; the caller frees the memory (global operator
// delete, as the renderer allocated it with new). A thread still joinable at
// that point ends the process, as the standard library rules.
void render_thread_destroy(RenderThreadObject* t);
// Spare: a new thread object (ordinary heap) running `run` on its own thread,
// bound to NUMA node `node` first unless it is -1.
RenderThreadObject* render_thread_create(std::function<void()> run, int node);

}  // namespace render
