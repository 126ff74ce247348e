/*
 * Copies a host curve mapping's evaluation table into a float GPU buffer. It skips the copy when
 * the mapping's current curve index and changed timestamp equal the pair the caller saw last. The
 * caller passes that pair in and receives the pair to keep through the two out pointers.
 */
#include "drawing/curve_table.h"

#include "drawing/gpu_records.h"
#include "hostdata/host_layout.h"

namespace {

namespace CM = host::curve_mapping;
namespace CC = host::curve_mapping_curve;
namespace CP = host::curve_mapping_point;

// The table holds table_size + 1 samples. The assert ties this count, plus the three trailing
// floats, to the 260 of the shared buffer layout.
constexpr int kTablePoints = static_cast<int>(CC::table_size) + 1;
static_assert(kTablePoints + 3 == curve_table_floats);

}  // namespace

bool curve_table_upload(const void* cumap, void* buffer, int32_t last_curve, int32_t last_timestamp,
                        int32_t* curve_out, int32_t* timestamp_out) {
  const int32_t c = host_get(cumap, CM::current_curve);
  const int32_t t = host_get(cumap, CM::changed_timestamp);
  *curve_out = c;
  *timestamp_out = t;
  // The outputs are written before this test, so an unchanged mapping still hands the current pair
  // back.
  if (c == last_curve && t == last_timestamp) return false;

  const void* curve = nullptr;
  const void* table = nullptr;
  // An index outside the curve array leaves table null, which takes the failure path below.
  if (c >= 0 && c < CM::curve_count) {
    curve = host_elem(host_ptr(cumap, CM::curves), CC::stride, c);
    table = host_get(curve, CC::table);
  }
  // Reporting the old pair back keeps the mapping looking changed, so the next call tries the
  // upload again.
  if (table == nullptr || gpu_buffer_element_count(buffer) < curve_table_floats) {
    *curve_out = last_curve;
    *timestamp_out = last_timestamp;
    return false;
  }

  const float* rect = host_ptr(cumap, CM::current_rect);  // x min, x max, y min, y max
  const float y_min = rect[2], y_max = rect[3];
  float* out = static_cast<float*>(gpu_buffer_data(buffer));
  for (int i = 0; i < kTablePoints; ++i) {
    float y = host_get(host_elem(table, CP::stride, i), CP::y);
    // Each sample is clamped to the current rectangle's y range. For example, with y_min 0 and
    // y_max 1, a sample of 1.2 is stored as 1.
    if (y < y_min) y = y_min;
    if (y > y_max) y = y_max;
    out[i] = y;
  }
  // The three trailing values go to indices 257, 258 and 259, just after the 257 samples.
  out[kTablePoints] = host_get(curve, CC::table_min_x);
  out[kTablePoints + 1] = host_get(curve, CC::table_max_x);
  out[kTablePoints + 2] = host_get(curve, CC::table_scale);
  return true;
}
