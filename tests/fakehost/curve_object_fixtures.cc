/*
 * Builds fake-host curve objects: an Object whose data is a Curve, and splines appended to that
 * Curve's singly linked `next` list in call order. fakehost_curve_object must come first, because
 * fakehost_curve_add_spline finds the Curve through Object::data. Each spline fills only one point
 * array, Bezier or plain, from three floats per point, and writes handles or a weight around each
 * position.
 */
#include "tests/fakehost/curve_object_fixtures.h"

#include <cstring>

#include "hostdata/host_layout.h"

void* fakehost_curve_object(FakeHost* host, const float* world16) {
  void* object = fakehost_record(host, "Object");
  void* curve = fakehost_record(host, "Curve");
  host_set(curve, host::Curve::first_spline, nullptr);
  host_set(object, host::Object::data, curve);
  host_set(object, host::Object::first_modifier, nullptr);
  // The matrix defaults to the identity; a non-NULL world16 overwrites all 16 floats.
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (world16 != nullptr) std::memcpy(world, world16, sizeof(world));
  std::memcpy(host_ptr(object, host::Object::world_matrix), world, sizeof(world));
  return object;
}

void* fakehost_curve_add_spline(FakeHost* host, void* curve_object, int type, const float* positions, int count_u,
                                int count_v) {
  namespace Spline = host::HostCurveSpline;
  void* spline = fakehost_record(host, "HostCurveSpline");
  host_set(spline, Spline::next, nullptr);
  host_set(spline, Spline::type, static_cast<int16_t>(type));
  host_set(spline, Spline::point_count_u, count_u);
  host_set(spline, Spline::point_count_v, count_v);
  host_set(spline, Spline::points, nullptr);
  host_set(spline, Spline::bezier_points, nullptr);

  const bool bezier = type == Spline::type_bezier;
  // The product is taken in long long, so large counts do not overflow int. For example, a NURBS
  // spline with count_u 3 and count_v 2 gets 6 points, and count_v 0 gives just count_u.
  long long count = bezier ? count_u : static_cast<long long>(count_u) * (count_v > 0 ? count_v : 1);
  if (count < 0) count = 0;
  if (positions != nullptr) {
    const long long stride = bezier ? host::HostBezierPoint::stride : host::HostCurvePoint::stride;
    // A total of 0 still allocates one record, so a spline with positions always gets a non-NULL
    // array.
    void* array = fakehost_array(host, static_cast<uint64_t>(count > 0 ? count : 1) * static_cast<uint64_t>(stride),
                                 bezier ? "Nurb.bezt" : "Nurb.bp");
    for (long long i = 0; i < count; i++) {
      void* point = host_elem(array, stride, static_cast<std::ptrdiff_t>(i));
      const float* p = positions + 3 * i;
      if (bezier) {
        std::memcpy(host_ptr(point, host::HostBezierPoint::position), p, sizeof(float[3]));
        const float left[3] = {p[0] - 1.0f, p[1] - 2.0f, p[2] - 3.0f};
        const float right[3] = {p[0] + 1.0f, p[1] + 2.0f, p[2] + 3.0f};
        const long long at = host_offset(host::HostBezierPoint::position);
        // The left handle fills the 12 bytes directly before the position and the right handle the
        // 12 bytes after it. A point at (0, 0, 0) gets handles (-1, -2, -3) and (1, 2, 3).
        std::memcpy(static_cast<unsigned char*>(point) + at - sizeof(left), left, sizeof(left));
        std::memcpy(static_cast<unsigned char*>(point) + at + sizeof(right), right, sizeof(right));
      } else {
        std::memcpy(host_ptr(point, host::HostCurvePoint::position), p, sizeof(float[3]));
        const float w = 1.0f;
        // The weight is written as the fourth float, right after x, y and z.
        std::memcpy(host_ptr(point, host::HostCurvePoint::position) + 3, &w, sizeof(w));
      }
    }
    if (bezier) {
      host_set(spline, Spline::bezier_points, array);
    } else {
      host_set(spline, Spline::points, array);
    }
  }

  void* curve = host_get(curve_object, host::Object::data);
  void* last = host_get(curve, host::Curve::first_spline);
  // A new spline goes after the current tail, found by walking `next` from the head. Appending
  // therefore takes longer as the list grows, but splines stay in the order they were added.
  if (last == nullptr) {
    host_set(curve, host::Curve::first_spline, spline);
  } else {
    while (host_get(last, Spline::next) != nullptr) last = host_get(last, Spline::next);
    host_set(last, Spline::next, spline);
  }
  return spline;
}
