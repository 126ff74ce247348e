// A clone preview's strands, and their flattening into the point and edge
// arrays the exports hand to the add-on.
#pragma once

#include <cstdint>

extern "C" {

// A preview: per strand its key positions (world, 3 floats per key, system
// heap).
struct CloneDrawStrand {
  int32_t key_count;
  float* points;
};
struct CloneDrawResult {
  int32_t strand_count;
  int32_t point_count;
  CloneDrawStrand* strands;  // system heap
};

// Flattens a preview into one point array (3 floats per key) and one edge
// array (2 point indices per segment), both system heap, and releases the
// preview. Arrays are sized from the strands themselves, so a strand without
// keys adds neither points nor edges. False, nothing written, when the preview
// has no strand or no more points than strands.
bool clone_draw_result_flatten(CloneDrawResult* result, float** points, int32_t* float_count, int32_t** edges,
                               int32_t* int_count);
// Releases a preview's arrays and zeroes it.
void clone_draw_result_release(CloneDrawResult* result);

}  // extern "C"
