// Viewport regions, region views, 3-D views and cameras.
#include "tests/fakehost/view_fixtures.h"

#include <cmath>
#include <cstring>

#include "hostdata/host_layout.h"
#include "math/matrix.h"

namespace {

namespace RegionView = host::HostRegionView;

// Copies 64 bytes verbatim into the field, so the matrix keeps the layout it was given,
// m[column][row].
template <class F>
void store_matrix(void* rv, F field, const float m[4][4]) {
  std::memcpy(host_ptr(rv, field), m, sizeof(float[4][4]));
}

template <class F>
void store_planes(void* rv, F field, const float planes[6][4]) {
  std::memcpy(host_ptr(rv, field), planes, sizeof(float[6][4]));
}

// Fills an OpenGL-style perspective projection stored as m[column][row]. Setting m[2][3] to -1
// puts -z into w. For example, left -0.5, right 0.5 and near 1 give m[0][0] = 2, and near 1 with
// far 3 gives m[2][2] = -2 and m[3][2] = -3.
void frustum(float m[4][4], float left, float right, float bottom, float top, float near_z, float far_z) {
  std::memset(m, 0, sizeof(float[4][4]));
  m[0][0] = 2.0f * near_z / (right - left);
  m[1][1] = 2.0f * near_z / (top - bottom);
  m[2][0] = (right + left) / (right - left);
  m[2][1] = (top + bottom) / (top - bottom);
  m[2][2] = -(far_z + near_z) / (far_z - near_z);
  m[2][3] = -1.0f;
  m[3][2] = -2.0f * far_z * near_z / (far_z - near_z);
}

// Camera turned 60 degrees about x then 30 about z, placed 6 units back along its
// z axis so that it looks at the world origin.
void perspective_camera(float m[4][4]) {
  // Degrees are converted to radians for cosf and sinf.
  const float ax = 60.0f * 3.14159265f / 180.0f, az = 30.0f * 3.14159265f / 180.0f;
  float rx[4][4], rz[4][4];
  mat4_identity(rx);
  mat4_identity(rz);
  // Column 1 becomes (0, cos, sin) and column 2 becomes (0, -sin, cos), which is a right-handed
  // turn about x in column-major storage.
  rx[1][1] = cosf(ax);
  rx[1][2] = sinf(ax);
  rx[2][1] = -sinf(ax);
  rx[2][2] = cosf(ax);
  rz[0][0] = cosf(az);
  rz[0][1] = sinf(az);
  rz[1][0] = -sinf(az);
  rz[1][1] = cosf(az);
  mat4_multiply(m, rz, rx);
  // Sets the translation row to 6 times the camera's own z axis, taken from column 2. A camera
  // looks down its -z axis, so from there it faces the origin.
  for (int i = 0; i < 3; i++) m[3][i] = 6.0f * m[2][i];
}

}  // namespace

// Derives the view inverse, the view-projection (window times view) and its inverse from the two
// given matrices, so all five stored fields stay consistent. Calling it again after changing one
// matrix rewrites every one of them. The perspective flag is stored as 0 or 1.
void fakehost_view_set_matrices(void* region, const float window[4][4], const float view[4][4], int perspective) {
  void* rv = host_get(region, host::HostViewRegion::region_view);
  float view_inverse[4][4], persp[4][4], persp_inverse[4][4];
  mat4_invert(view_inverse, view);
  mat4_multiply(persp, window, view);
  mat4_invert(persp_inverse, persp);
  store_matrix(rv, RegionView::window_matrix, window);
  store_matrix(rv, RegionView::view_matrix, view);
  store_matrix(rv, RegionView::view_matrix_inverse, view_inverse);
  store_matrix(rv, RegionView::view_projection, persp);
  store_matrix(rv, RegionView::view_projection_inverse, persp_inverse);
  host_set(rv, RegionView::is_perspective, static_cast<host::u8>(perspective != 0));
}

// Width and height are narrowed to 16 bits. A perspective kind builds a frustum and a camera view.
// A clipped kind uses a 0.25-scale window, clipping planes and the clipping flag. Any other kind
// keeps identity matrices, an orthographic view, no clipping flag and planes that clip nothing.
void* fakehost_view_region(FakeHost* host, int kind, int width, int height) {
  void* region = fakehost_record(host, "HostViewRegion");
  void* rv = fakehost_record(host, "HostRegionView");
  host_set(region, host::HostViewRegion::width, static_cast<host::i16>(width));
  host_set(region, host::HostViewRegion::height, static_cast<host::i16>(height));
  host_set(region, host::HostViewRegion::region_view, rv);
  host_set(rv, RegionView::view_mode, 0);
  host_set(rv, RegionView::flag, 0);
  host_set(rv, RegionView::camera_zoom, 0.0f);
  host_set(rv, RegionView::camera_offset_x, 0.0f);
  host_set(rv, RegionView::camera_offset_y, 0.0f);

  // Planes that clip nothing unless a kind says otherwise: 1 + 0 p > 0.
  float planes[6][4] = {};
  for (auto& plane : planes) plane[3] = 1.0f;
  float local_planes[6][4];
  std::memcpy(local_planes, planes, sizeof(planes));

  float window[4][4], view[4][4];
  mat4_identity(window);
  mat4_identity(view);
  int perspective = 0;
  if (kind == FAKEHOST_VIEW_PERSPECTIVE) {
    // Aspect is height over width. A 200 by 100 region gives 0.5, so the frustum spans -0.25 to
    // 0.25 vertically while its width stays 1.
    const float aspect = static_cast<float>(height) / static_cast<float>(width);
    frustum(window, -0.5f, 0.5f, -0.5f * aspect, 0.5f * aspect, fakehost_view_near, fakehost_view_far);
    float camera[4][4];
    perspective_camera(camera);
    // The view matrix is the inverse of the camera's world matrix.
    mat4_invert(view, camera);
    perspective = 1;
  } else if (kind == FAKEHOST_VIEW_CLIPPED) {
    window[0][0] = window[1][1] = window[2][2] = 0.25f;
    // With planes of the form a x + b y + c z + d > 0, the world box is |x| < 1, |y| < 1, |z| < 2.
    // The local planes give a box of half that size.
    const float world[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 2}, {0, 0, -1, 2}};
    const float local[6][4] = {{1, 0, 0, 0.5f}, {-1, 0, 0, 0.5f}, {0, 1, 0, 0.5f},
                               {0, -1, 0, 0.5f}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    std::memcpy(planes, world, sizeof(planes));
    std::memcpy(local_planes, local, sizeof(local_planes));
    host_set(rv, RegionView::flag, static_cast<host::u8>(RegionView::flag_clipping));
  }
  store_planes(rv, RegionView::clip_planes, planes);
  store_planes(rv, RegionView::clip_planes_local, local_planes);
  fakehost_view_set_matrices(region, window, view, perspective);
  return region;
}

// Switches the region view to camera mode and stores the zoom and offsets; none of the matrices
// are recomputed.
void fakehost_view_set_camera_view(void* region, float zoom, float offset_x, float offset_y) {
  void* rv = host_get(region, host::HostViewRegion::region_view);
  host_set(rv, RegionView::view_mode, static_cast<host::u8>(RegionView::view_mode_camera));
  host_set(rv, RegionView::camera_zoom, zoom);
  host_set(rv, RegionView::camera_offset_x, offset_x);
  host_set(rv, RegionView::camera_offset_y, offset_y);
}

// The object's data points at the camera. Only the two shifts and the sensor fit are set, with
// sensor fit narrowed to 8 bits.
void* fakehost_camera_object(FakeHost* host, float shift_x, float shift_y, int sensor_fit) {
  void* object = fakehost_record(host, "Object");
  void* camera = fakehost_record(host, "HostCamera");
  host_set(camera, host::HostCamera::shift_x, shift_x);
  host_set(camera, host::HostCamera::shift_y, shift_y);
  host_set(camera, host::HostCamera::sensor_fit, static_cast<host::u8>(sensor_fit));
  host_set(object, host::Object::data, camera);
  return object;
}

// 3-D view record that holds only the clip end and the camera object pointer.
void* fakehost_view3d(FakeHost* host, float clip_end, void* camera_object) {
  void* v3d = fakehost_record(host, "Host3DView");
  host_set(v3d, host::Host3DView::clip_end, clip_end);
  host_set(v3d, host::Host3DView::camera, camera_object);
  return v3d;
}
