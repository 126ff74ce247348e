/*
 * Checks the brush hit tests against a fresh BrushTestScene per test: whether the view counts as
 * x-ray from its shading settings, a 2D test that compares the mouse with a point's projected
 * pixel and the depth image, and a 3D test that measures distance and facing against the brush
 * position and direction. Each test edits the scene's mouse, depth image, x-ray state or context
 * fields, then calls the function under test. Depth is looked up at index x + width * y, the pixel
 * the point projects to.
 */
#include "brush/hit_test.h"

#include <cmath>

#include <gtest/gtest.h>

#include "math/vector.h"
#include "tests/brush/brush_test_scene.h"

namespace hit_test_test {

// Uses VIEW3D_PROJ_TEST_WINDOW, so a point that falls outside the window returns a status other
// than VIEW3D_PROJ_OK instead of a pixel.
int pixel_of(const BrushTestScene& s, const float world[3], int out[2]) {
  return view3d_project_to_region_int(s.region, world, out, VIEW3D_PROJ_TEST_WINDOW);
}

// The cases require the flag that matches the shading type (xray_wire for the wire type, xray
// otherwise) and that flag's own alpha below 1. For example, type 0 with xray and alpha 1.0 is not
// x-ray even though wire_alpha is 0.5.
TEST(BrushViewIsXray, ShadingTypeChoosesFlagAndAlpha) {
  BrushTestScene s;
  constexpr uint8_t wire = host::Host3DView::shading_type_wire;
  constexpr int16_t xray = host::Host3DView::shading_flag_xray;
  constexpr int16_t xray_wire = host::Host3DView::shading_flag_xray_wire;
  struct Case {
    uint8_t type;
    int16_t flag;
    float alpha, wire_alpha;
    bool xray;
  } cases[] = {
      {0, xray, 0.5f, 1.0f, true},
      {0, xray, 1.0f, 0.5f, false},
      {0, xray_wire, 0.5f, 0.5f, false},
      {wire, xray_wire, 1.0f, 0.5f, true},
      {wire, xray, 0.5f, 1.0f, false},
      {wire, xray_wire, 0.5f, 1.0f, false},
      {3, xray | xray_wire, 0.9f, 1.0f, true},
      {0, 0, 0.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    host_set(s.view3d, host::Host3DView::shading_type, c.type);
    host_set(s.view3d, host::Host3DView::shading_flag, c.flag);
    host_set(s.view3d, host::Host3DView::xray_alpha, c.alpha);
    host_set(s.view3d, host::Host3DView::xray_alpha_wire, c.wire_alpha);
    EXPECT_EQ(brush_view_is_xray(s.view3d), c.xray) << int(c.type) << " " << c.flag;
  }
}

// Offset (30, 40) is exactly 50 pixels away, so it hits at radius 50. Offset (30, 41) is about
// 50.48 and misses, and radius 49.99 misses the exact 50.
TEST(BrushHitTest2d, RadiusIsInclusiveInWholePixels) {
  BrushTestScene s;
  const float* p = s.root(0);
  int px[2];
  ASSERT_EQ(pixel_of(s, p, px), VIEW3D_PROJ_OK);
  struct Case {
    int dx, dy;
    float radius;
    bool hit;
  } cases[] = {{30, 40, 50.0f, true}, {30, 41, 50.0f, false}, {-30, -40, 50.0f, true},
               {0, 0, 0.0f, true},    {1, 0, 0.5f, false},    {30, 40, 49.99f, false}};
  for (const Case& c : cases) {
    s.mouse[0] = px[0] + c.dx;
    s.mouse[1] = px[1] + c.dy;
    // Preset to -1 so a miss can be seen to leave d unwritten, while a hit writes the Euclidean
    // pixel distance.
    float d = -1.0f;
    EXPECT_EQ(brush_hit_test_2d(&s.ctx, p, &d, c.radius), c.hit) << c.dx << "," << c.dy << " r " << c.radius;
    if (c.hit) EXPECT_FLOAT_EQ(d, std::sqrt(float(c.dx * c.dx + c.dy * c.dy)));
    else EXPECT_EQ(d, -1.0f);
  }
  // A null distance pointer is accepted.
  EXPECT_TRUE(brush_hit_test_2d(&s.ctx, p, nullptr, 100.0f));
}

// The point at x 1.5 projects outside the region. Neither a huge radius nor x-ray makes it hit.
TEST(BrushHitTest2d, OutsideTheRegionNeverHits) {
  BrushTestScene s;
  const float outside[3] = {1.5f, 0.0f, 0.0f};
  s.mouse[0] = 199;
  s.mouse[1] = 100;
  for (bool xray : {false, true}) {
    s.set_xray(xray);
    EXPECT_FALSE(brush_hit_test_2d(&s.ctx, outside, nullptr, 1e6f)) << xray;
  }
}

TEST(BrushHitTest2d, DepthImageHidesOnlyBeyondTheBias) {
  BrushTestScene s;
  const float* p = s.root(0);  // window depth 0.5 in this view
  int px[2];
  ASSERT_EQ(pixel_of(s, p, px), VIEW3D_PROJ_OK);
  s.mouse_at(p);
  // A reference into the depth image at the point's own pixel, so each case rewrites the depth the
  // point is compared with.
  float& depth = s.depth[static_cast<size_t>(px[0] + s.opt.width * px[1])];
  struct Case {
    float depth;
    bool xray, hit;
  } cases[] = {
      {1.0f, false, true},           {0.5f - 0.5e-5f, false, true}, {0.5f - 2e-5f, false, false},
      {0.0f, false, false},          {0.0f, true, true},
  };
  // Against window depth 0.5, a stored 0.5 − 0.5e-5 still hits while 0.5 − 2e-5 hides the point,
  // so the bias lies between those. With x-ray, even depth 0 hits.
  for (const Case& c : cases) {
    depth = c.depth;
    s.set_xray(c.xray);
    EXPECT_EQ(brush_hit_test_2d(&s.ctx, p, nullptr, 10.0f), c.hit) << c.depth << " xray " << c.xray;
  }
  // With x-ray the depth image is not read at all.
  s.ctx.depth = nullptr;
  EXPECT_TRUE(brush_hit_test_2d(&s.ctx, p, nullptr, 10.0f));
}

TEST(BrushHitTest2d, PixelOutsideTheDepthImageMissesUnlessXray) {
  BrushTestScene s;
  const float* p = s.root(0);  // pixel (50, 50)
  s.mouse_at(p);
  // Narrowing depth_width to 40 puts pixel x 50 outside the depth image: a miss, unless x-ray
  // skips the lookup.
  s.ctx.depth_width = 40;
  EXPECT_FALSE(brush_hit_test_2d(&s.ctx, p, nullptr, 10.0f));
  s.set_xray(true);
  EXPECT_TRUE(brush_hit_test_2d(&s.ctx, p, nullptr, 10.0f));
}

// dir3d is used as passed: a root passes when its normal points along dir3d,
// and a point further along dir3d than the brush plane is rejected.
TEST(BrushHitTest3d, DirectionSignConvention) {
  BrushTestScene s;
  s.set_xray(true);
  const float* root = s.root(0);
  const void* particle = fakehost_particle(s.psys, 0);
  s.dir3d[0] = 0.0f;
  s.dir3d[1] = 0.0f;
  s.dir3d[2] = 1.0f;
  // The facing check reads ctx.dir3d_object, so it must be set together with dir3d.
  s.ctx.dir3d_object[2] = 1.0f;
  vec3_copy(s.pos3d, root);
  float d = -1.0f;
  EXPECT_TRUE(brush_hit_test_3d(&s.ctx, particle, root, &d));  // normal (0, 0, 1)
  // The brush sits exactly on the root, so the reported distance is 0.
  EXPECT_EQ(d, 0.0f);

  s.pos3d[2] = root[2] - 0.002f;  // the root lies 0.002 along +dir3d
  EXPECT_FALSE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));
  s.pos3d[2] = root[2] + 0.002f;  // 0.002 along -dir3d
  EXPECT_TRUE(brush_hit_test_3d(&s.ctx, particle, root, &d));
  EXPECT_NEAR(d, 0.002f, 1e-7f);

  // Reverse face 0's winding: its normal becomes (0, 0, -1).
  void* face = host_elem(host_get(s.mesh, host::Mesh::faces), host::MFace::stride, 0);
  uint32_t* v = host_ptr(face, host::MFace::verts);
  std::swap(v[1], v[3]);
  s.pos3d[2] = root[2];
  EXPECT_FALSE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));
  s.ctx.dir3d_object[2] = -1.0f;  // the object-space direction decides the facing
  EXPECT_TRUE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));
}

TEST(BrushHitTest3d, RejectsRadiusRegionDepthAndUnmappedRoots) {
  BrushTestScene s;
  const float* root = s.root(0);
  void* particle = fakehost_particle(s.psys, 0);
  vec3_copy(s.pos3d, root);
  s.pos3d[0] += 0.0625f;  // exact in binary, so the distance is exactly the radius
  s.ctx.rad_3d = 0.0625f;
  EXPECT_TRUE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));
  // At 0.062, just below the 0.0625 distance, the root falls outside the radius.
  s.ctx.rad_3d = 0.062f;
  EXPECT_FALSE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));
  s.ctx.rad_3d = 0.1f;

  // Without a particle system there is no root to test.
  EXPECT_FALSE(brush_hit_test_3d(&s.ctx, nullptr, root, nullptr));

  // Hidden behind the depth image, unless x-ray.
  int px[2];
  ASSERT_EQ(pixel_of(s, root, px), VIEW3D_PROJ_OK);
  // A stored depth of 0.4 lies in front of the root's own, hiding it.
  s.depth[static_cast<size_t>(px[0] + s.opt.width * px[1])] = 0.4f;
  EXPECT_FALSE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));
  s.set_xray(true);
  EXPECT_TRUE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));

  // Outside the region: never, x-ray or not.
  const float outside[3] = {1.02f, -0.5f, 0.0f};
  // The radius is large enough that only the region check can reject the point.
  s.ctx.rad_3d = 10.0f;
  EXPECT_FALSE(brush_hit_test_3d(&s.ctx, particle, outside, nullptr));

  // A root that does not map onto the emitter.
  host_set(particle, host::ParticleData::emitter_index, -1);
  // An emitter index of -1 maps the root onto no emitter face.
  EXPECT_FALSE(brush_hit_test_3d(&s.ctx, particle, root, nullptr));
}

}  // namespace
