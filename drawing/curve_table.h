// Upload of a curve mapping's evaluation table into a float buffer that the
// add-on's shader samples.
#pragma once

#include <cstdint>

// Floats of the buffer layout: 257 table values, then min x, max x and scale.
inline constexpr int64_t curve_table_floats = 260;

// When the mapping's current curve and changed timestamp differ from `last_curve`
// and `last_timestamp`, writes the current curve's 257 table y values (clamped to
// the current rectangle's y range), its table min x, max x and scale into
// `buffer` and reports the current pair. When they match, or the curve index is
// outside 0..3, the curve has no table or the buffer holds under 260 floats,
// writes nothing; in the failing cases it reports the last pair back, so the
// caller tries again. Returns whether the buffer was written.
bool curve_table_upload(const void* cumap, void* buffer, int32_t last_curve, int32_t last_timestamp,
                        int32_t* curve_out, int32_t* timestamp_out);
