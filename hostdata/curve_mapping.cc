/*
 * Turns the control points of a host curve_mapping record into an evaluation table per curve, and
 * reads values back from that table. A build turns the sorted points into Bezier keys and derives
 * their handles. It samples each segment by forward differencing into an interleaved x,y buffer,
 * then resamples that buffer at even x steps into the table and stores the end slopes used for
 * extrapolation. prepare_curve must run before a build on an edited curve, since the resampling
 * needs the points sorted by x. Evaluation reads only the table, its scale and the slopes.
 */
#include "hostdata/curve_mapping.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostdata/host_layout.h"
#include "math/vector.h"
#include "support/mem.h"

namespace {

namespace CurveMap = host::curve_mapping;
namespace CurveMapCurve = host::curve_mapping_curve;
namespace CurveMapPoint = host::curve_mapping_point;

constexpr int kTableSize = CurveMapCurve::table_size;  // last table index
constexpr int kSegmentSamples = 32;         // samples per Bezier segment

// Handle types of the build's working points, as the host numbers them.
enum : uint8_t { HANDLE_AUTO = 1, HANDLE_VECTOR = 2, HANDLE_AUTO_CLAMPED = 4 };

// Working point of the table build: a Bezier key with its two handles.
struct CurveBezierPoint {
  // Positions as (x, y, z); the build writes only x and y of each.
  float left[3];
  float key[3];
  float right[3];
  // left_type and right_type take the HANDLE_ values; the build sets both from the same point
  // flags.
  uint8_t left_type;
  uint8_t right_type;
  uint8_t unused[34];
};
static_assert(sizeof(CurveBezierPoint) == 72, "the working array has the host's element size");

// Auto-clamped handles get the automatic direction first and are then limited in y, so both count
// as automatic here.
bool is_auto(uint8_t type) { return type == HANDLE_AUTO || type == HANDLE_AUTO_CLAMPED; }

// When a point carries both handle flags the vector handle wins; with neither flag the handle is
// automatic.
uint8_t handle_type_of(uint16_t point_flags) {
  if (point_flags & CurveMapPoint::flag_vector_handle) return HANDLE_VECTOR;
  if (point_flags & CurveMapPoint::flag_auto_clamped_handle) return HANDLE_AUTO_CLAMPED;
  return HANDLE_AUTO;
}

void* point_at(void* points, int i) { return host_elem(points, CurveMapPoint::stride, i); }
const void* point_at(const void* points, int i) { return host_elem(points, CurveMapPoint::stride, i); }

// Points a curve has for building: 0 without an array or with a count below 1.
int usable_point_count(const void* curve) {
  if (host_get(curve, CurveMapCurve::points) == nullptr) return 0;
  const int n = host_get(curve, CurveMapCurve::point_count);
  return n < 1 ? 0 : n;
}

// The allocator reports freeing null as an error; an absent array is normal here.
void free_array(void* block) {
  if (block != nullptr) mem_free(block);
}

float vec2_len(float x, float y) { return sqrtf(x * x + y * y); }

// Value beyond the start (toward_start) or end of a curve, held or, with the
// extrapolation flag, extended along the end's slope. A vertical slope stands for
// a steep step.
float extend_value(int32_t flags, const float slope[2], float end_x, float end_y, float x, bool toward_start) {
  if (!(flags & CurveMap::flag_extrapolate)) return end_y;
  // Example: end (1, 1), slope (1, 2) and x = 3 give 1 + 2 * 2 / 1 = 5; the slope's sign cancels
  // in the ratio, so a slope may point either way along its line.
  if (slope[0] != 0.0f) return end_y + (x - end_x) * slope[1] / slope[0];
  return toward_start ? end_y + slope[1] * 10000.0f : end_y - slope[1] * 10000.0f;
}

// Automatic, auto-clamped and vector handles of point i from its neighbours.
void calc_handles(CurveBezierPoint* bezt, int n, int i) {
  // Precondition: n is at least 2, so at least one of prev and next exists to fill p1 or p3.
  CurveBezierPoint& b = bezt[i];
  const CurveBezierPoint* prev = i > 0 ? &bezt[i - 1] : nullptr;
  const CurveBezierPoint* next = i + 1 < n ? &bezt[i + 1] : nullptr;
  const float* p2 = b.key;
  float p1[2], p3[2];
  if (prev != nullptr) {
    p1[0] = prev->key[0];
    p1[1] = prev->key[1];
  }
  if (next != nullptr) {
    p3[0] = next->key[0];
    p3[1] = next->key[1];
  }
  // A missing neighbour is mirrored through the key: key (1, 1) with next (2, 3) gives p1 = (0,
  // -1), so an end point's handles follow the line to its one neighbour.
  if (prev == nullptr) {
    p1[0] = 2.0f * p2[0] - p3[0];
    p1[1] = 2.0f * p2[1] - p3[1];
  }
  if (next == nullptr) {
    p3[0] = 2.0f * p2[0] - p1[0];
    p3[1] = 2.0f * p2[1] - p1[1];
  }
  const float a[2] = {p2[0] - p1[0], p2[1] - p1[1]};
  const float d[2] = {p3[0] - p2[0], p3[1] - p2[1]};
  float la = vec2_len(a[0], a[1]);
  float lb = vec2_len(d[0], d[1]);
  // Coincident keys give a zero length; 1 keeps the divisions below finite.
  if (la == 0.0f) la = 1.0f;
  if (lb == 0.0f) lb = 1.0f;

  if (is_auto(b.left_type) || is_auto(b.right_type)) {
    // t is the sum of the unit vectors along a and d, so it bisects the turn at the key; both
    // handles lie on the line through the key along t, on opposite sides, each scaled by the
    // length of its own side.
    const float t[2] = {d[0] / lb + a[0] / la, d[1] / lb + a[1] / la};
    const float len = vec2_len(t[0], t[1]) * 2.5614f;
    if (len != 0.0f) {
      const bool both_neighbours = prev != nullptr && next != nullptr;
      const float d1 = both_neighbours ? prev->key[1] - p2[1] : 0.0f;
      const float d2 = both_neighbours ? next->key[1] - p2[1] : 0.0f;
      // d1 and d2 of the same sign (or zero) mean the key is a local maximum or minimum in y, or
      // level with a neighbour; without both neighbours this is true but goes unused.
      const bool extremum = (d1 <= 0.0f && d2 <= 0.0f) || (d1 >= 0.0f && d2 >= 0.0f);
      if (is_auto(b.left_type)) {
        const float f = la / len;
        b.left[0] = p2[0] - t[0] * f;
        b.left[1] = p2[1] - t[1] * f;
        if (b.left_type == HANDLE_AUTO_CLAMPED && both_neighbours) {
          // Keep the handle from overshooting the previous point in y.
          if (extremum) {
            b.left[1] = p2[1];
          } else if (d1 <= 0.0f) {
            if (b.left[1] < prev->key[1]) b.left[1] = prev->key[1];
          } else if (b.left[1] > prev->key[1]) {
            b.left[1] = prev->key[1];
          }
        }
      }
      if (is_auto(b.right_type)) {
        const float f = lb / len;
        b.right[0] = p2[0] + t[0] * f;
        b.right[1] = p2[1] + t[1] * f;
        // Mirror of the left clamp: the right handle may not pass the next point's y.
        if (b.right_type == HANDLE_AUTO_CLAMPED && both_neighbours) {
          if (extremum) {
            b.right[1] = p2[1];
          } else if (d1 <= 0.0f) {
            if (b.right[1] > next->key[1]) b.right[1] = next->key[1];
          } else if (b.right[1] < next->key[1]) {
            b.right[1] = next->key[1];
          }
        }
      }
    }
  }
  // Vector handles override any automatic result and point a third of the way straight toward the
  // neighbour, or toward its mirror at an end.
  const float third = 0.33333334f;
  if (b.left_type == HANDLE_VECTOR) {
    b.left[0] = p2[0] - a[0] * third;
    b.left[1] = p2[1] - a[1] * third;
  }
  if (b.right_type == HANDLE_VECTOR) {
    b.right[0] = p2[0] + d[0] * third;
    b.right[1] = p2[1] + d[1] * third;
  }
}

// Aims the automatic handles of the outer points at their neighbour's inner
// handle, so the curve leaves its ends smoothly.
void align_end_handles(CurveBezierPoint* bezt, int n) {
  // Reads bezt[1] and bezt[n - 2], which differ from the end points only when n > 2, as the build
  // ensures.
  CurveBezierPoint& first = bezt[0];
  if (first.right_type == HANDLE_AUTO) {
    float h[3];
    // hlen keeps the current handle length, so only the direction changes; fmaxf keeps the target
    // from lying left of the first key in x, so the right handle never points backwards.
    vec3_sub(h, first.right, first.key);
    const float hlen = vec3_length(h);
    const float* other = bezt[1].left;
    const float v[3] = {fmaxf(first.key[0], other[0]) - first.key[0], other[1] - first.key[1],
                        other[2] - first.key[2]};
    const float vlen = vec3_length(v);
    if (vlen > FLT_EPSILON) {
      const float s = hlen / vlen;
      // Both handles move onto the new line, on opposite sides, each hlen from the key.
      vec3_madd(first.right, first.key, v, s);
      vec3_madd(first.left, first.key, v, -s);
    }
  }
  CurveBezierPoint& last = bezt[n - 1];
  if (last.right_type == HANDLE_AUTO) {
    float h[3];
    vec3_sub(h, last.left, last.key);
    const float hlen = vec3_length(h);
    const float* other = bezt[n - 2].right;
    // fminf mirrors the start: the target never lies right of the last key in x.
    const float v[3] = {fminf(last.key[0], other[0]) - last.key[0], other[1] - last.key[1],
                        other[2] - last.key[2]};
    const float vlen = vec3_length(v);
    if (vlen > FLT_EPSILON) {
      const float s = hlen / vlen;
      vec3_madd(last.left, last.key, v, s);
      vec3_madd(last.right, last.key, v, -s);
    }
  }
}

// Table points use the control point record layout, so the same stride and fields serve both
// arrays.
void set_table_point(void* table, int j, float x, float y) {
  void* p = point_at(table, j);
  host_set(p, CurveMapPoint::x, x);
  host_set(p, CurveMapPoint::y, y);
}

// A single point has no neighbour to shape a segment with: the table is flat at
// its y over the usual range and both slopes are horizontal, so the curve is
// constant even when extrapolating.
void build_flat_table(void* curve, float y) {
  const float min_x = host_get(curve, CurveMapCurve::table_min_x);
  // w is the range divided by 256, the x step between table points; table_scale stores its inverse
  // for evaluation.
  const float w = (host_get(curve, CurveMapCurve::table_max_x) - min_x) * 0.00390625f;
  void* table = mem_calloc_array(kTableSize + 1, CurveMapPoint::stride, "dist table");
  // On allocation failure the old table and slopes stay as they were.
  if (table == nullptr) return;
  for (int j = 0; j <= kTableSize; j++) set_table_point(table, j, min_x + static_cast<float>(j) * w, y);
  // slope[0] is nonzero and slope[1] zero, so extend_value returns the end y at any x.
  const float slope[2] = {-1.0f, 0.0f};
  std::memcpy(host_ptr(curve, CurveMapCurve::start_slope), slope, sizeof(slope));
  std::memcpy(host_ptr(curve, CurveMapCurve::end_slope), slope, sizeof(slope));
  host_set(curve, CurveMapCurve::table_scale, 1.0f / w);
  // The old table is freed only after the new one is filled.
  free_array(host_get(curve, CurveMapCurve::table));
  host_set(curve, CurveMapCurve::table, table);
}

// Equal x compares as 0, and qsort keeps no particular order among equal keys, so coincident
// points may swap.
int compare_points_by_x(const void* a, const void* b) {
  const float xa = host_get(a, CurveMapPoint::x), xb = host_get(b, CurveMapPoint::x);
  if (xa > xb) return 1;
  if (xa < xb) return -1;
  return 0;
}

// Rebuild steps before the table build: bump the timestamp, make the curve
// current, move selected points back inside the clip rectangle, sort by x.
void prepare_curve(void* cumap, int c) {
  host_set(cumap, CurveMap::changed_timestamp, host_get(cumap, CurveMap::changed_timestamp) + 1);
  host_set(cumap, CurveMap::current_curve, c);
  void* curve = curve_mapping_curve_at(cumap, c);
  const int n = usable_point_count(curve);
  void* points = host_get(curve, CurveMapCurve::points);
  if (host_get(cumap, CurveMap::flags) & CurveMap::flag_clipping) {
    const float* clip = host_ptr(cumap, CurveMap::clip_rect);
    // gx and gy collect the largest overshoot of any selected point: clip x [0, 1] with selected x
    // 1.2 and 1.1 gives gx = 0.2, and every selected point then moves left by 0.2, keeping the
    // selection's shape.
    float gx = 0.0f, gy = 0.0f;
    for (int i = 0; i < n; i++) {
      const void* p = point_at(points, i);
      if (!(host_get(p, CurveMapPoint::flags) & CurveMapPoint::flag_selected)) continue;
      const float x = host_get(p, CurveMapPoint::x), y = host_get(p, CurveMapPoint::y);
      if (x < clip[0]) {
        gx = fminf(gx, x - clip[0]);
      } else if (x > clip[1]) {
        gx = fmaxf(gx, x - clip[1]);
      }
      if (y < clip[2]) {
        gy = fminf(gy, y - clip[2]);
      } else if (y > clip[3]) {
        gy = fmaxf(gy, y - clip[3]);
      }
    }
    for (int i = 0; i < n; i++) {
      void* p = point_at(points, i);
      if (!(host_get(p, CurveMapPoint::flags) & CurveMapPoint::flag_selected)) continue;
      host_set(p, CurveMapPoint::x, host_get(p, CurveMapPoint::x) - gx);
      host_set(p, CurveMapPoint::y, host_get(p, CurveMapPoint::y) - gy);
    }
    // A view wider or taller than the clip rectangle snaps to it on that axis; a narrower one
    // stays where it is.
    float* current = host_ptr(cumap, CurveMap::current_rect);
    if (current[1] - current[0] > clip[1] - clip[0]) {
      current[0] = clip[0];
      current[1] = clip[1];
    }
    if (current[3] - current[2] > clip[3] - clip[2]) {
      current[2] = clip[2];
      current[3] = clip[3];
    }
  }
  // The table build walks the points in x order, so sorting must come after the clip shift.
  if (n > 1) std::qsort(points, static_cast<size_t>(n), CurveMapPoint::stride, compare_points_by_x);
}

}  // namespace

float curve_mapping_curve_evaluate(const int32_t* flags, const void* curve, float x) {
  const void* table = host_get(curve, CurveMapCurve::table);
  // f is x in table steps: table_min_x 0 and table_scale 256 put x = 0.501 at f = 128.256, between
  // table points 128 and 129 with t = 0.256.
  const float f = (x - host_get(curve, CurveMapCurve::table_min_x)) * host_get(curve, CurveMapCurve::table_scale);
  if (f >= 0.0f && f <= static_cast<float>(kTableSize)) {
    const int i = static_cast<int>(f);
    // An f of exactly kTableSize has no point after it, so the last point's y is returned
    // directly.
    if (i > kTableSize - 1) return host_get(point_at(table, kTableSize), CurveMapPoint::y);
    const float t = f - static_cast<float>(i);
    return (1.0f - t) * host_get(point_at(table, i), CurveMapPoint::y) +
           t * host_get(point_at(table, i + 1), CurveMapPoint::y);
  }
  // Outside the table range, x lies before the first table point or past the last one.
  const void* first = point_at(table, 0);
  const float first_x = host_get(first, CurveMapPoint::x);
  if (x <= first_x) {
    return extend_value(*flags, host_ptr(curve, CurveMapCurve::start_slope), first_x, host_get(first, CurveMapPoint::y),
                        x, true);
  }
  const void* last = point_at(table, kTableSize);
  const float last_x = host_get(last, CurveMapPoint::x);
  if (x >= last_x) {
    return extend_value(*flags, host_ptr(curve, CurveMapCurve::end_slope), last_x, host_get(last, CurveMapPoint::y), x,
                        false);
  }
  return 0.0f;
}

float curve_mapping_evaluate(const void* cumap, int curve, float x) {
  // The flag word is passed on so the per-curve evaluation can check the extrapolation flag.
  const int32_t* flags = host_ptr(cumap, CurveMap::flags);
  float value = curve_mapping_curve_evaluate(flags, curve_mapping_curve_at(cumap, curve), x);
  // The clamp uses the y range of current_rect, not of clip_rect.
  if (*flags & CurveMap::flag_clipping) {
    const float* rect = host_ptr(cumap, CurveMap::current_rect);
    if (value < rect[2]) {
      value = rect[2];
    } else if (value > rect[3]) {
      value = rect[3];
    }
  }
  return value;
}

void bezier_forward_diff(float q0, float q1, float q2, float q3, float* out, int steps, int stride_bytes) {
  const float f = static_cast<float>(steps);
  // r1, r2 and r3 are the cubic's coefficients rescaled to a parameter step of 1/steps; d1, d2 and
  // d3 are the first three forward differences at the start, so each pass advances the cubic by
  // one step using additions only.
  const float r1 = 3.0f * (q1 - q0) / f;
  const float r2 = 3.0f * (q0 - 2.0f * q1 + q2) / (f * f);
  const float r3 = (q3 - q0 + 3.0f * (q1 - q2)) / (f * f * f);
  float value = q0;
  float d1 = r1 + r2 + r3;
  float d2 = 2.0f * r2 + 6.0f * r3;
  const float d3 = 6.0f * r3;
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  // Writes steps + 1 values, both ends included; the build passes kSegmentSamples - 1 and so gets
  // kSegmentSamples samples per segment.
  for (int a = 0; a <= steps; a++) {
    std::memcpy(p, &value, sizeof(value));
    p += stride_bytes;
    value += d1;
    d1 += d2;
    d2 += d3;
  }
}

void bezier_segment_correct(const float key1[2], float handle1[2], float handle2[2], const float key2[2]) {
  const float h1 = fabsf(key1[0] - handle1[0]);
  const float h2 = fabsf(key2[0] - handle2[0]);
  const float len = key2[0] - key1[0];
  const float sum = h1 + h2;
  // Rescales only when the two handles' x extents add up to more than the segment's width.
  // Example: keys at x 0 and 1 with handles at x 0.8 and 0.6 give sum 1.2 and f = 1 / 1.2, moving
  // both handles to x of about 0.667 and scaling their y offsets by the same factor.
  if (sum == 0.0f || !(sum > len)) return;
  const float f = len / sum;
  for (int i = 0; i < 2; i++) {
    handle1[i] = key1[i] - (key1[i] - handle1[i]) * f;
    handle2[i] = key2[i] - (key2[i] - handle2[i]) * f;
  }
}

void curve_mapping_table_build(const void* cumap, void* curve) {
  const int n = usable_point_count(curve);
  if (n == 0) return;
  const void* points = host_get(curve, CurveMapCurve::points);
  const float* clip = host_ptr(cumap, CurveMap::clip_rect);
  const int32_t flags = host_get(cumap, CurveMap::flags);

  // Starting from the clip x range makes the table cover at least the clip width, widened to any
  // point outside it: clip [0, 1] with points from 0.2 to 1.5 gives [0, 1.5].
  float min_x = clip[0], max_x = clip[1];
  for (int i = 0; i < n; i++) {
    const float x = host_get(point_at(points, i), CurveMapPoint::x);
    min_x = fminf(min_x, x);
    max_x = fmaxf(max_x, x);
  }
  host_set(curve, CurveMapCurve::table_min_x, min_x);
  host_set(curve, CurveMapCurve::table_max_x, max_x);
  if (n == 1) {
    build_flat_table(curve, host_get(point_at(points, 0), CurveMapPoint::y));
    return;
  }

  // From here on n is at least 2, as calc_handles needs.
  auto* bezt = static_cast<CurveBezierPoint*>(mem_calloc_array(n, sizeof(CurveBezierPoint), "beztarr"));
  if (bezt == nullptr) return;
  for (int i = 0; i < n; i++) {
    const void* p = point_at(points, i);
    bezt[i].key[0] = host_get(p, CurveMapPoint::x);
    bezt[i].key[1] = host_get(p, CurveMapPoint::y);
    bezt[i].left_type = bezt[i].right_type = handle_type_of(host_get(p, CurveMapPoint::flags));
  }
  // calc_handles reads only the neighbours' keys, never their handles, so the order of this loop
  // does not change the result.
  for (int i = 0; i < n; i++) calc_handles(bezt, n, i);
  if (n > 2) align_end_handles(bezt, n);

  const int sample_count = (n - 1) * kSegmentSamples;
  auto* samples = static_cast<float*>(mem_calloc_array(sample_count, 2 * sizeof(float), "table"));
  if (samples == nullptr) {
    mem_free(bezt);
    return;
  }
  for (int k = 0; k + 1 < n; k++) {
    CurveBezierPoint& a = bezt[k];
    CurveBezierPoint& b = bezt[k + 1];
    // Correction runs per segment after every handle exists, so it may shorten handles set by
    // calc_handles or align_end_handles.
    bezier_segment_correct(a.key, a.right, b.left, b.key);
    // Segment k fills samples 32k to 32k + 31; its last sample and the next segment's first sample
    // are the same key, so x repeats where segments meet.
    float* out = samples + 2 * kSegmentSamples * k;
    bezier_forward_diff(a.key[0], a.right[0], b.left[0], b.key[0], out, kSegmentSamples - 1, 2 * sizeof(float));
    bezier_forward_diff(a.key[1], a.right[1], b.left[1], b.key[1], out + 1, kSegmentSamples - 1,
                        2 * sizeof(float));
  }

  // The end slopes come from the first key's left handle and the last key's right handle, which
  // segment correction never moves.
  float start_slope[2] = {bezt[0].left[0] - bezt[0].key[0], bezt[0].left[1] - bezt[0].key[1]};
  float end_slope[2] = {bezt[n - 1].key[0] - bezt[n - 1].right[0], bezt[n - 1].key[1] - bezt[n - 1].right[1]};
  vec2_normalize(start_slope);
  vec2_normalize(end_slope);
  std::memcpy(host_ptr(curve, CurveMapCurve::start_slope), start_slope, sizeof(start_slope));
  std::memcpy(host_ptr(curve, CurveMapCurve::end_slope), end_slope, sizeof(end_slope));
  mem_free(bezt);

  // Same step as in build_flat_table: the table range divided by 256.
  const float w = (max_x - min_x) * 0.00390625f;
  host_set(curve, CurveMapCurve::table_scale, 1.0f / w);

  void* table = mem_calloc_array(kTableSize + 1, CurveMapPoint::stride, "dist table");
  if (table == nullptr) {
    mem_free(samples);
    return;
  }
  const float(*s)[2] = reinterpret_cast<const float(*)[2]>(samples);
  const int last = sample_count - 1;
  int found = 0;
  for (int j = 0; j <= kTableSize; j++) {
    const float x = min_x + static_cast<float>(j) * w;
    // x only grows, so the search resumes where the previous point stopped.
    while (found < last && !(s[found][0] > x)) found++;
    float y;
    // Interpolates between the last sample at or below x and the first sample above it, with u the
    // weight of the lower one; a repeated x where segments meet gives d near 0 and takes the upper
    // sample.
    if (found > 0 && x < s[found][0]) {
      const float d = s[found][0] - s[found - 1][0];
      if (d <= FLT_EPSILON) {
        y = s[found][1];
      } else {
        const float u = (s[found][0] - x) / d;
        y = (1.0f - u) * s[found][1] + u * s[found - 1][1];
      }
    } else if (fabsf(x - s[found][0]) <= 1e-6f) {
      y = s[found][1];
    } else if (x <= s[0][0]) {
      y = extend_value(flags, start_slope, s[0][0], s[0][1], x, true);
    } else if (x >= s[last][0]) {
      y = extend_value(flags, end_slope, s[last][0], s[last][1], x, false);
    } else {
      y = 0.0f;
    }
    set_table_point(table, j, x, y);
  }
  mem_free(samples);
  // As with the flat table, the old table is freed only once the new one is complete.
  free_array(host_get(curve, CurveMapCurve::table));
  host_set(curve, CurveMapCurve::table, table);
}

void curve_mapping_rebuild_all_tables(void* cumap) {
  // prepare_curve overwrites current_curve for each curve it handles, so the index is saved here
  // and restored after the loop.
  const int32_t current = host_get(cumap, CurveMap::current_curve);
  for (int c = 0; c < CurveMap::curve_count; c++) {
    void* curve = curve_mapping_curve_at(cumap, c);
    if (usable_point_count(curve) == 0) continue;
    prepare_curve(cumap, c);
    curve_mapping_table_build(cumap, curve);
  }
  host_set(cumap, CurveMap::current_curve, current);
}

void curve_mapping_curve_remove_points(void* curve, int mask) {
  const int n = usable_point_count(curve);
  // With fewer than two points the first and last would be the same point, so nothing is removed.
  if (n < 2) return;
  const void* points = host_get(curve, CurveMapCurve::points);
  // n slots always suffice, since at most n points are kept.
  void* kept = mem_calloc_array(n, CurveMapPoint::stride, "curve points");
  if (kept == nullptr) return;
  std::memcpy(point_at(kept, 0), point_at(points, 0), CurveMapPoint::stride);
  int count = 1;
  for (int a = 1; a < n - 1; a++) {
    const void* p = point_at(points, a);
    // The first and last points are copied unconditionally outside this loop.
    if (host_get(p, CurveMapPoint::flags) & mask) continue;
    std::memcpy(point_at(kept, count++), p, CurveMapPoint::stride);
  }
  std::memcpy(point_at(kept, count++), point_at(points, n - 1), CurveMapPoint::stride);
  free_array(host_get(curve, CurveMapCurve::points));
  host_set(curve, CurveMapCurve::points, kept);
  host_set(curve, CurveMapCurve::point_count, static_cast<host::i16>(count));
}

void curve_mapping_changed(void* cumap, bool remove_doubles) {
  const int c = host_get(cumap, CurveMap::current_curve);
  void* curve = curve_mapping_curve_at(cumap, c);
  prepare_curve(cumap, c);
  const int n = usable_point_count(curve);
  if (remove_doubles && n > 2) {
    const float* clip = host_ptr(cumap, CurveMap::clip_rect);
    // With a clip x range of [0, 1] the threshold is 0.01, compared with the straight distance
    // between neighbouring points.
    const float threshold = 0.01f * (clip[1] - clip[0]);
    void* points = host_get(curve, CurveMapCurve::points);
    for (int a = 0; a < n - 1; a++) {
      void* p = point_at(points, a);
      void* q = point_at(points, a + 1);
      const float dx = host_get(q, CurveMapPoint::x) - host_get(p, CurveMapPoint::x);
      const float dy = host_get(q, CurveMapPoint::y) - host_get(p, CurveMapPoint::y);
      if (!(vec2_len(dx, dy) < threshold)) continue;
      // The end point of the curve must stay, so at the start the second point goes.
      void* dropped = a == 0 ? q : p;
      void* other = a == 0 ? p : q;
      const uint16_t dropped_flags = host_get(dropped, CurveMapPoint::flags);
      // flag_vector_handle also serves as the removal mark passed to
      // curve_mapping_curve_remove_points below.
      host_set(dropped, CurveMapPoint::flags, static_cast<uint16_t>(dropped_flags | CurveMapPoint::flag_vector_handle));
      // The surviving point inherits the dropped point's selection.
      if (dropped_flags & CurveMapPoint::flag_selected) {
        host_set(other, CurveMapPoint::flags,
                 static_cast<uint16_t>(host_get(other, CurveMapPoint::flags) | CurveMapPoint::flag_selected));
      }
      curve_mapping_curve_remove_points(curve, CurveMapPoint::flag_vector_handle);
      // Only the first close pair is merged; the point array has been replaced under the loop, so
      // the loop stops here.
      break;
    }
  }
  // Built from the points as sorted by prepare_curve; removal keeps their order, so no second sort
  // is needed.
  curve_mapping_table_build(cumap, curve);
}

void curve_mapping_free_data(void* cumap) {
  // free_array skips null, so absent arrays are fine; clearing the pointers lets a later free or
  // copy see them as absent.
  for (int c = 0; c < CurveMap::curve_count; c++) {
    void* curve = curve_mapping_curve_at(cumap, c);
    free_array(host_get(curve, CurveMapCurve::points));
    free_array(host_get(curve, CurveMapCurve::table));
    free_array(host_get(curve, CurveMapCurve::extra_table));
    host_set(curve, CurveMapCurve::points, nullptr);
    host_set(curve, CurveMapCurve::table, nullptr);
    host_set(curve, CurveMapCurve::extra_table, nullptr);
  }
}

void curve_mapping_free(void* cumap) {
  if (cumap == nullptr) return;
  curve_mapping_free_data(cumap);
  mem_free(cumap);
}

void* curve_mapping_copy(const void* cumap) {
  void* copy = mem_malloc(CurveMap::size, "curve mapping copy");
  if (copy == nullptr) return nullptr;
  // The copy takes the curves inline, along with their array pointers.
  std::memcpy(copy, cumap, CurveMap::size);
  bool complete = true;
  // The copy starts out sharing the source's arrays; each is replaced by its own.
  auto duplicate = [&complete](void* curve, auto field) {
    void* source = host_get(curve, field);
    if (source == nullptr) return;
    void* own = mem_duplicate(source);
    if (own == nullptr) complete = false;
    host_set(curve, field, own);
  };
  for (int c = 0; c < CurveMap::curve_count; c++) {
    void* curve = curve_mapping_curve_at(copy, c);
    duplicate(curve, CurveMapCurve::points);
    duplicate(curve, CurveMapCurve::table);
    duplicate(curve, CurveMapCurve::extra_table);
  }
  if (!complete) {
    curve_mapping_free(copy);
    return nullptr;
  }
  return copy;
}
