/*
 * Tests the geometry helpers from math/geometry.h, with matrix helpers from math/matrix.h, on
 * small axis-aligned shapes whose answers can be traced by hand. It covers normals and areas,
 * closest points, 2D containment, segment, ray and sphere intersections with triangles, planes and
 * boxes, segment clipping, projection matrices, sphere mapping and frustum planes. Many cases pin
 * down edge behaviour: degenerate or coincident input, NaN, parallel directions, boxes that only
 * touch, and which outputs are still written when a call fails.
 */
#include "math/geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "math/matrix.h"

namespace geometry_test {

// Used as one segment endpoint to check that NaN input reports no hit.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Uses exact comparison, so it is only for results that are exact in float, such as clamped
// corners and zeros.
void expect_vec3_eq(const float got[3], float x, float y, float z) {
  EXPECT_EQ(got[0], x);
  EXPECT_EQ(got[1], y);
  EXPECT_EQ(got[2], z);
}

TEST(Geometry, Normals) {
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {2, 2, 2};
  // Prefilled with 9 so the degenerate case shows that the normal is overwritten with zeros rather
  // than left as it was.
  float n[3] = {9, 9, 9};
  // The points a, b and c lie on one line, so the edge cross product has zero length; the call
  // returns 0 and zeroes the normal.
  EXPECT_EQ(tri_normal(n, a, b, c), 0.0f);
  expect_vec3_eq(n, 0, 0, 0);
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  // The unit x and y corners, taken counter-clockwise seen from +z, give the normal (0, 0, 1) and
  // a returned value of 1.
  EXPECT_FLOAT_EQ(tri_normal(n, a, x, y), 1.0f);
  expect_vec3_eq(n, 0, 0, 1);
  const float xy[3] = {1, 1, 0};
  EXPECT_GT(quad_normal(n, a, x, xy, y), 0.0f);
  expect_vec3_eq(n, 0, 0, 1);
  // The area is half the length of the edge cross product: 0.5 for the unit right triangle.
  EXPECT_FLOAT_EQ(tri_area(a, x, y), 0.5f);
}

TEST(Geometry, SignedArea2IsPositiveForClockwise) {
  // The unit square taken clockwise gives +2 (twice its area), the same square counter-clockwise
  // gives -2, and a count of zero corners gives 0.
  const float cw[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const float ccw[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(poly2d_signed_area2(cw, 4), 2.0f);
  EXPECT_EQ(poly2d_signed_area2(ccw, 4), -2.0f);
  EXPECT_EQ(poly2d_signed_area2(cw, 0), 0.0f);
}

TEST(Geometry, TriClosestPoint) {
  const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0};
  struct Case {
    float p[3];
    float out[3];
  };
  // The triangle lies in z = 0. Points beyond a corner clamp to that corner, points over the face
  // drop straight onto it, and points outside an edge land on that edge; for example (2, 2) lands
  // on the midpoint (1, 1) of the edge x + y = 2.
  const Case cases[] = {
      {{3, -1, 0}, {2, 0, 0}},    // beyond b: exactly b
      {{0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}},  // above the face: its projection
      {{-1, -1, 0}, {0, 0, 0}},   // beyond a
      {{1, -1, 0}, {1, 0, 0}},    // edge ab
      {{2, 2, 0}, {1, 1, 0}},     // edge bc
  };
  for (const Case& k : cases) {
    float out[3];
    tri_closest_point(out, k.p, a, b, c);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(out[i], k.out[i]);
  }
}

// Coincident corners make the edge case divide 0 by 0; the nearest point of the
// three edges replaces the NaN.
TEST(Geometry, TriClosestPointWithCoincidentCorners) {
  const float a[3] = {0, 0, 0}, c[3] = {2, 0, 0}, p[3] = {1, 1, 0};
  float out[3];
  tri_closest_point(out, p, a, a, c);
  expect_vec3_eq(out, 1, 0, 0);
  // All three corners equal: that point.
  tri_closest_point(out, p, c, c, c);
  expect_vec3_eq(out, 2, 0, 0);
}

TEST(Geometry, SegmentClosestPoint) {
  const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
  struct Case {
    float p[3];
    float out[3];
  };
  // The first case is the perpendicular foot on the segment, and the second and third clamp to b
  // and a.
  const Case cases[] = {{{1, 3, 0}, {1, 0, 0}}, {{9, 1, 0}, {4, 0, 0}}, {{-2, 1, 0}, {0, 0, 0}}};
  for (const Case& k : cases) {
    float out[3];
    segment_closest_point(out, k.p, a, b);
    expect_vec3_eq(out, k.out[0], k.out[1], k.out[2]);
  }
  float out[3];
  segment_closest_point(out, b, a, a);  // degenerate segment: a
  expect_vec3_eq(out, 0, 0, 0);
  // With both ends at a, the distance from b = (4, 0, 0) is 4, and its square is 16.
  EXPECT_EQ(segment_dist_squared(b, a, a), 16.0f);
}

TEST(Geometry, PointInTriangleAndQuad2d) {
  const float v1[2] = {0, 0}, v2[2] = {2, 0}, v3[2] = {0, 2}, v4[2] = {2, 2};
  struct Case {
    float p[2];
    bool ccw;
    int result;
  };
  // Passing the corners in reverse swaps the sign of the inside result, so a nonzero result also
  // reports the winding; a point outside gives 0 in either order.
  const Case cases[] = {
      {{0.5f, 0.5f}, true, 1},
      {{0.5f, 0.5f}, false, -1},
      {{1, 0}, true, 1},  // on an edge: zero counts as non-negative
      {{3, 3}, true, 0},
      {{3, 3}, false, 0},
  };
  for (const Case& c : cases) {
    const int r = c.ccw ? tri2d_contains_point(c.p, v1, v2, v3) : tri2d_contains_point(c.p, v1, v3, v2);
    EXPECT_EQ(r, c.result);
  }
  const float p[2] = {1.5f, 1.5f};
  // The corner order (0,0), (2,0), (2,2), (0,2) is counter-clockwise and gives 1, the reverse
  // order gives -1, and (-1, 1) lies outside and gives 0.
  EXPECT_EQ(quad2d_contains_point(p, v1, v2, v4, v3), 1);
  EXPECT_EQ(quad2d_contains_point(p, v1, v3, v4, v2), -1);
  const float out[2] = {-1, 1};
  EXPECT_EQ(quad2d_contains_point(out, v1, v2, v4, v3), 0);
}

TEST(Geometry, SegmentTriIntersect) {
  const float v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};
  struct Case {
    float p1[3], p2[3];
    bool hit;
  };
  // In the hit case the segment runs from z = 1 to z = -1 and crosses z = 0 halfway, so lambda is
  // 0.5; the crossing (0.25, 0.25) gives 0.25 for both uv entries.
  const Case cases[] = {
      {{0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true},
      {{0.25f, 0.25f, 2}, {0.25f, 0.25f, 1}, false},  // plane beyond p2
      {{2, 2, 1}, {2, 2, -1}, false},                 // outside the triangle
      {{0, 0, 1}, {1, 0, 1}, false},                  // parallel
      {{kNaN, 0.25f, 1}, {0.25f, 0.25f, -1}, false},  // NaN: no hit
  };
  for (const Case& c : cases) {
    // The -7 sentinels show which outputs a call writes.
    float lambda = -7, uv[2] = {-7, -7};
    EXPECT_EQ(segment_tri_intersect(c.p1, c.p2, v0, v1, v2, &lambda, uv), c.hit);
    if (c.hit) {
      EXPECT_FLOAT_EQ(lambda, 0.5f);
      EXPECT_FLOAT_EQ(uv[0], 0.25f);
      EXPECT_FLOAT_EQ(uv[1], 0.25f);
    }
  }
  float lambda = 0;
  const float p1[3] = {0.25f, 0.25f, 2}, p2[3] = {0.25f, 0.25f, 1};
  // The line from z = 2 to z = 1 reaches z = 0 after two segment lengths, so lambda is 2 even
  // though the call reports no hit.
  segment_tri_intersect(p1, p2, v0, v1, v2, &lambda, nullptr);
  EXPECT_FLOAT_EQ(lambda, 2.0f);  // written even when beyond p2
}

TEST(Geometry, RayPlaneIntersect) {
  float plane[4];
  const float point[3] = {0, 0, 5}, normal[3] = {0, 0, 2};
  // The plane's last entry is -dot(point, normal) = -(5 * 2) = -10, so the normal is used as
  // given, without normalising.
  plane_from_point_normal(plane, point, normal);
  EXPECT_EQ(plane[3], -10.0f);
  const float origin[3] = {1, 1, 0}, up[3] = {0, 0, 1}, down[3] = {0, 0, -1}, side[3] = {1, 0, 0};
  float lambda = -1;
  // Going up from z = 0 the plane at z = 5 is 5 away. Going down, lambda is -5: rejected when the
  // last argument is true, accepted when it is false. A parallel direction fails and leaves lambda
  // unchanged.
  EXPECT_TRUE(ray_plane_intersect(origin, up, plane, &lambda, true));
  EXPECT_FLOAT_EQ(lambda, 5.0f);
  EXPECT_FALSE(ray_plane_intersect(origin, down, plane, &lambda, true));
  EXPECT_FLOAT_EQ(lambda, -5.0f);
  EXPECT_TRUE(ray_plane_intersect(origin, down, plane, &lambda, false));
  lambda = 42;
  EXPECT_FALSE(ray_plane_intersect(origin, side, plane, &lambda, false));
  EXPECT_EQ(lambda, 42.0f);
}

TEST(Geometry, AabbOverlapIsStrict) {
  const float mn1[3] = {0, 0, 0}, mx1[3] = {1, 1, 1};
  const float mn2[3] = {1, 0, 0}, mx2[3] = {2, 1, 1};
  const float mn3[3] = {0.5f, 0.5f, 0.5f}, mx3[3] = {2, 2, 2};
  // These boxes only share the face x = 1, which does not count as overlap.
  EXPECT_FALSE(aabb_overlap(mn1, mx1, mn2, mx2));
  EXPECT_TRUE(aabb_overlap(mn1, mx1, mn3, mx3));
}

TEST(Geometry, LineClosestFactor) {
  const float p[3] = {3, 1, 0}, o[3] = {1, 0, 0}, d[3] = {4, 0, 0}, zero[3] = {0, 0, 0};
  // The offset p - o = (2, 1, 0) has a dot product of 8 with d, and dividing by |d|^2 = 16 gives
  // 0.5. A zero direction gives 0 instead of dividing by zero.
  EXPECT_FLOAT_EQ(line_closest_factor(p, o, d), 0.5f);
  EXPECT_EQ(line_closest_factor(p, o, zero), 0.0f);
  float out[3];
  EXPECT_FLOAT_EQ(line_closest_point_dir(out, p, o, d), 0.5f);
  expect_vec3_eq(out, 3, 0, 0);
  // The closest point (3, 0, 0) is 1 away from p along y.
  EXPECT_FLOAT_EQ(line_dist(p, o, d), 1.0f);
  // A segment whose two ends are both o returns the last argument, -1.
  EXPECT_EQ(segment_point_factor(p, o, o, 1e-6f, -1.0f), -1.0f);
}

TEST(Geometry, SegmentClipPlanes) {
  // Inside is n . p + w >= 0.
  const float keep_x_below_1[1][4] = {{-1, 0, 0, 1}};
  const float parallel_outside[1][4] = {{0, 1, 0, -5}};  // y >= 5, segment at y = 0
  const float parallel_inside[1][4] = {{0, 1, 0, 5}};    // y >= -5
  const float p1[3] = {-1, 0, 0}, p2[3] = {3, 0, 0};
  float o1[3], o2[3];
  // The segment from x = -1 to x = 3 is cut at x = 1 by the plane -x + 1 >= 0.
  EXPECT_TRUE(segment_clip_planes(p1, p2, keep_x_below_1, 1, o1, o2));
  expect_vec3_eq(o1, -1, 0, 0);
  expect_vec3_eq(o2, 1, 0, 0);
  // The segment lies wholly in y = 0, parallel to both planes, so it is rejected when on their
  // outer side and kept whole when on their inner side.
  EXPECT_FALSE(segment_clip_planes(p1, p2, parallel_outside, 1, o1, o2));
  EXPECT_TRUE(segment_clip_planes(p1, p2, parallel_inside, 1, o1, o2));
  expect_vec3_eq(o1, -1, 0, 0);
  expect_vec3_eq(o2, 3, 0, 0);

  // Outputs on the inputs, as the view clipping passes them.
  const float both[2][4] = {{-1, 0, 0, 1}, {1, 0, 0, 0}};  // 0 <= x <= 1
  float a[3] = {-1, 0, 0}, b[3] = {3, 0, 0};
  float s1[3], s2[3];
  ASSERT_TRUE(segment_clip_planes(a, b, both, 2, s1, s2));
  // The second call writes over its own inputs and must still match the first call's separate
  // outputs, here clamped to 0 <= x <= 1.
  ASSERT_TRUE(segment_clip_planes(a, b, both, 2, a, b));
  EXPECT_EQ(memcmp(a, s1, sizeof(a)), 0);
  EXPECT_EQ(memcmp(b, s2, sizeof(b)), 0);
  expect_vec3_eq(a, 0, 0, 0);
  expect_vec3_eq(b, 1, 0, 0);

  const float away[1][4] = {{1, 0, 0, -5}};  // x >= 5
  // The segment's largest x is 3, which is wholly below 5.
  EXPECT_FALSE(segment_clip_planes(p1, p2, away, 1, o1, o2));
}

TEST(Geometry, ProjectionForNormal) {
  float n[3] = {0.2f, -0.4f, 0.9f};
  vec3_normalize(n);
  float m[3][3], out[3];
  mat3_projection_for_normal(m, n);
  // The matrix takes the unit normal onto (0, 0, -1).
  mat3_transform_vec(out, m, n);
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out[1], 0.0f, 1e-6f);
  EXPECT_NEAR(out[2], -1.0f, 1e-6f);
  float t[3][3];
  mat3_transpose_to(t, m);
  EXPECT_TRUE(mat3_is_orthonormal(t));
}

TEST(Geometry, DirToSphereUv) {
  struct Case {
    float d[3];
    float u, v;
  };
  // +z maps to v = 1 and the zero vector to (0, 0). -z is given with length 2 and still maps to
  // (0, 0), and +y lands at (0.5, 0.5).
  const Case cases[] = {
      {{0, 0, 1}, 0.0f, 1.0f},
      {{0, 0, 0}, 0.0f, 0.0f},
      {{0, 0, -2}, 0.0f, 0.0f},
      {{0, 1, 0}, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    float u = -1, v = -1;
    dir_to_sphere_uv(&u, &v, c.d[0], c.d[1], c.d[2]);
    EXPECT_FLOAT_EQ(u, c.u);
    EXPECT_FLOAT_EQ(v, c.v);
  }
}

TEST(Geometry, SpareIntersections) {
  // Two planes: x = 1 and y = 2 meet in the line (1, 2, t).
  const float pa[4] = {1, 0, 0, -1}, pb[4] = {0, 1, 0, -2};
  float point[3], dir[3];
  ASSERT_TRUE(plane_plane_intersect(point, dir, pa, pb));
  EXPECT_FLOAT_EQ(point[0], 1.0f);
  EXPECT_FLOAT_EQ(point[1], 2.0f);
  EXPECT_NE(dir[2], 0.0f);
  // A plane against itself has no single line of intersection and fails.
  EXPECT_FALSE(plane_plane_intersect(point, dir, pa, pa));

  // Watertight ray against a triangle.
  const float v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};
  const float origin[3] = {0.25f, 0.25f, 2}, down[3] = {0, 0, -1};
  RayWatertightPrecalc pre;
  ray_watertight_precalc(&pre, down);
  float lambda = 0, uv[2];
  ASSERT_TRUE(ray_tri_intersect_watertight(&pre, origin, v0, v1, v2, &lambda, uv));
  // The ray starts 2 above the triangle with a unit downward direction, so lambda 2 is the
  // distance to the hit.
  EXPECT_FLOAT_EQ(lambda, 2.0f);
  const float off[3] = {2, 2, 2};
  EXPECT_FALSE(ray_tri_intersect_watertight(&pre, off, v0, v1, v2, &lambda, uv));

  // Ray against a box.
  const float bmin[3] = {1, -1, -1}, bmax[3] = {3, 1, 1};
  const float o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, mx[3] = {-1, 0, 0};
  RayAabbPrecalc rp;
  ray_aabb_precalc(&rp, o, x);
  float tn, tf;
  // Along +x from the origin the box spans x = 1 to 3, giving entry 1 and exit 3. The -x direction
  // points away from the box and misses.
  ASSERT_TRUE(ray_aabb_intersect(&rp, bmin, bmax, &tn, &tf));
  EXPECT_FLOAT_EQ(tn, 1.0f);
  EXPECT_FLOAT_EQ(tf, 3.0f);
  ray_aabb_precalc(&rp, o, mx);
  EXPECT_FALSE(ray_aabb_intersect(&rp, bmin, bmax, &tn, &tf));

  // Box against planes: inside all, crossing, outside.
  const float planes[2][4] = {{1, 0, 0, 0}, {-1, 0, 0, 10}};  // 0 <= x <= 10
  const float in_min[3] = {1, 0, 0}, in_max[3] = {2, 1, 1};
  const float cross_min[3] = {-1, 0, 0}, out_min[3] = {-5, 0, 0}, out_max[3] = {-4, 1, 1};
  // The result is 2 for a box inside both planes, 1 for a box whose x from -1 to 2 crosses x = 0,
  // and 0 for a box wholly below x = 0.
  EXPECT_EQ(aabb_planes_test(in_min, in_max, planes, 2), 2);
  EXPECT_EQ(aabb_planes_test(cross_min, in_max, planes, 2), 1);
  EXPECT_EQ(aabb_planes_test(out_min, out_max, planes, 2), 0);
}

TEST(Geometry, SphereSweep) {
  const float v0[3] = {0, 0, 0}, v1[3] = {4, 0, 0}, v2[3] = {0, 4, 0};
  float lambda = -1, ip[3];
  // Straight down onto the face: contact when the centre is one radius above.
  const float a1[3] = {1, 1, 3}, a2[3] = {1, 1, -1};
  ASSERT_TRUE(sphere_sweep_tri_intersect(a1, a2, 1.0f, v0, v1, v2, &lambda, ip));
  EXPECT_FLOAT_EQ(lambda, 0.5f);
  expect_vec3_eq(ip, 1, 1, 0);
  // Beside the triangle, grazing vertex v0.
  const float b1[3] = {-1, -1, 3}, b2[3] = {-1, -1, -3};
  EXPECT_FALSE(sphere_sweep_tri_intersect(b1, b2, 1.0f, v0, v1, v2, &lambda, ip));
  ASSERT_TRUE(sphere_sweep_tri_intersect(b1, b2, 1.5f, v0, v1, v2, &lambda, ip));
  expect_vec3_eq(ip, 0, 0, 0);
  // Towards the edge v0-v1 from outside the triangle.
  const float c1[3] = {2, -3, 0}, c2[3] = {2, 1, 0};
  ASSERT_TRUE(sphere_sweep_tri_intersect(c1, c2, 1.0f, v0, v1, v2, &lambda, ip));
  EXPECT_FLOAT_EQ(lambda, 0.5f);
  EXPECT_FLOAT_EQ(ip[0], 2.0f);
  EXPECT_FLOAT_EQ(ip[1], 0.0f);
}

TEST(Geometry, FrustumPlanesAndProjectedBox) {
  float id[4][4];
  mat4_identity(id);
  float l[4], r[4], n[4];
  // A null pointer skips a plane that is not wanted.
  planes_from_projmat(id, l, r, nullptr, nullptr, n, nullptr);
  // Identity clip space: -1 <= x <= 1.
  const float left_want[4] = {1, 0, 0, 1}, right_want[4] = {-1, 0, 0, 1}, near_want[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(l[i], left_want[i]);
    EXPECT_EQ(r[i], right_want[i]);
    EXPECT_EQ(n[i], near_want[i]);
  }
  float scaled[4][4];
  mat4_copy(scaled, id);
  mat4_scale(scaled, 2.0f);
  planes_from_projmat(scaled, l, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(l[0], 1.0f);  // normalised by the normal's length
  EXPECT_FLOAT_EQ(l[3], 1.0f);

  DistProjectedAabbPrecalc pre;
  const float half[2] = {100, 100}, mouse[2] = {100, 100}, far_mouse[2] = {250, 100};
  dist_projected_aabb_precalc(&pre, id, half, mouse);
  const float bmin[3] = {-0.5f, -0.5f, 0}, bmax[3] = {0.5f, 0.5f, 0};
  // With half extents of 100, the box's clip x of -0.5 to 0.5 covers pixels 50 to 150, so the
  // centre mouse is inside at distance 0 and a mouse at x = 250 is 100 from the edge, giving 100
  // squared.
  EXPECT_EQ(dist_projected_aabb_squared(&pre, bmin, bmax), 0.0f);
  dist_projected_aabb_precalc(&pre, id, half, far_mouse);
  EXPECT_FLOAT_EQ(dist_projected_aabb_squared(&pre, bmin, bmax), 100.0f * 100.0f);

  float nearc[3], farc[3];
  const float d[3] = {1, -1, 0};
  // For the direction (1, -1, 0) the near corner takes min x and max y, and the far corner takes
  // the opposite.
  aabb_corners_by_direction(d, bmin, bmax, nearc, farc);
  expect_vec3_eq(nearc, -0.5f, 0.5f, 0);
  expect_vec3_eq(farc, 0.5f, -0.5f, 0);
}

}  // namespace
