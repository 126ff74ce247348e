// Curve mappings with control points and tables.
#include "tests/fakehost/curve_fixtures.h"

#include <cstring>

#include "hostdata/curve_mapping.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"

namespace {

namespace CurveMap = host::curve_mapping;
namespace CurveMapCurve = host::curve_mapping_curve;
namespace CurveMapPoint = host::curve_mapping_point;

// Frees the block that one pointer field of a curve holds and then clears the field. This lets a
// setter replace an array that the kernels may have swapped, and lets release run more than once
// on the same curve without freeing twice.
template <class F>
void release(void* curve, F field) {
  void* block = host_get(curve, field);
  if (block != nullptr) mem_free(block);
  host_set(curve, field, nullptr);
}

}  // namespace

// The mapping record comes from fakehost_array, so it belongs to the fake host; only the per-curve
// arrays set below need fakehost_curve_mapping_release. Every curve starts with no points and NULL
// arrays, so the first setter call frees nothing.
void* fakehost_curve_mapping(FakeHost* host, int32_t flags, const float clip_rect[4], const float current_rect[4]) {
  void* cumap = fakehost_array(host, CurveMap::size, "CurveMapping");
  host_set(cumap, CurveMap::flags, flags);
  host_set(cumap, CurveMap::current_curve, 0);
  host_set(cumap, CurveMap::changed_timestamp, 0);
  std::memcpy(host_ptr(cumap, CurveMap::clip_rect), clip_rect, 4 * sizeof(float));
  std::memcpy(host_ptr(cumap, CurveMap::current_rect), current_rect, 4 * sizeof(float));
  for (int c = 0; c < CurveMap::curve_count; c++) {
    void* curve = curve_mapping_curve_at(cumap, c);
    host_set(curve, CurveMapCurve::point_count, 0);
    host_set(curve, CurveMapCurve::points, nullptr);
    host_set(curve, CurveMapCurve::table, nullptr);
    host_set(curve, CurveMapCurve::extra_table, nullptr);
  }
  return cumap;
}

void fakehost_curve_set_points(void* cumap, int c, const float* xy, const uint16_t* flags, int count) {
  void* curve = curve_mapping_curve_at(cumap, c);
  release(curve, CurveMapCurve::points);
  // A count of 0 or less still allocates one zeroed point, so the pointer is non-NULL while
  // point_count says 0. Because the array is calloc'd, every point field not set below reads 0.
  void* points = mem_calloc_array(count > 0 ? count : 1, CurveMapPoint::stride, "curve points");
  for (int i = 0; i < count; i++) {
    void* p = host_elem(points, CurveMapPoint::stride, i);
    host_set(p, CurveMapPoint::x, xy[2 * i]);
    host_set(p, CurveMapPoint::y, xy[2 * i + 1]);
    host_set(p, CurveMapPoint::flags, flags != nullptr ? flags[i] : 0);
  }
  host_set(curve, CurveMapCurve::points, points);
  host_set(curve, CurveMapCurve::point_count, static_cast<host::i16>(count));
}

void fakehost_curve_set_linear_table(void* cumap, int c, float min_x, float max_x, float y0, float y1,
                                     const float start_slope[2], const float end_slope[2]) {
  void* curve = curve_mapping_curve_at(cumap, c);
  release(curve, CurveMapCurve::table);
  const int n = CurveMapCurve::table_size;
  // There are n + 1 entries, so both ends are included: j = 0 gives (min_x, y0) and j = n gives
  // (max_x, y1). For example, with n = 4 over [0, 2] the x values run 0, 0.5, 1, 1.5, 2.
  void* table = mem_calloc_array(n + 1, CurveMapPoint::stride, "dist table");
  for (int j = 0; j <= n; j++) {
    const float f = static_cast<float>(j) / static_cast<float>(n);
    void* p = host_elem(table, CurveMapPoint::stride, j);
    host_set(p, CurveMapPoint::x, min_x + (max_x - min_x) * f);
    host_set(p, CurveMapPoint::y, y0 + (y1 - y0) * f);
  }
  host_set(curve, CurveMapCurve::table, table);
  host_set(curve, CurveMapCurve::table_min_x, min_x);
  host_set(curve, CurveMapCurve::table_max_x, max_x);
  // The scale turns an x into a table index: with n = 4 over [0, 2] it is 2, and x = 1.5 maps to
  // entry 3. If min_x equals max_x, this divides by zero and gives an infinite or NaN scale.
  host_set(curve, CurveMapCurve::table_scale, static_cast<float>(n) / (max_x - min_x));
  std::memcpy(host_ptr(curve, CurveMapCurve::start_slope), start_slope, 2 * sizeof(float));
  std::memcpy(host_ptr(curve, CurveMapCurve::end_slope), end_slope, 2 * sizeof(float));
}

// Frees only the arrays that each curve owns. The mapping record stays with the fake host. Each
// field is cleared, so a second call frees nothing.
void fakehost_curve_mapping_release(void* cumap) {
  for (int c = 0; c < CurveMap::curve_count; c++) {
    void* curve = curve_mapping_curve_at(cumap, c);
    release(curve, CurveMapCurve::points);
    release(curve, CurveMapCurve::table);
    release(curve, CurveMapCurve::extra_table);
  }
}
