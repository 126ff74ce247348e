// Normals, planes, closest points, containment and intersection tests. Planes are
// float[4]: normal and d = -(normal . point). Pure functions on caller storage.
#pragma once

#include <cstdint>

#include "math/vector.h"

// Unit normal of (v1 - v2) x (v2 - v3) and its length; zero vector and 0 when the
// triangle is degenerate.
float tri_normal(float out[3], const float v1[3], const float v2[3], const float v3[3]);
float quad_normal(float out[3], const float v1[3], const float v2[3], const float v3[3], const float v4[3]);
// (v1 - v2) x (v2 - v3), not normalised.
void tri_cross(float out[3], const float v1[3], const float v2[3], const float v3[3]);
float tri_area(const float v1[3], const float v2[3], const float v3[3]);

// Twice the area with the opposite sign of the counter-clockwise convention
// (positive for a clockwise ring in a y-up frame); 0 for no points.
float poly2d_signed_area2(const float (*points)[2], uint32_t count);

inline void plane_from_point_normal(float plane[4], const float point[3], const float normal[3]) {
  vec3_copy(plane, normal);
  plane[3] = -vec3_dot(normal, point);
}

// Closest point of segment ab; a degenerate segment gives a.
void segment_closest_point(float out[3], const float point[3], const float a[3], const float b[3]);
float segment_dist_squared(const float point[3], const float a[3], const float b[3]);
// Closest point of triangle abc by Voronoi regions. Where an edge or the face case
// would divide by zero (coincident corners) the nearest point of the three edges is
// used instead.
void tri_closest_point(float out[3], const float point[3], const float a[3], const float b[3],
                       const float c[3]);

// 1 when p is inside or on a triangle (counter-clockwise in y-up), -1 inside a
// clockwise one, 0 outside.
inline int tri2d_contains_point(const float p[2], const float v1[2], const float v2[2], const float v3[2]) {
  const float a[2] = {v1[0] - p[0], v1[1] - p[1]};
  const float b[2] = {v2[0] - p[0], v2[1] - p[1]};
  const float c[2] = {v3[0] - p[0], v3[1] - p[1]};
  const float s1 = vec2_cross(a, b), s2 = vec2_cross(b, c), s3 = vec2_cross(c, a);
  if (s1 >= 0.0f && s2 >= 0.0f && s3 >= 0.0f) return 1;
  if (s1 < 0.0f && s2 < 0.0f && s3 < 0.0f) return -1;
  return 0;
}
int quad2d_contains_point(const float p[2], const float v1[2], const float v2[2], const float v3[2],
                          const float v4[2]);

// Moeller-Trumbore for the segment p1-p2; lambda is written once computed, uv (may
// be null) on a hit. A non-finite determinant is no hit.
bool segment_tri_intersect(const float p1[3], const float p2[3], const float v0[3], const float v1[3],
                           const float v2[3], float* lambda, float uv[2]);
// False (lambda unwritten) for a direction parallel to the plane; with
// reject_negative, false for a plane behind the origin (lambda still written).
bool ray_plane_intersect(const float origin[3], const float direction[3], const float plane[4], float* lambda,
                         bool reject_negative);

// Strict overlap on every axis.
inline bool aabb_overlap(const float min1[3], const float max1[3], const float min2[3], const float max2[3]) {
  return max2[0] > min1[0] && max1[0] > min2[0] && max2[1] > min1[1] && max1[1] > min2[1] &&
         max2[2] > min1[2] && max1[2] > min2[2];
}

// Factor of the point's projection on the line; 0 for a zero direction.
inline float line_closest_factor(const float point[3], const float line_point[3], const float direction[3]) {
  const float m = vec3_dot(direction, direction);
  if (!(m > 0.0f)) return 0.0f;
  float d[3];
  vec3_sub(d, point, line_point);
  return vec3_dot(d, direction) / m;
}

// Clips the segment to the inside (n . p + w >= 0) of every plane; false when
// nothing remains, including a segment wholly outside a parallel plane. out1 may be
// p1 and out2 may be p2.
bool segment_clip_planes(const float p1[3], const float p2[3], const float (*planes)[4], int count,
                         float out1[3], float out2[3]);

// Rows map a point to coordinates in the normal's plane (x, y) and along -normal (z).
void mat3_projection_for_normal(float out[3][3], const float normal[3]);

// Equirectangular coordinates of a direction; (0, 0) for a zero direction.
void dir_to_sphere_uv(float* u, float* v, float x, float y, float z);

// ---------------------------------------------------------------------------------
// Spare queries.

float line_dist_squared(const float point[3], const float l1[3], const float l2[3]);
float line_dist(const float point[3], const float l1[3], const float l2[3]);
// Closest point on the line through l1 and l2 (or origin + t*dir); returns t.
float line_closest_point(float out[3], const float point[3], const float l1[3], const float l2[3]);
float line_closest_point_dir(float out[3], const float point[3], const float origin[3], const float dir[3]);
// Projection factor of the point, or `fallback` when the squared length of the
// direction (segment) is not above `threshold`.
float dir_point_factor(const float point[3], const float origin[3], const float dir[3], float threshold,
                       float fallback);
float segment_point_factor(const float point[3], const float a[3], const float b[3], float threshold,
                           float fallback);

// Per axis, the box corner met first (near) and last (far) along a direction.
void aabb_corners_by_direction(const float dir[3], const float bbmin[3], const float bbmax[3], float near_out[3],
                               float far_out[3]);

// Squared screen distance from a mouse position to the screen rectangle of a box
// projected by a 4x4 matrix; 0 inside it.
struct DistProjectedAabbPrecalc {
  float projmat[4][4];
  float half_winsize[2];
  float mval[2];
};
void dist_projected_aabb_precalc(DistProjectedAabbPrecalc* pre, const float projmat[4][4],
                                 const float half_winsize[2], const float mval[2]);
float dist_projected_aabb_squared(const DistProjectedAabbPrecalc* pre, const float bbmin[3],
                                  const float bbmax[3]);

// Watertight ray-triangle test: shear set-up per ray direction, then per triangle.
struct RayWatertightPrecalc {
  int kx, ky, kz;
  float sx, sy, sz;
};
void ray_watertight_precalc(RayWatertightPrecalc* pre, const float dir[3]);
bool ray_tri_intersect_watertight(const RayWatertightPrecalc* pre, const float origin[3], const float v0[3],
                                  const float v1[3], const float v2[3], float* lambda, float uv[2]);

// Point and direction of the line shared by two planes; false when parallel.
bool plane_plane_intersect(float point[3], float dir[3], const float plane_a[4], const float plane_b[4]);

// 0 when the box lies outside a plane, 1 when it crosses one, 2 when inside all.
int aabb_planes_test(const float bbmin[3], const float bbmax[3], const float (*planes)[4], int count);

// First contact of a sphere of `radius` moving from p1 to p2 with a triangle: the
// factor along the motion and the contact point.
bool sphere_sweep_tri_intersect(const float p1[3], const float p2[3], float radius, const float v0[3],
                                const float v1[3], const float v2[3], float* lambda, float ipoint[3]);

// Slab test with reciprocal directions.
struct RayAabbPrecalc {
  float origin[3];
  double inv_dir[3];
  int sign[3];
};
void ray_aabb_precalc(RayAabbPrecalc* pre, const float origin[3], const float dir[3]);
bool ray_aabb_intersect(const RayAabbPrecalc* pre, const float bbmin[3], const float bbmax[3], float* near_out,
                        float* far_out);

// Up to six normalised planes of a projection matrix; any output may be null.
void planes_from_projmat(const float mat[4][4], float left[4], float right[4], float bottom[4], float top[4],
                         float near_plane[4], float far_plane[4]);
