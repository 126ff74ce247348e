// Ear-clipping triangulation of a simple 2-D polygon into n - 2 index triangles.
// Non-convex corners live in a small 2-D kd-tree, so the inside test of an ear
// candidate touches only corners near it. Every triangle lists its points in the
// ring's direction (the direction whose winding sum is >= 0: clockwise in y-up).
#pragma once

#include <cstdint>

struct MemArena;

enum : int8_t { CORNER_REFLEX = -1, CORNER_COLLINEAR = 0, CORNER_CONVEX = 1 };

struct FillRingNode {
  FillRingNode* next;
  FillRingNode* prev;
  uint32_t index;
  int8_t sign;
};

struct CornerTreeNode {
  uint32_t below;  // smaller-or-equal split coordinates, or POLYFILL_NONE
  uint32_t above;  // greater-or-equal split coordinates, or POLYFILL_NONE
  uint32_t index;  // point index of the corner
  uint8_t axis;    // 0 x, 1 y
  uint8_t removed; // bit 0: left the set of non-convex corners
  uint32_t parent;
};

constexpr uint32_t POLYFILL_NONE = 0xFFFFFFFFu;

// Winding: 1 keeps the point order as the ring direction, 0 computes it from the
// points, any other value reverses it. Writes n - 2 triangles (none for n < 3);
// scratch comes from `arena`, which the caller clears or destroys.
void polyfill_triangulate_arena(const float (*points)[2], uint32_t n, int32_t winding,
                                uint32_t (*triangles)[3], MemArena* arena);

// The same with its own scratch: on the stack up to 8192 points, otherwise in an
// arena created and destroyed within the call.
void BLI_polyfill_calc(const float (*points)[2], uint32_t n, int32_t winding, uint32_t (*triangles)[3]);
