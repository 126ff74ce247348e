// Conversions between world space and a 3-D viewport's region pixels, read from
// the host's view records in place. Nothing here keeps state, so every function
// may run on worker threads while the records stay unchanged.
//
// Records (void*, laid out for the build's host version):
//   region  HostViewRegion (width, height, pointer to its HostRegionView)
//   rv      HostRegionView (matrices, clip planes, camera-view state, flags)
//   v3d     Host3DView (camera object, clip end)
// Pixels are region pixels with the origin at the region's lower left corner.
#pragma once

#include <cmath>
#include <cstdint>

// Test bits of the projection calls.
enum : unsigned {
  VIEW3D_PROJ_TEST_CLIP = 1,     // the view's clip planes, when the view has clipping active
  VIEW3D_PROJ_TEST_WINDOW = 2,   // reject points outside the region (edges included)
  VIEW3D_PROJ_TEST_NEAR = 4,     // reject points in front of the near plane
  VIEW3D_PROJ_TEST_FAR = 8,      // reject points beyond the far plane
  VIEW3D_PROJ_TEST_ZERO_W = 16,  // reject points whose |w| is 0.001 or less
};

// Result of a projection; out is written only on VIEW3D_PROJ_OK.
enum View3DProjStatus : int {
  VIEW3D_PROJ_OK = 0,
  VIEW3D_PROJ_BEHIND_NEAR = 1,
  VIEW3D_PROJ_BEYOND_FAR = 2,
  VIEW3D_PROJ_W_TOO_SMALL = 3,
  VIEW3D_PROJ_CLIPPED = 4,
  VIEW3D_PROJ_OUTSIDE_REGION = 5,
  VIEW3D_PROJ_OVERFLOW = 6,
};

// True when the point lies on the outer side of (or on) any of the first four
// clip planes, or a plane test is NaN. Planes 5 and 6 (near and far) are not
// tested. object_space picks the object-space planes. Ignores whether the view
// has clipping active.
bool view3d_clip_test(const void* rv, const float point[3], bool object_space);

// World point to region pixels through the view-projection matrix. The integer
// form floors; both report a coordinate that does not fit as VIEW3D_PROJ_OVERFLOW.
View3DProjStatus view3d_project_to_region_int(const void* region, const float world[3], int out[2], unsigned flags);
View3DProjStatus view3d_project_to_region_float(const void* region, const float world[3], float out[2],
                                                unsigned flags);
// The same steps through a caller-given matrix in place of the view-projection
// matrix (the clip test still uses the view's world clip planes).
View3DProjStatus view3d_project_to_region_int_with_matrix(const void* region, const float world[3], int out[2],
                                                          unsigned flags, const float matrix[4][4]);
View3DProjStatus view3d_project_to_region_float_with_matrix(const void* region, const float world[3],
                                                            float out[2], unsigned flags,
                                                            const float matrix[4][4]);

// Scale from a pixel delta to a world delta at the point's depth: |w| of the
// point, or 1.0 when the point lies on the view plane (|w| < 1e-6). flip (may be
// null) is set when the point is behind the view.
float view3d_depth_factor(const void* rv, const float world[3], bool* flip);

// World vector of a pixel delta at the given depth factor.
void view3d_region_delta_to_world(const void* region, const float delta[2], float out[3], float depth_factor);

// Unit direction of the view ray through a pixel; zero when degenerate.
void view3d_view_vector(const void* region, const float pixel[2], float out[3]);

// Origin of the view ray through a pixel: the view origin in perspective, else the
// pixel on the view plane (on the near side in camera view).
void view3d_region_ray_origin(const void* region, const float pixel[2], float out[3]);

// World point under a pixel on the plane through depth_point that faces the view.
// v3d gives the camera in an orthographic camera view.
void view3d_region_to_3d_point(const void* v3d, const void* region, const float depth_point[3],
                               const int pixel[2], float out[3]);
void view3d_region_to_3d_point_float(const void* v3d, const void* region, const float depth_point[3],
                                     const float pixel[2], float out[3]);

// World segment along the view ray through a pixel, over clip_range in perspective
// and camera view, else over +-half the 3-D view's clip end around the ray origin.
// start and end may be null. With do_clip on a clipping view, the segment is cut
// by the six clip planes and false means nothing remains; otherwise true.
bool view3d_region_to_segment(const void* region, const void* v3d, const float clip_range[2],
                              const float pixel[2], float start[3], float end[3], bool do_clip);

// Cuts start-end by the six world clip planes when the view has clipping active;
// false when nothing remains. True and unchanged on a view without clipping.
bool view3d_clip_segment(const void* rv, float start[3], float end[3]);

// Region pixels plus window depth (0 at the near plane, 1 at the far plane).
void view3d_project_with_depth(const void* region, const float world[3], float out[3]);
// Core of the above: viewport = {x, y, width, height}.
void view3d_project_viewport(const float world[3], const float view_matrix[4][4], const float window_matrix[4][4],
                             const int viewport[4], float out[3]);

// A region's projection read once for many points in a row (the records must not
// change meanwhile). Its calls do the very float operations of the calls they
// stand for, in the same order, so they give the same bits.
struct View3DProjector {
  const float (*view_projection)[4];
  const float (*view_matrix)[4];
  const float (*window_matrix)[4];
  float width, height;            // region size
  float half_width, half_height;  // width * 0.5, height * 0.5
};
void view3d_projector_init(View3DProjector* projector, const void* region);

// view3d_project_to_region_int(region, world, out, VIEW3D_PROJ_TEST_WINDOW) == VIEW3D_PROJ_OK.
inline bool view3d_projector_window_int(const View3DProjector* p, const float world[3], int out[2]) {
  const float(*m)[4] = p->view_projection;
  const float x = world[0], y = world[1], z = world[2];
  const float v0 = m[0][0] * x + m[1][0] * y + m[2][0] * z + m[3][0];
  const float v1 = m[0][1] * x + m[1][1] * y + m[2][1] * z + m[3][1];
  const float w = m[0][3] * x + m[1][3] * y + m[2][3] * z + m[3][3];
  const float s = w != 0.0f ? 1.0f / fabsf(w) : 0.0f;
  const float fx = (v0 * s + 1.0f) * p->half_width;
  const float fy = (v1 * s + 1.0f) * p->half_height;
  if (fx <= 0.0f || fy <= 0.0f || fx >= p->width || fy >= p->height) return false;
  // Written so that NaN fails as well.
  const float limit = 2.14e9f;
  if (!(fx > -limit && fx < limit && fy > -limit && fy < limit)) return false;
  // Both are positive here, where truncation is the floor.
  out[0] = static_cast<int>(fx);
  out[1] = static_cast<int>(fy);
  return true;
}

// The window depth view3d_project_with_depth writes to out[2].
inline float view3d_projector_depth(const View3DProjector* p, const float world[3]) {
  const float(*vm)[4] = p->view_matrix;
  const float(*wm)[4] = p->window_matrix;
  const float x = world[0], y = world[1], z = world[2];
  float eye[4];
  for (int r = 0; r < 4; r++) eye[r] = vm[0][r] * x + vm[1][r] * y + vm[2][r] * z + vm[3][r];
  float v2 = wm[0][2] * eye[0] + wm[1][2] * eye[1] + wm[2][2] * eye[2] + wm[3][2] * eye[3];
  const float v3 = wm[0][3] * eye[0] + wm[1][3] * eye[1] + wm[2][3] * eye[2] + wm[3][3] * eye[3];
  if (v3 != 0.0f) v2 /= v3;
  return (v2 + 1.0f) * 0.5f;
}
