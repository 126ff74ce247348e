/*
 * Turns each spline of a curve object into the keys of one hair of a particle system, pairing them
 * in list order. curve_to_hair_convert checks the emitter's evaluated mesh, builds a read-only
 * context holding the curve-to-emitter matrix and an array of spline pointers, then runs
 * curve_to_hair_convert_one for each hair as a parallel range. Each task reads its spline's
 * control points in emitter space and roots the hair on the nearest mesh face. It then writes
 * hair-space key positions, shifted so the first point lands on that root, with times spread from
 * 0 to 100.
 */
#include "brush/curve_to_hair.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "brush/edit_access.h"
#include "brush/stroke_context.h"
#include "hostdata/host_layout.h"
#include "hostdata/particle_geometry.h"
#include "math/geometry.h"
#include "math/interp.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "support/task.h"

namespace {

// Position of vertex i in the mesh's vertex array, read in place.
const float* vertex_position(const void* verts, uint32_t i) {
  return host_ptr(host_elem(verts, host::MVert::stride, static_cast<std::ptrdiff_t>(i)), host::MVert::position);
}

// A spline's control points: base, stride and position offset of the records,
// and how many there are (never negative).
struct SplinePoints {
  const unsigned char* base;
  long long stride;
  long long count;
};

// Bezier splines hold point_count_u records; other splines hold u x v points, with a v of zero or
// less counted as one. For example, u 4 and v 3 give 12, while u 4 and v 0 give 4. A spline
// without its point array gets a null base, which the caller treats as no keys.
SplinePoints spline_points(const void* spline) {
  SplinePoints p;
  const int32_t u = host_get(spline, host::HostCurveSpline::point_count_u);
  if (host_get(spline, host::HostCurveSpline::type) == host::HostCurveSpline::type_bezier) {
    const void* bezier = host_get(spline, host::HostCurveSpline::bezier_points);
    p.base = bezier == nullptr
                 ? nullptr
                 : static_cast<const unsigned char*>(bezier) + host_offset(host::HostBezierPoint::position);
    p.stride = host::HostBezierPoint::stride;
    p.count = u;
  } else {
    const void* points = host_get(spline, host::HostCurveSpline::points);
    p.base = points == nullptr
                 ? nullptr
                 : static_cast<const unsigned char*>(points) + host_offset(host::HostCurvePoint::position);
    p.stride = host::HostCurvePoint::stride;
    const int32_t v = host_get(spline, host::HostCurveSpline::point_count_v);
    // 64-bit product: a surface's u x v may not fit in an int.
    p.count = static_cast<long long>(u) * (v > 0 ? v : 1);
  }
  // A negative count would become a negative key count.
  p.count = std::max(p.count, 0LL);
  return p;
}

// Reads control point k from the record at base + stride x k and maps it from curve object space
// into emitter object space; k must be below the point count.
void spline_point_in_emitter(const CurveToHairContext* ctx, const SplinePoints& p, int k, float out[3]) {
  float co[3];
  std::memcpy(co, p.base + p.stride * k, sizeof(co));
  mat4_transform_point(out, ctx->curve_to_emitter, co);
}

// Nearest point of the mesh's tessellated faces to p (each quad as the triangles
// v1 v2 v3 and v1 v3 v4); only a strictly smaller distance replaces, so ties keep
// the earlier face. -1 when no distance compares (a non-finite p).
int32_t nearest_face(const void* mesh, const float p[3], float closest[3]) {
  const void* faces = host_get(mesh, host::Mesh::faces);
  const void* verts = host_get(mesh, host::Mesh::verts);
  const int32_t face_count = host_get(mesh, host::Mesh::face_count);
  int32_t best_face = -1;
  float best = std::numeric_limits<float>::infinity();
  for (int32_t f = 0; f < face_count; f++) {
    const uint32_t* v = host_ptr(host_elem(faces, host::MFace::stride, f), host::MFace::verts);
    float candidate[3];
    tri_closest_point(candidate, p, vertex_position(verts, v[0]), vertex_position(verts, v[1]),
                      vertex_position(verts, v[2]));
    float d = vec3_distance_squared(candidate, p);
    if (d < best) {
      best = d;
      best_face = f;
      vec3_copy(closest, candidate);
    }
    // A fourth vertex index of zero marks a triangle, so only quads test the second triangle.
    if (v[3] != 0) {
      tri_closest_point(candidate, p, vertex_position(verts, v[0]), vertex_position(verts, v[2]),
                        vertex_position(verts, v[3]));
      d = vec3_distance_squared(candidate, p);
      if (d < best) {
        best = d;
        best_face = f;
        vec3_copy(closest, candidate);
      }
    }
  }
  return best_face;
}

// Weights of point c on the face. A quad gets mean value weights over its four corners; a triangle
// gets barycentric weights with the fourth weight set to zero, so all four slots of the particle's
// weights are filled either way.
void face_weights_at(const void* mesh, int32_t face, const float c[3], float w[4]) {
  const void* verts = host_get(mesh, host::Mesh::verts);
  const uint32_t* v = host_ptr(host_elem(host_get(mesh, host::Mesh::faces), host::MFace::stride, face),
                               host::MFace::verts);
  if (v[3] != 0) {
    float corners[4][3];
    for (int k = 0; k < 4; k++) vec3_copy(corners[k], vertex_position(verts, v[k]));
    poly_mean_value_weights(w, corners, 4, c);
  } else {
    tri_weights_3d(w, vertex_position(verts, v[0]), vertex_position(verts, v[1]), vertex_position(verts, v[2]), c);
    w[3] = 0.0f;
  }
}

// Range callback: userdata is the shared context, and index is both the hair number and the spline
// number.
void convert_task(void* userdata, int32_t index, const RangeTaskLocal*) {
  curve_to_hair_convert_one(static_cast<const CurveToHairContext*>(userdata), index);
}

}  // namespace

void curve_to_hair_convert_one(const CurveToHairContext* ctx, int index) {
  void* pa = psys_particle(ctx->psys, index);
  const SplinePoints points = spline_points(ctx->splines[index]);
  // Without a point array the hair is emptied rather than left with keys the spline cannot supply.
  if (points.base == nullptr) {
    host_set(pa, Particle::hair_key_count, 0);
    return;
  }
  const int32_t keys = host_get(pa, Particle::hair_key_count);
  // A negative stored count is no keys, not a negative count written back.
  const int32_t n = static_cast<int32_t>(std::max(0LL, std::min<long long>(keys, points.count)));
  host_set(pa, Particle::hair_key_count, n);
  // A single key has no shape to copy, so after the count is written the root and that key stay as
  // they were.
  if (n <= 1) return;

  float p0[3];
  spline_point_in_emitter(ctx, points, 0, p0);
  float c[3];
  // The new root is the surface point nearest the spline's first point, both in emitter space.
  const int32_t face = nearest_face(ctx->mesh, p0, c);
  // Only a non-finite curve point finds no face; the hair then keeps its root.
  if (face < 0) return;

  // The new root is stored as the face index, a not-found final index and the four face weights,
  // all taken from the face found above.
  host_set(pa, Particle::emitter_index, face);
  host_set(pa, Particle::final_index, static_cast<int32_t>(Particle::final_index_not_found));
  float w[4];
  face_weights_at(ctx->mesh, face, c, w);
  std::memcpy(host_ptr(pa, Particle::face_weights), w, sizeof(w));

  // Object space to this hair's space, rooted exactly at c.
  float m[4][4];
  // Called after the new face and weights are stored in pa; its translation is then overwritten
  // with c before inverting.
  psys_hair_to_object_matrix(ctx->emitter, ctx->mesh, static_cast<int>(ParticleSettings::emit_from_faces), pa, m);
  vec3_copy(m[3], c);
  mat4_invert_in_place(m);

  void* hair_keys = host_get(pa, Particle::hair_keys);
  void* key = host_elem(hair_keys, HairKey::stride, 0);
  // Key 0 is c itself mapped through the inverse, which makes it the origin of the hair's frame;
  // its time is 0.
  mat4_transform_point(host_ptr(key, HairKey::position), m, c);
  host_set(key, HairKey::time, 0.0f);

  float offset[3];
  // Every later point is shifted by c - p0, so the spline's shape is kept and only its start moves
  // onto the surface; for example, p0 (0,0,1) and c (0,0,0) lower each point by 1.
  vec3_sub(offset, c, p0);
  const float last = static_cast<float>(n - 1);
  for (int32_t k = 1; k < n; k++) {
    float q[3];
    spline_point_in_emitter(ctx, points, k, q);
    vec3_add(q, q, offset);
    key = host_elem(hair_keys, HairKey::stride, k);
    mat4_transform_point(host_ptr(key, HairKey::position), m, q);
    // Times are spread evenly from 0 to 100; for n 5 the keys get 0, 25, 50, 75 and 100. n is at
    // least 2 here, so last is never zero.
    host_set(key, HairKey::time, static_cast<float>(k) * 100.0f / last);
  }
}

void curve_to_hair_convert(void* emitter, void* psys, void* curve) {
  const void* modifier = object_find_psys_modifier(emitter, psys);
  void* mesh = modifier != nullptr ? host_get(modifier, host::HostParticleSystemModifier::mesh) : nullptr;
  if (mesh == nullptr || host_get(mesh, host::Mesh::face_count) <= 0 || host_get(mesh, host::Mesh::faces) == nullptr ||
      host_get(mesh, host::Mesh::verts) == nullptr) {
    return;
  }

  CurveToHairContext ctx;
  float emitter_world[4][4], emitter_inverse[4][4], curve_world[4][4];
  std::memcpy(emitter_world, host_ptr(emitter, host::Object::world_matrix), sizeof(emitter_world));
  mat4_invert(emitter_inverse, emitter_world);
  // The inverse is also written into the emitter's stored inverse matrix, before the spline array
  // is allocated.
  std::memcpy(host_ptr(emitter, host::Object::world_matrix_inverse), emitter_inverse, sizeof(emitter_inverse));
  std::memcpy(curve_world, host_ptr(curve, host::Object::world_matrix), sizeof(curve_world));
  // Combined once, so each task maps curve points with a single matrix.
  mat4_multiply(ctx.curve_to_emitter, emitter_inverse, curve_world);
  ctx.emitter = emitter;
  ctx.psys = psys;
  ctx.mesh = mesh;

  const void* curve_data = host_get(curve, host::Object::data);
  int32_t spline_count = 0;
  // The cap keeps the counter within int32 for any list length.
  for (void* s = host_get(curve_data, host::Curve::first_spline); s != nullptr && spline_count < INT32_MAX;
       s = host_get(s, host::HostCurveSpline::next)) {
    spline_count++;
  }
  const int32_t particle_count = host_get(psys, Psys::particle_count);
  const int32_t hairs = std::min(particle_count, spline_count);
  void** splines = nullptr;
  if (hairs > 0) {
    // Private scratch: the ordinary heap, not the host's allocator.
    splines = static_cast<void**>(std::malloc(sizeof(void*) * static_cast<size_t>(hairs)));
    // A failed scratch allocation returns before any hair is touched, with the emitter's inverse
    // already written and no flags set.
    if (splines == nullptr) return;
    void* s = host_get(curve_data, host::Curve::first_spline);
    for (int32_t i = 0; i < hairs; i++, s = host_get(s, host::HostCurveSpline::next)) splines[i] = s;
  }
  ctx.splines = splines;
  ctx.spline_count = hairs;

  // The task scheduler is initialised before the range that runs on it.
  BLI_task_scheduler_init();
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1;
  task_run_range(0, hairs, &ctx, convert_task, &settings);
  // The scratch array is freed only after the range returns, since every task reads it.
  std::free(splines);

  // Both flags are set even when no hair was converted, marking the system edited and requesting a
  // redo update.
  host_set(psys, Psys::flag, host_get(psys, Psys::flag) | Psys::flag_edited);
  host_set(psys, Psys::update_request, host_get(psys, Psys::update_request) | Psys::update_request_redo);
}
