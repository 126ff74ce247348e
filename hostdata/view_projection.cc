/*
 * Maps world points to region pixels, and pixels back to world rays, points and segments, reading
 * every matrix, size and flag straight from the host records. The four projection entries differ
 * only in the matrix passed and in integer or float output. project_to_region runs the optional
 * clip, w, near, far and window tests in that order and returns the first failing status;
 * project_int or project_float then check the range. Unprojection builds on view_ray_direction and
 * on the view origin and z axis read from the inverse view matrix. It takes a perspective or an
 * orthographic path, applying camera shift and zoom only in orthographic camera view.
 * View3DProjector caches the matrix pointers and half sizes so its inline calls repeat the same
 * float steps.
 */
#include "hostdata/view_projection.h"

#include <cfloat>
#include <cmath>

#include "hostdata/host_layout.h"
#include "math/geometry.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace {

namespace RegionView = host::HostRegionView;

const void* region_view(const void* region) { return host_get(region, host::HostViewRegion::region_view); }
float region_width(const void* region) { return static_cast<float>(host_get(region, host::HostViewRegion::width)); }
float region_height(const void* region) {
  return static_cast<float>(host_get(region, host::HostViewRegion::height));
}

bool is_perspective(const void* rv) { return host_get(rv, RegionView::is_perspective) != 0; }
bool is_camera_view(const void* rv) { return host_get(rv, RegionView::view_mode) == RegionView::view_mode_camera; }
bool has_clipping(const void* rv) { return (host_get(rv, RegionView::flag) & RegionView::flag_clipping) != 0; }

// Column 2 of the inverse view matrix: the view's z axis in world space.
const float* view_z_axis(const void* rv) { return host_ptr(rv, RegionView::view_matrix_inverse)[2]; }
// Column 3 of the inverse view matrix: the view origin.
const float* view_origin(const void* rv) { return host_ptr(rv, RegionView::view_matrix_inverse)[3]; }

// Shared steps of the four projection entries: the pixel position as floats, or
// the failing status.
View3DProjStatus project_to_region(const void* region, const float world[3], const float matrix[4][4],
                                   unsigned flags, float* fx_out, float* fy_out) {
  const void* rv = region_view(region);
  // The clip test runs before the transform, on the world point and with the view's world planes,
  // whichever matrix the caller passed.
  if ((flags & VIEW3D_PROJ_TEST_CLIP) && has_clipping(rv) && view3d_clip_test(rv, world, false)) {
    return VIEW3D_PROJ_CLIPPED;
  }
  float v[4];
  mat4_transform_point_vec4(v, matrix, world);
  const float w = v[3];
  const float aw = fabsf(w);
  if ((flags & VIEW3D_PROJ_TEST_ZERO_W) && aw <= 0.001f) return VIEW3D_PROJ_W_TOO_SMALL;
  // A point is in front of the near plane when z <= -|w| and beyond the far one when z >= |w|;
  // e.g. w = 2, z = -2 fails the near test.
  if ((flags & VIEW3D_PROJ_TEST_NEAR) && v[2] <= -aw) return VIEW3D_PROJ_BEHIND_NEAR;
  if ((flags & VIEW3D_PROJ_TEST_FAR) && aw <= v[2]) return VIEW3D_PROJ_BEYOND_FAR;

  // Dividing by |w| rather than w leaves x and y unmirrored for points behind the view; w == 0
  // gives s = 0, which puts the point at the region centre.
  const float s = w != 0.0f ? 1.0f / aw : 0.0f;
  const float width = region_width(region), height = region_height(region);
  // width * 0.5f is its own product, the one View3DProjector caches as half_width, so both give
  // the same bits. Example: width 800, x/|w| = 0.5 gives (0.5 + 1) * 400 = 600.
  const float fx = (v[0] * s + 1.0f) * (width * 0.5f);
  const float fy = (v[1] * s + 1.0f) * (height * 0.5f);
  if ((flags & VIEW3D_PROJ_TEST_WINDOW) && (fx <= 0.0f || fy <= 0.0f || fx >= width || fy >= height)) {
    return VIEW3D_PROJ_OUTSIDE_REGION;
  }
  *fx_out = fx;
  *fy_out = fy;
  return VIEW3D_PROJ_OK;
}

View3DProjStatus project_int(const void* region, const float world[3], int out[2], unsigned flags,
                             const float matrix[4][4]) {
  float fx, fy;
  const View3DProjStatus status = project_to_region(region, world, matrix, flags, &fx, &fy);
  if (status != VIEW3D_PROJ_OK) return status;
  // Written so that NaN fails as well.
  const float limit = 2.14e9f;
  if (!(fx > -limit && fx < limit && fy > -limit && fy < limit)) return VIEW3D_PROJ_OVERFLOW;
  // floorf, not a plain cast, so negative values round down: fx = -0.5 gives -1 where truncation
  // would give 0; such values get here only without the window test.
  out[0] = static_cast<int>(floorf(fx));
  out[1] = static_cast<int>(floorf(fy));
  return VIEW3D_PROJ_OK;
}

View3DProjStatus project_float(const void* region, const float world[3], float out[2], unsigned flags,
                               const float matrix[4][4]) {
  float fx, fy;
  const View3DProjStatus status = project_to_region(region, world, matrix, flags, &fx, &fy);
  if (status != VIEW3D_PROJ_OK) return status;
  // Rejects infinities and, through the negated comparison, NaN.
  if (!(fabsf(fx) <= FLT_MAX && fabsf(fy) <= FLT_MAX)) return VIEW3D_PROJ_OVERFLOW;
  out[0] = fx;
  out[1] = fy;
  return VIEW3D_PROJ_OK;
}

// Unit direction from the view origin through the pixel's point at depth -0.5 of
// the view-projection inverse, or the negated view axis without perspective.
void view_ray_direction(const void* region, const void* rv, const float pixel[2], float out[3]) {
  if (is_perspective(rv)) {
    // Pixel to device coordinates: x / width * 2 - 1 maps 0..width to -1..1, e.g. 600 in an 800
    // wide region gives 0.5.
    float p[3] = {pixel[0] / region_width(region) * 2.0f - 1.0f, pixel[1] / region_height(region) * 2.0f - 1.0f,
                  -0.5f};
    mat4_project_point(host_ptr(rv, RegionView::view_projection_inverse), p);
    // Subtracting the view origin turns the unprojected point into the ray direction before
    // normalisation.
    vec3_sub(out, p, view_origin(rv));
  } else {
    // Without perspective every ray is parallel, pointing against the view's z axis.
    vec3_negate(out, view_z_axis(rv));
  }
  vec3_normalize(out);
}

void region_to_3d_point(const void* v3d, const void* region, const float depth_point[3], float pixel_x,
                        float pixel_y, float out[3]) {
  const void* rv = region_view(region);
  const float* origin = view_origin(rv);
  const float* z_axis = view_z_axis(rv);
  if (is_perspective(rv)) {
    const float pixel[2] = {pixel_x, pixel_y};
    float direction[3];
    view_ray_direction(region, rv, pixel, direction);
    float plane[4];
    plane_from_point_normal(plane, depth_point, z_axis);
    // A ray parallel to the plane leaves the factor at 0: the view origin.
    float t = 0.0f;
    ray_plane_intersect(origin, direction, plane, &t, false);
    // Taking |t| keeps the result on the side of the origin the direction points to, even when the
    // intersection factor comes back negative.
    vec3_madd(out, origin, direction, fabsf(t));
    return;
  }

  const float width = region_width(region), height = region_height(region);
  // Orthographic path: the pixel in -1..1 coordinates scales the inverse view-projection's x and y
  // columns around the view origin.
  float dx = pixel_x * 2.0f / width - 1.0f;
  float dy = pixel_y * 2.0f / height - 1.0f;
  if (is_camera_view(rv)) {
    // The orthographic camera frame is zoomed and shifted inside the region.
    const float g = host_get(rv, RegionView::camera_zoom) / 50.0f + 1.4142135f;
    // f is the square of g, so the camera offsets and shifts scale with the squared zoom term.
    const float f = g * g;
    const void* camera = host_get(host_get(v3d, host::Host3DView::camera), host::Object::data);
    float sx = 0.5f * host_get(camera, host::HostCamera::shift_x);
    float sy = 0.5f * host_get(camera, host::HostCamera::shift_y);
    const int fit = host_get(camera, host::HostCamera::sensor_fit);
    // Sensor fit picks the axis the shift is measured against, auto taking the longer side; the
    // other shift is scaled by the aspect ratio, e.g. 800 by 400 with horizontal fit doubles sy.
    const bool horizontal = fit == host::HostCamera::sensor_fit_horizontal ||
                            (fit == host::HostCamera::sensor_fit_auto && width >= height);
    if (horizontal) {
      sy *= width / height;
    } else {
      sx *= height / width;
    }
    dx += f * (sx + host_get(rv, RegionView::camera_offset_x));
    dy += f * (sy + host_get(rv, RegionView::camera_offset_y));
  }
  const float(*inverse)[4] = host_ptr(rv, RegionView::view_projection_inverse);
  float point[3];
  // Only columns 0 and 1 of the inverse are used, as directions; the translation comes from the
  // view origin.
  for (int i = 0; i < 3; i++) point[i] = origin[i] + dx * inverse[0][i] + dy * inverse[1][i];
  const float t = line_closest_factor(depth_point, point, z_axis);
  vec3_madd(out, point, z_axis, t);
}

}  // namespace

bool view3d_clip_test(const void* rv, const float point[3], bool object_space) {
  const float(*planes)[4] =
      object_space ? host_ptr(rv, RegionView::clip_planes_local) : host_ptr(rv, RegionView::clip_planes);
  for (int i = 0; i < 4; i++) {
    const float value = vec3_dot(planes[i], point) + planes[i][3];
    if (!(value > 0.0f)) return true;
  }
  return false;
}

View3DProjStatus view3d_project_to_region_int(const void* region, const float world[3], int out[2], unsigned flags) {
  return project_int(region, world, out, flags, host_ptr(region_view(region), RegionView::view_projection));
}

View3DProjStatus view3d_project_to_region_float(const void* region, const float world[3], float out[2],
                                                unsigned flags) {
  return project_float(region, world, out, flags, host_ptr(region_view(region), RegionView::view_projection));
}

View3DProjStatus view3d_project_to_region_int_with_matrix(const void* region, const float world[3], int out[2],
                                                          unsigned flags, const float matrix[4][4]) {
  return project_int(region, world, out, flags, matrix);
}

View3DProjStatus view3d_project_to_region_float_with_matrix(const void* region, const float world[3],
                                                            float out[2], unsigned flags,
                                                            const float matrix[4][4]) {
  return project_float(region, world, out, flags, matrix);
}

float view3d_depth_factor(const void* rv, const float world[3], bool* flip) {
  const float(*m)[4] = host_ptr(rv, RegionView::view_projection);
  // Only the w row of view_projection * (world, 1) is needed; matrices are indexed [column][row],
  // the translation sitting in m[3].
  const float z = m[0][3] * world[0] + m[1][3] * world[1] + m[2][3] * world[2] + m[3][3];
  if (flip != nullptr) *flip = z < 0.0f;
  if (z > -1e-6f && z < 1e-6f) return 1.0f;
  return fabsf(z);
}

void view3d_region_delta_to_world(const void* region, const float delta[2], float out[3], float depth_factor) {
  const float(*inverse)[4] = host_ptr(region_view(region), RegionView::view_projection_inverse);
  // Pixel delta to device delta (2 / size), times the depth factor to undo the perspective divide;
  // e.g. 10 pixels, width 800, factor 5 gives 0.125.
  const float dx = delta[0] * 2.0f * depth_factor / region_width(region);
  const float dy = depth_factor * (delta[1] * 2.0f) / region_height(region);
  // A delta is a vector, so the translation column of the inverse is left out.
  for (int i = 0; i < 3; i++) out[i] = dx * inverse[0][i] + dy * inverse[1][i];
}

void view3d_view_vector(const void* region, const float pixel[2], float out[3]) {
  view_ray_direction(region, region_view(region), pixel, out);
}

void view3d_region_ray_origin(const void* region, const float pixel[2], float out[3]) {
  const void* rv = region_view(region);
  if (is_perspective(rv)) {
    vec3_copy(out, view_origin(rv));
    return;
  }
  // Orthographic origin: the pixel at device depth 0, or -1 in camera view, unprojected through
  // the inverse view-projection.
  out[0] = pixel[0] * 2.0f / region_width(region) - 1.0f;
  out[1] = pixel[1] * 2.0f / region_height(region) - 1.0f;
  out[2] = is_camera_view(rv) ? -1.0f : 0.0f;
  mat4_project_point(host_ptr(rv, RegionView::view_projection_inverse), out);
}

void view3d_region_to_3d_point(const void* v3d, const void* region, const float depth_point[3],
                               const int pixel[2], float out[3]) {
  region_to_3d_point(v3d, region, depth_point, static_cast<float>(pixel[0]), static_cast<float>(pixel[1]), out);
}

void view3d_region_to_3d_point_float(const void* v3d, const void* region, const float depth_point[3],
                                     const float pixel[2], float out[3]) {
  region_to_3d_point(v3d, region, depth_point, pixel[0], pixel[1], out);
}

bool view3d_region_to_segment(const void* region, const void* v3d, const float clip_range[2],
                              const float pixel[2], float start[3], float end[3], bool do_clip) {
  const void* rv = region_view(region);
  float origin[3], direction[3];
  view3d_region_ray_origin(region, pixel, origin);
  view_ray_direction(region, rv, pixel, direction);

  float range[2];
  // Orthographic views outside the camera centre the segment on the ray origin: clip end 100 gives
  // -50..50 along the direction.
  if (is_perspective(rv) || is_camera_view(rv)) {
    range[0] = clip_range[0];
    range[1] = clip_range[1];
  } else {
    const float e = 0.5f * host_get(v3d, host::Host3DView::clip_end);
    range[0] = -e;
    range[1] = e;
  }
  float a[3], b[3];
  vec3_madd(a, origin, direction, range[0]);
  vec3_madd(b, origin, direction, range[1]);
  if (do_clip && has_clipping(rv)) {
    // The clipped ends are written back into a and b; on failure start and end stay unwritten.
    if (!segment_clip_planes(a, b, host_ptr(rv, RegionView::clip_planes), 6, a, b)) return false;
  }
  if (start != nullptr) vec3_copy(start, a);
  if (end != nullptr) vec3_copy(end, b);
  return true;
}

bool view3d_clip_segment(const void* rv, float start[3], float end[3]) {
  if (!has_clipping(rv)) return true;
  return segment_clip_planes(start, end, host_ptr(rv, RegionView::clip_planes), 6, start, end);
}

void view3d_project_viewport(const float world[3], const float view_matrix[4][4], const float window_matrix[4][4],
                             const int viewport[4], float out[3]) {
  float eye[4], v[4];
  mat4_transform_point_vec4(eye, view_matrix, world);
  // Two steps, eye space first, then the window matrix; the divide is skipped when w is 0, leaving
  // the undivided values.
  mat4_transform_vec4(v, window_matrix, eye);
  if (v[3] != 0.0f) {
    v[0] /= v[3];
    v[1] /= v[3];
    v[2] /= v[3];
  }
  // Device -1..1 maps to the viewport: with viewport {0, 0, 800, 600}, x = 0 gives 400; depth maps
  // -1..1 to 0..1.
  out[0] = static_cast<float>(viewport[0]) + static_cast<float>(viewport[2]) * (v[0] + 1.0f) * 0.5f;
  out[1] = static_cast<float>(viewport[1]) + static_cast<float>(viewport[3]) * (v[1] + 1.0f) * 0.5f;
  out[2] = (v[2] + 1.0f) * 0.5f;
}

void view3d_projector_init(View3DProjector* projector, const void* region) {
  const void* rv = region_view(region);
  projector->view_projection = host_ptr(rv, RegionView::view_projection);
  projector->view_matrix = host_ptr(rv, RegionView::view_matrix);
  projector->window_matrix = host_ptr(rv, RegionView::window_matrix);
  projector->width = region_width(region);
  projector->height = region_height(region);
  // Half sizes use the same width * 0.5f product project_to_region forms, keeping the projector's
  // pixels bit-identical.
  projector->half_width = projector->width * 0.5f;
  projector->half_height = projector->height * 0.5f;
}

void view3d_project_with_depth(const void* region, const float world[3], float out[3]) {
  const void* rv = region_view(region);
  // The viewport takes the region's integer size directly, with its origin at 0, 0.
  const int viewport[4] = {0, 0, host_get(region, host::HostViewRegion::width),
                           host_get(region, host::HostViewRegion::height)};
  view3d_project_viewport(world, host_ptr(rv, RegionView::view_matrix), host_ptr(rv, RegionView::window_matrix),
                          viewport, out);
}
