/*
 * Decides whether a hair key lies under the brush, either in a screen circle around the mouse or
 * in a world sphere around the brush point. The circle test projects the key to a window pixel,
 * measures its pixel distance to the mouse and, unless the view shows x-ray, compares the key's
 * projected depth with the depth image at that pixel. brush_screen_test_init copies those inputs
 * once, so brush_screen_test_hit and the inline slot variant can repeat the test for many keys.
 * The sphere test adds a cut along dir3d, the same depth comparison on a nudged point, and a check
 * that the root's emitter normal faces dir3d_object.
 */
#include "brush/hit_test.h"

#include <cmath>

#include "brush/edit_access.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/vertex_normals.h"
#include "hostdata/view_projection.h"
#include "math/geometry.h"
#include "math/vector.h"

namespace {

// A key counts as hidden only when its depth exceeds the image's by more than this; the sphere
// test also moves its probe this far along dir3d.
constexpr float kDepthBias = 1e-5f;

// Window depth of the image at (px, py), or false when the pixel lies outside.
bool depth_at(const BrushStrokeContext* ctx, const int pixel[2], float* depth) {
  // The bounds check comes before the row-major read; with width 100, pixel (3, 2) reads index 3 +
  // 100 * 2 = 203.
  if (pixel[0] < 0 || pixel[1] < 0 || pixel[0] >= ctx->depth_width || pixel[1] >= ctx->depth_height) return false;
  *depth = ctx->depth[pixel[0] + static_cast<int>(ctx->depth_width) * pixel[1]];
  return true;
}

// Normal of the particle's root on the evaluated emitter mesh, false when the
// root does not map.
bool root_normal(const BrushStrokeContext* ctx, const void* particle, float normal[3]) {
  // Without an evaluated mesh there is nothing to map the root onto, so the key is not hit.
  const void* mesh = edit_final_mesh(ctx->edit);
  if (mesh == nullptr) return false;
  const void* psys = host_get(ctx->edit, EditCache::particle_system);
  const int emit_from = psys_emit_from(psys);

  int32_t mapped = -1;
  float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Fills `mapped` with the vertex or face index on the final mesh and `w` with the root's weights
  // on it.
  if (!psys_map_to_final_mesh(mesh, emit_from, host_get(particle, Particle::emitter_index),
                              host_get(particle, Particle::final_index), host_ptr(particle, Particle::face_weights),
                              &mapped, w)) {
    return false;
  }
  const void* verts = host_get(mesh, host::Mesh::verts);
  const float* normals = mesh_vertex_normals_array(mesh);
  // Vertex emission takes the mapped vertex's own normal; no weights are needed.
  if (emit_from == ParticleSettings::emit_from_vertices) {
    mesh_vertex_normal(verts, normals, mapped, normal);
    return true;
  }
  const void* face = host_elem(host_get(mesh, host::Mesh::faces), host::MFace::stride, mapped);
  const uint32_t* v = host_ptr(face, host::MFace::verts);
  // A zero fourth vertex index is taken as a triangle, so three weights are used.
  const bool quad = v[3] != 0;
  // Smooth faces blend their corner normals with the same weights that place the root; flat faces,
  // or meshes without vertex normals, fall through to the face's geometric normal.
  if ((host_get(face, host::MFace::flag) & host::MFace::flag_smooth) && mesh_has_vertex_normals(normals)) {
    float n0[3], n1[3], n2[3];
    mesh_vertex_normal(verts, normals, static_cast<int>(v[0]), n0);
    mesh_vertex_normal(verts, normals, static_cast<int>(v[1]), n1);
    mesh_vertex_normal(verts, normals, static_cast<int>(v[2]), n2);
    if (quad) {
      float n3[3];
      mesh_vertex_normal(verts, normals, static_cast<int>(v[3]), n3);
      vec3_weighted_sum4(normal, n0, n1, n2, n3, w);
    } else {
      vec3_weighted_sum3(normal, n0, n1, n2, w);
    }
    return true;
  }
  const float* p0 = mesh_vertex_position(verts, static_cast<int>(v[0]));
  const float* p1 = mesh_vertex_position(verts, static_cast<int>(v[1]));
  const float* p2 = mesh_vertex_position(verts, static_cast<int>(v[2]));
  if (quad) {
    quad_normal(normal, p0, p1, p2, mesh_vertex_position(verts, static_cast<int>(v[3])));
  } else {
    tri_normal(normal, p0, p1, p2);
  }
  return true;
}

}  // namespace

extern "C" {

// Wire shading reads its own x-ray flag and alpha, any other shading the solid ones; in either
// case x-ray counts only with alpha below 1, so opaque x-ray still reads the depth image.
bool brush_view_is_xray(const void* view3d) {
  const int16_t flag = host_get(view3d, host::Host3DView::shading_flag);
  if (host_get(view3d, host::Host3DView::shading_type) == host::Host3DView::shading_type_wire) {
    return (flag & host::Host3DView::shading_flag_xray_wire) &&
           host_get(view3d, host::Host3DView::xray_alpha_wire) < 1.0f;
  }
  return (flag & host::Host3DView::shading_flag_xray) && host_get(view3d, host::Host3DView::xray_alpha) < 1.0f;
}

void brush_screen_test_init(BrushScreenTest* test, const BrushStrokeContext* ctx, float radius) {
  view3d_projector_init(&test->projector, ctx->region);
  test->depth = ctx->depth;
  test->depth_width = ctx->depth_width;
  test->depth_height = ctx->depth_height;
  test->mouse[0] = ctx->mouse[0];
  test->mouse[1] = ctx->mouse[1];
  test->radius = radius;
  // Read up front rather than after the circle test; no view, no x-ray.
  test->xray = ctx->view3d != nullptr && brush_view_is_xray(ctx->view3d);
}

bool brush_screen_test_hit(const BrushScreenTest* test, const float position[3], float* distance) {
  int pixel[2];
  // A position that does not project into the window is a miss.
  if (!view3d_projector_window_int(&test->projector, position, pixel)) return false;
  const float dx = static_cast<float>(test->mouse[0] - pixel[0]);
  const float dy = static_cast<float>(test->mouse[1] - pixel[1]);
  const float d = sqrtf(dx * dx + dy * dy);
  // The edge counts as inside: mouse (100, 100), pixel (103, 104) gives d = 5, a hit for radius 5.
  if (d > test->radius) return false;
  // The depth image is read only for keys already inside the circle.
  if (!test->xray && !brush_screen_test_depth(test, position, pixel)) return false;
  if (distance != nullptr) *distance = d;
  return true;
}

bool brush_screen_test_depth(const BrushScreenTest* test, const float position[3], const int pixel[2]) {
  if (pixel[0] < 0 || pixel[1] < 0 || pixel[0] >= test->depth_width || pixel[1] >= test->depth_height) {
    return false;
  }
  const float depth = test->depth[pixel[0] + test->depth_width * pixel[1]];
  // Written as a negated greater-than, so a NaN on either side passes as in front.
  return !(view3d_projector_depth(&test->projector, position) - kDepthBias > depth);
}

uint32_t* brush_key_pixels_of(const BrushKeyPixels* keys, int32_t point_index, int32_t key_count) {
  // Slots laid out for a different key count, or not filled yet, are not returned.
  if (keys == nullptr || keys->count[point_index] != key_count || !keys->ready[point_index]) return nullptr;
  return keys->pixels + keys->first[point_index];
}

bool brush_hit_test_2d(const BrushStrokeContext* ctx, const float position[3], float* distance, float radius) {
  BrushScreenTest test;
  brush_screen_test_init(&test, ctx, radius);
  return brush_screen_test_hit(&test, position, distance);
}

bool brush_hit_test_3d(const BrushStrokeContext* ctx, const void* particle, const float position[3],
                       float* distance) {
  // Comb and length run without a particle system, but the root test needs one.
  if (particle == nullptr) return false;
  int pixel[2];
  // Only the window test is applied here; the pixel found is reused for the depth lookup below.
  if (view3d_project_to_region_int(ctx->region, position, pixel, VIEW3D_PROJ_TEST_WINDOW) != VIEW3D_PROJ_OK) {
    return false;
  }
  float v[3];
  vec3_sub(v, position, ctx->pos3d);
  // Keys whose offset from pos3d has a component along dir3d above 0.001 are cut off.
  if (vec3_dot(v, ctx->dir3d) > 0.001f) return false;
  // The distance handed back is in world units, not pixels.
  const float d = vec3_length(v);
  if (d > ctx->rad_3d) return false;
  if (!brush_view_is_xray(ctx->view3d)) {
    float depth;
    if (!depth_at(ctx, pixel, &depth)) return false;
    float probe[3], projected[3];
    vec3_madd(probe, position, ctx->dir3d, kDepthBias);
    view3d_project_with_depth(ctx->region, probe, projected);
    // projected[2] is the probe's window depth, compared with the image under the same bias as the
    // circle test.
    if (projected[2] - kDepthBias > depth) return false;
  }
  float normal[3];
  if (!root_normal(ctx, particle, normal)) return false;
  // The negated form also rejects a zero or NaN dot product.
  if (!(vec3_dot(normal, ctx->dir3d_object) > 0.0f)) return false;
  if (distance != nullptr) *distance = d;
  return true;
}

}  // extern "C"

// Every component of both vectors must be finite; one NaN or infinity rejects the whole sample.
bool brush_point_usable(const float pos3d[3], const float dir3d[3]) {
  for (int a = 0; a < 3; a++) {
    if (!std::isfinite(pos3d[a]) || !std::isfinite(dir3d[a])) return false;
  }
  return true;
}
