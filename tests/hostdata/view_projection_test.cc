// World/region conversions on the fake host's test views, run in every host
// version's layout (3.0 moves the region view's camera and flag fields).
#include "hostdata/view_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "tests/fakehost/view_fixtures.h"

namespace view_projection_test {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

class ViewProjection : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    fakehost_destroy(host_);
  }
  void* region(int kind) { return fakehost_view_region(host_, kind, kWidth, kHeight); }
  static void* rv(void* region) { return host_get(region, host::HostViewRegion::region_view); }

  FakeHost* host_ = nullptr;
};

void expect_near3(const float a[3], const float b[3], float tolerance, const char* what) {
  for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
}

// A matrix whose projection of the origin is (x, y, z, w): translation column only.
void matrix_projecting_origin_to(float m[4][4], float x, float y, float z, float w) {
  std::memset(m, 0, sizeof(float[4][4]));
  m[3][0] = x;
  m[3][1] = y;
  m[3][2] = z;
  m[3][3] = w;
}

TEST_F(ViewProjection, WorldToPixelToWorldRoundTrips) {
  struct Case {
    int kind;
    float world[3];
  };
  const Case cases[] = {
      {FAKEHOST_VIEW_ORTHO_IDENTITY, {0.25f, -0.5f, 0.7f}},
      {FAKEHOST_VIEW_ORTHO_IDENTITY, {-0.9f, 0.3f, -0.6f}},
      {FAKEHOST_VIEW_PERSPECTIVE, {0.0f, 0.0f, 0.0f}},
      {FAKEHOST_VIEW_PERSPECTIVE, {0.4f, 0.5f, -0.3f}},
      {FAKEHOST_VIEW_PERSPECTIVE, {-1.0f, 1.5f, 0.8f}},
      {FAKEHOST_VIEW_CLIPPED, {0.5f, -0.25f, 1.0f}},
  };
  void* v3d = fakehost_view3d(host_, 1000.0f, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    void* r = region(c.kind);
    float pixel[2];
    ASSERT_EQ(view3d_project_to_region_float(r, c.world, pixel, VIEW3D_PROJ_TEST_WINDOW | VIEW3D_PROJ_TEST_NEAR |
                                                                  VIEW3D_PROJ_TEST_FAR | VIEW3D_PROJ_TEST_CLIP),
              VIEW3D_PROJ_OK);
    // Back onto the view-facing plane through the point itself: the point again.
    float back[3];
    view3d_region_to_3d_point_float(v3d, r, c.world, pixel, back);
    expect_near3(back, c.world, 1e-4f, "float pixel");

    // Whole pixels land within a pixel of the point.
    int whole[2];
    ASSERT_EQ(view3d_project_to_region_int(r, c.world, whole, VIEW3D_PROJ_TEST_WINDOW), VIEW3D_PROJ_OK);
    EXPECT_EQ(whole[0], static_cast<int>(floorf(pixel[0])));
    EXPECT_EQ(whole[1], static_cast<int>(floorf(pixel[1])));
    view3d_region_to_3d_point(v3d, r, c.world, whole, back);
    float again[2];
    ASSERT_EQ(view3d_project_to_region_float(r, back, again, 0), VIEW3D_PROJ_OK);
    EXPECT_NEAR(again[0], static_cast<float>(whole[0]), 1e-2f);
    EXPECT_NEAR(again[1], static_cast<float>(whole[1]), 1e-2f);

    // A pixel step taken to world at the point's depth moves its projection by that step.
    const float delta[2] = {7.0f, -3.0f};
    float step[3], moved[3], moved_pixel[2];
    view3d_region_delta_to_world(r, delta, step, view3d_depth_factor(rv(r), c.world, nullptr));
    for (int i = 0; i < 3; i++) moved[i] = c.world[i] + step[i];
    ASSERT_EQ(view3d_project_to_region_float(r, moved, moved_pixel, 0), VIEW3D_PROJ_OK);
    EXPECT_NEAR(moved_pixel[0] - pixel[0], delta[0], 1e-2f);
    EXPECT_NEAR(moved_pixel[1] - pixel[1], delta[1], 1e-2f);

    // Window depth agrees with the region pixel.
    float with_depth[3];
    view3d_project_with_depth(r, c.world, with_depth);
    EXPECT_NEAR(with_depth[0], pixel[0], 1e-3f);
    EXPECT_NEAR(with_depth[1], pixel[1], 1e-3f);
  }
}

TEST_F(ViewProjection, PerspectiveRayThroughPixelHitsThePoint) {
  void* r = region(FAKEHOST_VIEW_PERSPECTIVE);
  const float world[3] = {0.4f, 0.5f, -0.3f};
  float pixel[2];
  ASSERT_EQ(view3d_project_to_region_float(r, world, pixel, 0), VIEW3D_PROJ_OK);

  const float* origin = host_ptr(rv(r), host::HostRegionView::view_matrix_inverse)[3];
  float direction[3], expected[3];
  view3d_view_vector(r, pixel, direction);
  for (int i = 0; i < 3; i++) expected[i] = world[i] - origin[i];
  const float length = sqrtf(expected[0] * expected[0] + expected[1] * expected[1] + expected[2] * expected[2]);
  for (float& e : expected) e /= length;
  expect_near3(direction, expected, 1e-4f, "view vector");

  // The segment starts and ends on the ray at the given distances from the view origin.
  void* v3d = fakehost_view3d(host_, 1000.0f, nullptr);
  const float clip_range[2] = {1.0f, 50.0f};
  float start[3], end[3];
  ASSERT_TRUE(view3d_region_to_segment(r, v3d, clip_range, pixel, start, end, true));
  float at_start[3], at_end[3];
  for (int i = 0; i < 3; i++) {
    at_start[i] = origin[i] + expected[i] * clip_range[0];
    at_end[i] = origin[i] + expected[i] * clip_range[1];
  }
  expect_near3(start, at_start, 1e-3f, "segment start");
  expect_near3(end, at_end, 1e-3f, "segment end");
  float ray_origin[3];
  view3d_region_ray_origin(r, pixel, ray_origin);
  expect_near3(ray_origin, origin, 0.0f, "ray origin");
}

TEST_F(ViewProjection, WindowDepthIsZeroAtNearAndOneAtFar) {
  void* r = region(FAKEHOST_VIEW_PERSPECTIVE);
  const float pixel[2] = {60.0f, 70.0f};
  const float* origin = host_ptr(rv(r), host::HostRegionView::view_matrix_inverse)[3];
  float direction[3];
  view3d_view_vector(r, pixel, direction);
  // The camera looks down its -z axis; the distance along the ray to depth d is d / cos.
  const float* z_axis = host_ptr(rv(r), host::HostRegionView::view_matrix_inverse)[2];
  const float cosine = -(direction[0] * z_axis[0] + direction[1] * z_axis[1] + direction[2] * z_axis[2]);
  const struct {
    float depth;
    float window_z;
  } cases[] = {{fakehost_view_near, 0.0f}, {fakehost_view_far, 1.0f}};
  for (const auto& c : cases) {
    float point[3], out[3];
    for (int i = 0; i < 3; i++) point[i] = origin[i] + direction[i] * (c.depth / cosine);
    view3d_project_with_depth(r, point, out);
    EXPECT_NEAR(out[0], pixel[0], 2e-2f) << c.depth;
    EXPECT_NEAR(out[1], pixel[1], 2e-2f) << c.depth;
    EXPECT_NEAR(out[2], c.window_z, 1e-3f) << c.depth;
  }
}

TEST_F(ViewProjection, ViewportMapsNormalisedCoordinates) {
  float identity[4][4] = {};
  for (int i = 0; i < 4; i++) identity[i][i] = 1.0f;
  float window[4][4];
  std::memcpy(window, identity, sizeof(window));
  window[3][3] = 2.0f;  // w = 2: coordinates are halved before the viewport
  const int viewport[4] = {10, 20, 100, 50};
  const float world[3] = {1.0f, -1.0f, 0.5f};
  float out[3];
  view3d_project_viewport(world, identity, window, viewport, out);
  EXPECT_FLOAT_EQ(out[0], 10.0f + 100.0f * 1.5f * 0.5f);
  EXPECT_FLOAT_EQ(out[1], 20.0f + 50.0f * 0.5f * 0.5f);
  EXPECT_FLOAT_EQ(out[2], 0.625f);
}

TEST_F(ViewProjection, ProjectionStatusEdgeCases) {
  void* r = region(FAKEHOST_VIEW_ORTHO_IDENTITY);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // The matrix puts the origin at clip (x, y, z, w); the region is 200 x 100.
  struct Case {
    const char* what;
    float x, y, z, w;
    unsigned flags;
    int status;
    float fx, fy;  // expected float pixel when ok
  };
  const Case cases[] = {
      {"left edge is outside", -1.0f, 0.0f, 0.0f, 1.0f, VIEW3D_PROJ_TEST_WINDOW, VIEW3D_PROJ_OUTSIDE_REGION, 0, 0},
      {"right edge is outside", 1.0f, 0.0f, 0.0f, 1.0f, VIEW3D_PROJ_TEST_WINDOW, VIEW3D_PROJ_OUTSIDE_REGION, 0, 0},
      {"top edge is outside", 0.0f, 1.0f, 0.0f, 1.0f, VIEW3D_PROJ_TEST_WINDOW, VIEW3D_PROJ_OUTSIDE_REGION, 0, 0},
      {"edge without window test", -1.0f, 1.0f, 0.0f, 1.0f, 0, VIEW3D_PROJ_OK, 0.0f, 100.0f},
      {"on the near plane", 0.0f, 0.0f, -2.0f, -2.0f, VIEW3D_PROJ_TEST_NEAR | VIEW3D_PROJ_TEST_FAR,
       VIEW3D_PROJ_BEHIND_NEAR, 0, 0},
      // Both tests fail at w = z = 0: near comes first.
      {"near tested before far", 0.0f, 0.0f, 0.0f, 0.0f, VIEW3D_PROJ_TEST_NEAR | VIEW3D_PROJ_TEST_FAR,
       VIEW3D_PROJ_BEHIND_NEAR, 0, 0},
      {"on the far plane", 0.0f, 0.0f, 2.0f, 2.0f, VIEW3D_PROJ_TEST_NEAR | VIEW3D_PROJ_TEST_FAR,
       VIEW3D_PROJ_BEYOND_FAR, 0, 0},
      {"zero w tested first", 0.0f, 0.0f, -5.0f, 0.0f, VIEW3D_PROJ_TEST_ZERO_W | VIEW3D_PROJ_TEST_NEAR,
       VIEW3D_PROJ_W_TOO_SMALL, 0, 0},
      {"small w", 0.5f, 0.5f, 0.0f, -0.001f, VIEW3D_PROJ_TEST_ZERO_W, VIEW3D_PROJ_W_TOO_SMALL, 0, 0},
      {"zero w projects to the centre", 0.5f, -0.5f, 0.0f, 0.0f, VIEW3D_PROJ_TEST_WINDOW, VIEW3D_PROJ_OK, 100.0f,
       50.0f},
      {"negative w keeps the side", 0.5f, 0.0f, 0.0f, -2.0f, 0, VIEW3D_PROJ_OK, 125.0f, 50.0f},
      {"huge coordinate overflows", 3e7f, 0.0f, 0.0f, 1.0f, 0, VIEW3D_PROJ_OVERFLOW, 0, 0},
      {"NaN overflows", NAN, 0.0f, 0.0f, 1.0f, 0, VIEW3D_PROJ_OVERFLOW, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float m[4][4];
    matrix_projecting_origin_to(m, c.x, c.y, c.z, c.w);
    int out_int[2] = {-77, -77};
    float out_float[2] = {-77.0f, -77.0f};
    EXPECT_EQ(view3d_project_to_region_int_with_matrix(r, origin, out_int, c.flags, m), c.status);
    const View3DProjStatus float_status = view3d_project_to_region_float_with_matrix(r, origin, out_float, c.flags, m);
    if (c.status == VIEW3D_PROJ_OVERFLOW && !std::isnan(c.x)) {
      // 3e7 x 100 fits a float but not an int.
      EXPECT_EQ(float_status, VIEW3D_PROJ_OK);
      continue;
    }
    EXPECT_EQ(float_status, c.status);
    if (c.status == VIEW3D_PROJ_OK) {
      EXPECT_FLOAT_EQ(out_float[0], c.fx);
      EXPECT_FLOAT_EQ(out_float[1], c.fy);
    } else {
      // Nothing is written on failure.
      EXPECT_EQ(out_int[0], -77);
      EXPECT_EQ(out_float[0], -77.0f);
    }
  }

  // A float too large even for a float pixel.
  float m[4][4];
  matrix_projecting_origin_to(m, 3e38f, 0.0f, 0.0f, 1.0f);
  float out_float[2];
  EXPECT_EQ(view3d_project_to_region_float_with_matrix(r, origin, out_float, 0, m), VIEW3D_PROJ_OVERFLOW);
}

TEST_F(ViewProjection, IntegerPixelsAreFloored) {
  void* r = region(FAKEHOST_VIEW_ORTHO_IDENTITY);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // fx = (x + 1) x 100 and fy = (y + 1) x 50.
  const struct {
    float x, y;
    int px, py;
  } cases[] = {{-1.005f, -1.0f, -1, 0}, {-0.8901f, -0.5f, 10, 25}, {0.0f, 0.999f, 100, 99}};
  for (const auto& c : cases) {
    float m[4][4];
    matrix_projecting_origin_to(m, c.x, c.y, 0.0f, 1.0f);
    int out[2];
    ASSERT_EQ(view3d_project_to_region_int_with_matrix(r, origin, out, 0, m), VIEW3D_PROJ_OK);
    EXPECT_EQ(out[0], c.px) << c.x;
    EXPECT_EQ(out[1], c.py) << c.y;
  }
}

// Clipped view: world planes bound |x| < 1, |y| < 1 (planes 1-4), |z| < 2 (planes
// 5-6); object-space planes bound |x|, |y| < 0.5, |z| < 1.
TEST_F(ViewProjection, ClipTestsAgainstEachPlane) {
  void* r = region(FAKEHOST_VIEW_CLIPPED);
  void* view = rv(r);
  const struct {
    float point[3];
    int plane;  // plane the point lies beyond
  } cases[] = {
      {{-1.5f, 0.0f, 0.0f}, 0}, {{1.5f, 0.0f, 0.0f}, 1}, {{0.0f, -1.5f, 0.0f}, 2},
      {{0.0f, 1.5f, 0.0f}, 3},  {{0.0f, 0.0f, -3.0f}, 4}, {{0.0f, 0.0f, 3.0f}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane + 1);
    // Only the four side planes count in the point test.
    const bool side = c.plane < 4;
    EXPECT_EQ(view3d_clip_test(view, c.point, false), side);
    float pixel[2];
    EXPECT_EQ(view3d_project_to_region_float(r, c.point, pixel, VIEW3D_PROJ_TEST_CLIP),
              side ? VIEW3D_PROJ_CLIPPED : VIEW3D_PROJ_OK);

    // Every plane cuts a segment from the centre through the point at that plane.
    float start[3] = {0.0f, 0.0f, 0.0f};
    float end[3] = {c.point[0], c.point[1], c.point[2]};
    ASSERT_TRUE(view3d_clip_segment(view, start, end));
    const float* plane = host_ptr(view, host::HostRegionView::clip_planes)[c.plane];
    EXPECT_NEAR(plane[0] * end[0] + plane[1] * end[1] + plane[2] * end[2] + plane[3], 0.0f, 1e-5f);
    EXPECT_EQ(start[0], 0.0f);

    // Wholly beyond the plane: nothing remains.
    float beyond_a[3], beyond_b[3];
    for (int i = 0; i < 3; i++) {
      beyond_a[i] = c.point[i];
      beyond_b[i] = 2.0f * c.point[i];
    }
    EXPECT_FALSE(view3d_clip_segment(view, beyond_a, beyond_b));
  }

  const float inside[3] = {0.9f, -0.9f, 1.9f};
  EXPECT_FALSE(view3d_clip_test(view, inside, false));
  // Object space uses its own, smaller box.
  EXPECT_TRUE(view3d_clip_test(view, inside, true));
  const float on_plane[3] = {1.0f, 0.0f, 0.0f};
  EXPECT_TRUE(view3d_clip_test(view, on_plane, false));
  const float not_a_number[3] = {NAN, 0.0f, 0.0f};
  EXPECT_TRUE(view3d_clip_test(view, not_a_number, false));
}

TEST_F(ViewProjection, ClippingFlagGatesClipTests) {
  // The same planes with the view's clipping flag off: projection and segment
  // clipping ignore them.
  void* r = region(FAKEHOST_VIEW_CLIPPED);
  host_set(rv(r), host::HostRegionView::flag, 0);
  const float outside[3] = {1.5f, 0.0f, 0.0f};
  float pixel[2];
  EXPECT_EQ(view3d_project_to_region_float(r, outside, pixel, VIEW3D_PROJ_TEST_CLIP), VIEW3D_PROJ_OK);
  float a[3] = {3.0f, 0.0f, 0.0f}, b[3] = {4.0f, 0.0f, 0.0f};
  EXPECT_TRUE(view3d_clip_segment(rv(r), a, b));
  EXPECT_EQ(a[0], 3.0f);
  EXPECT_EQ(b[0], 4.0f);
  // Bit value 1 << 4 is not the clipping flag.
  host_set(rv(r), host::HostRegionView::flag, static_cast<host::u8>(1 << 4));
  EXPECT_EQ(view3d_project_to_region_float(r, outside, pixel, VIEW3D_PROJ_TEST_CLIP), VIEW3D_PROJ_OK);
}

TEST_F(ViewProjection, OrthographicSegmentSpansHalfTheClipEnd) {
  void* v3d = fakehost_view3d(host_, 40.0f, nullptr);
  const float clip_range[2] = {0.5f, 7.0f};  // not used without perspective or camera
  const float pixel[2] = {150.0f, 25.0f};    // normalised (0.5, -0.5)
  {
    void* r = region(FAKEHOST_VIEW_ORTHO_IDENTITY);
    float start[3], end[3];
    ASSERT_TRUE(view3d_region_to_segment(r, v3d, clip_range, pixel, start, end, true));
    const float expected_start[3] = {0.5f, -0.5f, 20.0f}, expected_end[3] = {0.5f, -0.5f, -20.0f};
    expect_near3(start, expected_start, 1e-6f, "start");
    expect_near3(end, expected_end, 1e-6f, "end");
    // Either end may be left out.
    float only_end[3];
    ASSERT_TRUE(view3d_region_to_segment(r, v3d, clip_range, pixel, nullptr, only_end, false));
    expect_near3(only_end, expected_end, 1e-6f, "end alone");
  }
  {
    // With clipping the segment is cut at z = +-2; the view is at quarter scale.
    void* r = region(FAKEHOST_VIEW_CLIPPED);
    const float centre_pixel[2] = {100.0f, 50.0f};
    float start[3], end[3];
    ASSERT_TRUE(view3d_region_to_segment(r, v3d, clip_range, centre_pixel, start, end, true));
    const float expected_start[3] = {0.0f, 0.0f, 2.0f}, expected_end[3] = {0.0f, 0.0f, -2.0f};
    expect_near3(start, expected_start, 1e-5f, "clipped start");
    expect_near3(end, expected_end, 1e-5f, "clipped end");
    // A ray outside the clip box leaves nothing.
    EXPECT_FALSE(view3d_region_to_segment(r, v3d, clip_range, pixel, start, end, true));
    EXPECT_TRUE(view3d_region_to_segment(r, v3d, clip_range, pixel, start, end, false));
  }
}

TEST_F(ViewProjection, DepthFactor) {
  // The perspective frustum seen from the origin down -z, so w = -z exactly.
  void* r = region(FAKEHOST_VIEW_PERSPECTIVE);
  float window[4][4], identity[4][4] = {};
  std::memcpy(window, host_ptr(rv(r), host::HostRegionView::window_matrix), sizeof(window));
  for (int i = 0; i < 4; i++) identity[i][i] = 1.0f;
  fakehost_view_set_matrices(r, window, identity, 1);
  const struct {
    const char* what;
    float z;
    float factor;
    bool flip;
  } cases[] = {
      {"in front", -5.0f, 5.0f, false},
      {"on the view plane", 0.0f, 1.0f, false},
      {"almost on the view plane", -2e-6f, 2e-6f, false},
      {"behind", 3.0f, 3.0f, true},
  };
  for (const auto& c : cases) {
    const float point[3] = {0.3f, -0.2f, c.z};
    bool flip = !c.flip;
    EXPECT_FLOAT_EQ(view3d_depth_factor(rv(r), point, &flip), c.factor) << c.what;
    EXPECT_EQ(flip, c.flip) << c.what;
    EXPECT_FLOAT_EQ(view3d_depth_factor(rv(r), point, nullptr), c.factor) << c.what;
  }
}

TEST_F(ViewProjection, OrthographicViewVectorIsTheNegatedViewAxis) {
  void* r = region(FAKEHOST_VIEW_ORTHO_IDENTITY);
  const float pixel[2] = {12.0f, 80.0f};
  float out[3];
  view3d_view_vector(r, pixel, out);
  const float expected[3] = {0.0f, 0.0f, -1.0f};
  expect_near3(out, expected, 0.0f, "view vector");
}

// Orthographic camera view: the camera frame is zoomed and shifted inside the
// region. Identity matrices, zoom 0 (factor (sqrt 2)^2), pixel at the region
// centre, camera view offset (0.05, -0.05), depth point at z = 5.
TEST_F(ViewProjection, CameraViewShiftFollowsSensorFit) {
  const float factor = 1.4142135f * 1.4142135f;
  const struct {
    const char* what;
    int width, height, fit;
    float dx, dy;  // expected world x, y
  } cases[] = {
      // Horizontal: shift y scaled by width / height.
      {"automatic, wide", 200, 100, 0, factor * (0.1f + 0.05f), factor * (0.05f * 2.0f - 0.05f)},
      {"horizontal, tall", 100, 200, 1, factor * (0.1f + 0.05f), factor * (0.05f * 0.5f - 0.05f)},
      // Vertical: shift x scaled by height / width.
      {"automatic, tall", 100, 200, 0, factor * (0.1f * 2.0f + 0.05f), factor * (0.05f - 0.05f)},
      {"vertical, wide", 200, 100, 2, factor * (0.1f * 0.5f + 0.05f), factor * (0.05f - 0.05f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* r = fakehost_view_region(host_, FAKEHOST_VIEW_ORTHO_IDENTITY, c.width, c.height);
    fakehost_view_set_camera_view(r, 0.0f, 0.05f, -0.05f);
    void* camera = fakehost_camera_object(host_, 0.2f, 0.1f, c.fit);
    void* v3d = fakehost_view3d(host_, 100.0f, camera);
    const float depth_point[3] = {9.0f, 9.0f, 5.0f};
    const int pixel[2] = {c.width / 2, c.height / 2};
    float out[3];
    view3d_region_to_3d_point(v3d, r, depth_point, pixel, out);
    const float expected[3] = {c.dx, c.dy, 5.0f};
    expect_near3(out, expected, 1e-6f, "point");
  }

  // In camera view the ray starts on the near side and the segment uses clip_range.
  void* r = region(FAKEHOST_VIEW_ORTHO_IDENTITY);
  fakehost_view_set_camera_view(r, 0.0f, 0.0f, 0.0f);
  void* v3d = fakehost_view3d(host_, 100.0f, fakehost_camera_object(host_, 0.0f, 0.0f, 0));
  const float clip_range[2] = {1.0f, 3.0f};
  const float pixel[2] = {100.0f, 50.0f};
  float start[3], end[3];
  ASSERT_TRUE(view3d_region_to_segment(r, v3d, clip_range, pixel, start, end, false));
  const float expected_start[3] = {0.0f, 0.0f, -2.0f}, expected_end[3] = {0.0f, 0.0f, -4.0f};
  expect_near3(start, expected_start, 1e-6f, "camera start");
  expect_near3(end, expected_end, 1e-6f, "camera end");
}

}  // namespace
