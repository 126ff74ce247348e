// Segment lengths of edit keys, which keep-lengths and the draw code read after
// a step: written by the post-step work and by the stroke index for the points
// it tracks.
#pragma once

#include <cstdint>

// For edit point i, when it has EditPoint::flag_recalc and more than one key:
// key k's segment length = distance between the positions of keys k and k + 1.
void edit_point_recompute_lengths(void* edit, int32_t i);

// The same for every edit point.
void edit_keys_recompute_lengths(void* edit);
