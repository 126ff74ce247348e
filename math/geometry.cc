/*
 * Geometric queries on float arrays owned by the caller: normals and areas of triangles and quads,
 * closest points on segments, lines and triangles, 2D containment, and intersections of segments,
 * rays, planes, boxes and swept spheres. Each function writes only its outputs and keeps no state
 * between calls. Repeated queries are split in two: a precalc call fills a small struct once per
 * ray, direction or view, and a test reads it for each primitive, so the struct must be filled
 * first. The closest-point routines build on one another: segment_closest_point serves the segment
 * distance and the triangle edge fallback, and the line queries share one projection factor.
 */
#include "math/geometry.h"

#include <cfloat>

#include "math/matrix.h"

// The cross product of two edges. Its length is twice the triangle's area, and it follows the
// right-hand rule for v1, v2, v3: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1).
void tri_cross(float out[3], const float v1[3], const float v2[3], const float v3[3]) {
  float a[3], b[3];
  vec3_sub(a, v1, v2);
  vec3_sub(b, v2, v3);
  vec3_cross(out, a, b);
}

float tri_normal(float out[3], const float v1[3], const float v2[3], const float v3[3]) {
  tri_cross(out, v1, v2, v3);
  return vec3_normalize(out);
}

// Crosses the diagonals v1 - v3 and v2 - v4 rather than two edges. The unit square (0,0), (1,0),
// (1,1), (0,1) gives (0, 0, 2) before normalising, so counter-clockwise order points along +z, as
// in tri_normal.
float quad_normal(float out[3], const float v1[3], const float v2[3], const float v3[3], const float v4[3]) {
  float a[3], b[3];
  vec3_sub(a, v1, v3);
  vec3_sub(b, v2, v4);
  vec3_cross(out, a, b);
  return vec3_normalize(out);
}

// Half the cross length, so (0,0,0), (1,0,0), (0,1,0) gives 0.5.
float tri_area(const float v1[3], const float v2[3], const float v3[3]) {
  float n[3];
  tri_cross(n, v1, v2, v3);
  return 0.5f * vec3_length(n);
}

// Each edge adds (y_prev + y_cur)(x_cur - x_prev). For the counter-clockwise unit square only the
// edge from (1,1) to (0,1) is non-zero, giving -2.
float poly2d_signed_area2(const float (*points)[2], uint32_t count) {
  if (count == 0) return 0.0f;
  float sum = 0.0f;
  // Starting from the last point makes the closing edge the first term, so it needs no special
  // case.
  const float* prev = points[count - 1];
  for (uint32_t i = 0; i < count; i++) {
    const float* cur = points[i];
    sum += (prev[1] + cur[1]) * (cur[0] - prev[0]);
    prev = cur;
  }
  return sum;
}

void segment_closest_point(float out[3], const float point[3], const float a[3], const float b[3]) {
  float ab[3], ap[3];
  vec3_sub(ab, b, a);
  vec3_sub(ap, point, a);
  // t is the projection factor of point along ab, 0 at a and 1 at b. A zero-length ab gives 0/0;
  // that NaN fails both tests below and lands on a. Example with a = (0,0,0) and b = (2,0,0):
  // point (1,5,0) gives t = 0.5 and (1,0,0), while (3,0,0) gives t = 1.5 and b.
  const float t = vec3_dot(ap, ab) / vec3_dot(ab, ab);
  if (t > 0.0f && t < 1.0f) {
    vec3_madd(out, a, ab, t);
  } else if (t >= 1.0f) {
    vec3_copy(out, b);
  } else {
    vec3_copy(out, a);
  }
}

float segment_dist_squared(const float point[3], const float a[3], const float b[3]) {
  float c[3];
  segment_closest_point(c, point, a, b);
  return vec3_distance_squared(point, c);
}

// The nearest of the three edges' closest points, the first smallest winning.
static void tri_closest_point_on_edges(float out[3], const float p[3], const float a[3], const float b[3],
                                       const float c[3]) {
  float best[3], cand[3];
  segment_closest_point(best, p, a, b);
  float best_d = vec3_distance_squared(p, best);
  segment_closest_point(cand, p, b, c);
  float d = vec3_distance_squared(p, cand);
  if (d < best_d) {
    best_d = d;
    vec3_copy(best, cand);
  }
  segment_closest_point(cand, p, c, a);
  d = vec3_distance_squared(p, cand);
  if (d < best_d) vec3_copy(best, cand);
  vec3_copy(out, best);
}

// Tests the regions in a fixed order: vertex a, vertex b, edge ab, vertex c, edge ac, edge bc,
// then the face. Each test relies on the earlier ones having failed. d1 to d6 project p - a, p - b
// and p - c onto ab and ac.
void tri_closest_point(float out[3], const float p[3], const float a[3], const float b[3], const float c[3]) {
  float ab[3], ac[3], ap[3], bp[3], cp[3];
  vec3_sub(ab, b, a);
  vec3_sub(ac, c, a);
  vec3_sub(ap, p, a);
  const float d1 = vec3_dot(ab, ap);
  const float d2 = vec3_dot(ac, ap);
  // Both projections are non-positive, so p lies behind a along both edges and a is nearest.
  if (d1 <= 0.0f && d2 <= 0.0f) {
    vec3_copy(out, a);
    return;
  }
  vec3_sub(bp, p, b);
  const float d3 = vec3_dot(ab, bp);
  const float d4 = vec3_dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) {
    vec3_copy(out, b);
    return;
  }
  // vc, vb and va are the unnormalised barycentric weights of c, b and a. Example a = (0,0,0), b =
  // (2,0,0), c = (0,2,0), p = (1,-1,0): d1 = 2, d2 = -2, d3 = -2, d4 = -2 and vc = -8. Edge ab is
  // chosen with factor 2 / 4 = 0.5, giving (1,0,0).
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
    const float den = d1 - d3;
    // d1 - d3 equals |ab|^2, so it is zero only when a and b coincide; likewise d2 - d6 is |ac|^2
    // and the bc denominator is |bc|^2.
    if (den == 0.0f) {
      tri_closest_point_on_edges(out, p, a, b, c);
      return;
    }
    vec3_madd(out, a, ab, d1 / den);
    return;
  }
  vec3_sub(cp, p, c);
  const float d5 = vec3_dot(ab, cp);
  const float d6 = vec3_dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) {
    vec3_copy(out, c);
    return;
  }
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
    const float den = d2 - d6;
    if (den == 0.0f) {
      tri_closest_point_on_edges(out, p, a, b, c);
      return;
    }
    vec3_madd(out, a, ac, d2 / den);
    return;
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
    const float den = (d4 - d3) + (d5 - d6);
    if (den == 0.0f) {
      tri_closest_point_on_edges(out, p, a, b, c);
      return;
    }
    float bc[3];
    vec3_sub(bc, c, b);
    vec3_madd(out, b, bc, (d4 - d3) / den);
    return;
  }
  // Face region. With the triangle above and p = (0.5,0.5,1): va = 8, vb = 4 and vc = 4, so v = w
  // = 0.25 and the result is (0.5,0.5,0), p dropped onto the face.
  const float sum = va + vb + vc;
  if (sum == 0.0f) {
    tri_closest_point_on_edges(out, p, a, b, c);
    return;
  }
  const float s = 1.0f / sum;
  const float v = vb * s, w = vc * s;
  for (int i = 0; i < 3; i++) out[i] = a[i] + ab[i] * v + ac[i] * w;
}

// Crosses the corner vectors around p pairwise in ring order. All four non-negative gives 1 and
// all negative gives -1. A zero counts only toward the first case, so a point on an edge of a
// clockwise quad returns 0.
int quad2d_contains_point(const float p[2], const float v1[2], const float v2[2], const float v3[2],
                          const float v4[2]) {
  const float a[2] = {v1[0] - p[0], v1[1] - p[1]};
  const float b[2] = {v2[0] - p[0], v2[1] - p[1]};
  const float c[2] = {v3[0] - p[0], v3[1] - p[1]};
  const float d[2] = {v4[0] - p[0], v4[1] - p[1]};
  const float s1 = vec2_cross(a, b), s2 = vec2_cross(b, c), s3 = vec2_cross(c, d), s4 = vec2_cross(d, a);
  if (s1 >= 0.0f && s2 >= 0.0f && s3 >= 0.0f && s4 >= 0.0f) return 1;
  if (s1 < 0.0f && s2 < 0.0f && s3 < 0.0f && s4 < 0.0f) return -1;
  return 0;
}

// det is e1 . (d x e2), which is zero when the segment is parallel to the triangle's plane. u and
// v are the weights of v1 and v2, and l is the fraction from p1 to p2. Each is range-checked as
// soon as it is known, so a miss exits early.
bool segment_tri_intersect(const float p1[3], const float p2[3], const float v0[3], const float v1[3],
                           const float v2[3], float* lambda, float uv[2]) {
  float d[3], e1[3], e2[3], q[3], s[3], r[3];
  vec3_sub(d, p2, p1);
  vec3_sub(e1, v1, v0);
  vec3_sub(e2, v2, v0);
  vec3_cross(q, d, e2);
  const float det = vec3_dot(e1, q);
  // NaN input would otherwise pass every range test below and report a hit.
  if (det == 0.0f || !(fabsf(det) <= FLT_MAX)) return false;
  vec3_sub(s, p1, v0);
  const float u = vec3_dot(s, q) / det;
  if (u < 0.0f || u > 1.0f) return false;
  vec3_cross(r, s, e1);
  const float v = vec3_dot(d, r) / det;
  if (v < 0.0f || u + v > 1.0f) return false;
  const float l = vec3_dot(e2, r) / det;
  *lambda = l;
  if (l < 0.0f || l > 1.0f) return false;
  if (uv) {
    uv[0] = u;
    uv[1] = v;
  }
  return true;
}

bool ray_plane_intersect(const float origin[3], const float direction[3], const float plane[4], float* lambda,
                         bool reject_negative) {
  const float k = vec3_dot(plane, direction);
  if (k == 0.0f) return false;
  float c[3], oc[3];
  // c is the plane's point nearest the world origin, -d / |n|^2 times the normal, so the normal
  // need not be unit length. Example: plane (0,0,1,-2), origin (0,0,0) and direction (0,0,1) give
  // c = (0,0,2), k = 1 and lambda = 2.
  vec3_scale(c, plane, -plane[3] / vec3_dot(plane, plane));
  vec3_sub(oc, origin, c);
  const float l = -vec3_dot(oc, plane) / k;
  *lambda = l;
  return !(reject_negative && l < 0.0f);
}

bool segment_clip_planes(const float p1[3], const float p2[3], const float (*planes)[4], int count,
                         float out1[3], float out2[3]) {
  // Held in locals: the outputs may be the inputs.
  float start[3], d[3];
  vec3_copy(start, p1);
  vec3_sub(d, p2, p1);
  // For each plane, m is the signed value at p1 and k its change over the whole segment. The value
  // at t is m + k t, crossing zero at t = -m / k. t0 and t1 only ever narrow.
  float t0 = 0.0f, t1 = 1.0f;
  for (int i = 0; i < count; i++) {
    const float* plane = planes[i];
    const float k = vec3_dot(plane, d);
    const float m = vec3_dot(plane, start) + plane[3];
    if (k == 0.0f) {
      // Parallel: wholly outside or wholly unaffected.
      if (m < 0.0f) return false;
      continue;
    }
    const float t = -m / k;
    if (k > 0.0f) {
      // k <= -m means the value at p2, m + k, is not positive while p1 is already outside, so the
      // segment never gets strictly inside this plane.
      if (k <= -m) return false;
      // Entering from outside raises t0, and an entry after the current exit t1 leaves nothing.
      // Example: plane (0,0,1,0), p1 = (0,0,-1), p2 = (0,0,1) give k = 2 and m = -1. t0 becomes
      // 0.5 and the result runs from (0,0,0) to (0,0,1).
      if (m < 0.0f && t > t0) {
        if (t > t1) return false;
        t0 = t;
      }
    } else {
      // A falling value that starts on or outside the plane stays outside.
      if (m <= 0.0f) return false;
      // k < -m means p2 is outside, so the exit point lowers t1.
      if (k < -m && t < t1) {
        if (t < t0) return false;
        t1 = t;
      }
    }
  }
  vec3_madd(out1, start, d, t0);
  vec3_madd(out2, start, d, t1);
  return true;
}

void mat3_projection_for_normal(float out[3][3], const float normal[3]) {
  // The flipped normal goes in row 2 and the basis helper fills rows 0 and 1 from it. The in-place
  // transpose then turns the three rows into columns.
  vec3_negate(out[2], normal);
  vec3_orthonormal_basis(out[0], out[1], out[2]);
  mat3_transpose_in_place(out);
}

void dir_to_sphere_uv(float* u, float* v, float x, float y, float z) {
  const float len = sqrtf(x * x + y * y + z * z);
  // The negated comparison also sends a NaN length to (0, 0).
  if (!(len > 0.0f)) {
    *u = 0.0f;
    *v = 0.0f;
    return;
  }
  *u = (x != 0.0f || y != 0.0f) ? (1.0f - atan2f(x, y) / VEC_PI) * 0.5f : 0.0f;
  const float c = z / len;
  // Rounding can push z / len just past ±1, outside acosf's domain. The ends map straight to v = 0
  // (down z) and v = 1 (up z).
  if (c <= -1.0f) {
    *v = 0.0f;
  } else if (c >= 1.0f) {
    *v = 1.0f;
  } else {
    *v = 1.0f - acosf(c) / VEC_PI;
  }
}

// ---------------------------------------------------------------------------------
// Spare queries.

float line_closest_point_dir(float out[3], const float point[3], const float origin[3], const float dir[3]) {
  // t is in units of dir, so origin + t dir is the projection even for a non-unit dir.
  const float t = line_closest_factor(point, origin, dir);
  vec3_madd(out, origin, dir, t);
  return t;
}

float line_closest_point(float out[3], const float point[3], const float l1[3], const float l2[3]) {
  float dir[3];
  vec3_sub(dir, l2, l1);
  return line_closest_point_dir(out, point, l1, dir);
}

float line_dist_squared(const float point[3], const float l1[3], const float l2[3]) {
  float c[3];
  line_closest_point(c, point, l1, l2);
  return vec3_distance_squared(point, c);
}

float line_dist(const float point[3], const float l1[3], const float l2[3]) {
  return sqrtf(line_dist_squared(point, l1, l2));
}

float dir_point_factor(const float point[3], const float origin[3], const float dir[3], float threshold,
                       float fallback) {
  const float m = vec3_dot(dir, dir);
  // The negated comparison also returns fallback when m is NaN.
  if (!(m > threshold)) return fallback;
  float d[3];
  vec3_sub(d, point, origin);
  return vec3_dot(d, dir) / m;
}

float segment_point_factor(const float point[3], const float a[3], const float b[3], float threshold,
                           float fallback) {
  float dir[3];
  vec3_sub(dir, b, a);
  return dir_point_factor(point, a, dir, threshold, fallback);
}

void aabb_corners_by_direction(const float dir[3], const float bbmin[3], const float bbmax[3], float near_out[3],
                               float far_out[3]) {
  for (int i = 0; i < 3; i++) {
    // A zero component counts as positive, which puts bbmin on the near side.
    if (dir[i] < 0.0f) {
      near_out[i] = bbmax[i];
      far_out[i] = bbmin[i];
    } else {
      near_out[i] = bbmin[i];
      far_out[i] = bbmax[i];
    }
  }
}

void dist_projected_aabb_precalc(DistProjectedAabbPrecalc* pre, const float projmat[4][4],
                                 const float half_winsize[2], const float mval[2]) {
  mat4_copy(pre->projmat, projmat);
  vec2_copy(pre->half_winsize, half_winsize);
  vec2_copy(pre->mval, mval);
}

float dist_projected_aabb_squared(const DistProjectedAabbPrecalc* pre, const float bbmin[3],
                                  const float bbmax[3]) {
  // The bounds start inverted so the first corner sets both.
  float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
  for (int i = 0; i < 8; i++) {
    // Bits 0, 1 and 2 of i pick min or max on x, y and z, covering all eight corners.
    const float corner[3] = {(i & 1) ? bbmax[0] : bbmin[0], (i & 2) ? bbmax[1] : bbmin[1],
                             (i & 4) ? bbmax[2] : bbmin[2]};
    float h[4];
    mat4_transform_point_vec4(h, pre->projmat, corner);
    for (int a = 0; a < 2; a++) {
      // Divides by w to reach the -1..1 range, then scales to 0..2 half_winsize. With half_winsize
      // 100, x = 0 maps to 100.
      const float s = (h[a] / h[3] + 1.0f) * pre->half_winsize[a];
      if (s < lo[a]) lo[a] = s;
      if (s > hi[a]) hi[a] = s;
    }
  }
  float dist_sq = 0.0f;
  for (int a = 0; a < 2; a++) {
    float d = 0.0f;
    // The gap is zero on an axis where mval lies inside the span. The squared gaps add, so a mouse
    // 3 left of and 4 above the rectangle gives 25.
    if (pre->mval[a] < lo[a]) d = lo[a] - pre->mval[a];
    else if (pre->mval[a] > hi[a]) d = pre->mval[a] - hi[a];
    dist_sq += d * d;
  }
  return dist_sq;
}

void ray_watertight_precalc(RayWatertightPrecalc* pre, const float dir[3]) {
  int kz = 0;
  // kz is the axis where dir is largest, and the strict comparisons keep the lower index on ties.
  // kx and ky follow kz cyclically.
  if (fabsf(dir[1]) > fabsf(dir[kz])) kz = 1;
  if (fabsf(dir[2]) > fabsf(dir[kz])) kz = 2;
  int kx = kz == 2 ? 0 : kz + 1;
  int ky = kx == 2 ? 0 : kx + 1;
  // Keep the winding of the sheared triangle.
  if (dir[kz] < 0.0f) {
    const int t = kx;
    kx = ky;
    ky = t;
  }
  pre->kx = kx;
  pre->ky = ky;
  pre->kz = kz;
  // Example dir = (0,0,-2): kz = 2, kx and ky swap to 1 and 0, sz = -0.5 and sx = sy = 0.
  pre->sz = 1.0f / dir[kz];
  pre->sx = dir[kx] * pre->sz;
  pre->sy = dir[ky] * pre->sz;
}

bool ray_tri_intersect_watertight(const RayWatertightPrecalc* pre, const float origin[3], const float v0[3],
                                  const float v1[3], const float v2[3], float* lambda, float uv[2]) {
  const int kx = pre->kx, ky = pre->ky, kz = pre->kz;
  float a[3], b[3], c[3];
  // Moves the corners so the ray origin is at zero, then shears them so the ray runs along the kz
  // axis. u, v and w are then the 2D edge functions at the origin: the unnormalised weights of v0,
  // v1 and v2.
  vec3_sub(a, v0, origin);
  vec3_sub(b, v1, origin);
  vec3_sub(c, v2, origin);
  const float ax = a[kx] - pre->sx * a[kz], ay = a[ky] - pre->sy * a[kz];
  const float bx = b[kx] - pre->sx * b[kz], by = b[ky] - pre->sy * b[kz];
  const float cx = c[kx] - pre->sx * c[kz], cy = c[ky] - pre->sy * c[kz];
  const float u = cx * by - cy * bx;
  const float v = ax * cy - ay * cx;
  const float w = bx * ay - by * ax;
  // Mixed signs mean the origin lies outside. Both windings pass, and a zero may join either sign,
  // so hits on a shared edge are kept.
  if ((u < 0.0f || v < 0.0f || w < 0.0f) && (u > 0.0f || v > 0.0f || w > 0.0f)) return false;
  const float det = u + v + w;
  if (det == 0.0f || !(fabsf(det) <= FLT_MAX)) return false;
  const float az = pre->sz * a[kz], bz = pre->sz * b[kz], cz = pre->sz * c[kz];
  // t blends the scaled depths by the weights, so t / det is the distance in units of dir. There
  // is no sign test, so a triangle behind the origin returns true with a negative lambda.
  const float t = u * az + v * bz + w * cz;
  const float inv = 1.0f / det;
  *lambda = t * inv;
  if (uv) {
    uv[0] = u * inv;
    uv[1] = v * inv;
  }
  return true;
}

bool plane_plane_intersect(float point[3], float dir[3], const float plane_a[4], const float plane_b[4]) {
  float u[3];
  vec3_cross(u, plane_a, plane_b);
  // u is the line's direction, of length |n_a| |n_b| times the sine of their angle, and it is
  // returned without normalising.
  const float det = vec3_dot(u, u);
  if (det == 0.0f) return false;
  // With n . x = h per plane: x = (h_a (n_b x u) + h_b (u x n_a)) / |u|^2.
  float ca[3], cb[3];
  vec3_cross(ca, plane_b, u);
  vec3_cross(cb, u, plane_a);
  const float ha = -plane_a[3], hb = -plane_b[3];
  // Both cross terms are perpendicular to u, so the point found is the line's point nearest the
  // world origin.
  for (int i = 0; i < 3; i++) point[i] = (ca[i] * ha + cb[i] * hb) / det;
  vec3_copy(dir, u);
  return true;
}

int aabb_planes_test(const float bbmin[3], const float bbmax[3], const float (*planes)[4], int count) {
  // Starts at 2 (inside), which is also the result when there are no planes.
  int result = 2;
  for (int i = 0; i < count; i++) {
    const float* pl = planes[i];
    float far_pt[3], near_pt[3];
    for (int a = 0; a < 3; a++) {
      // far_pt is the corner with the largest value along the normal and near_pt the one with the
      // smallest.
      far_pt[a] = pl[a] > 0.0f ? bbmax[a] : bbmin[a];
      near_pt[a] = pl[a] > 0.0f ? bbmin[a] : bbmax[a];
    }
    // Even the most positive corner is outside, and no later plane can change that, so it returns
    // at once.
    if (vec3_dot(pl, far_pt) + pl[3] < 0.0f) return 0;
    // The box crosses this plane. Scanning continues, since a later plane may still exclude it.
    if (vec3_dot(pl, near_pt) + pl[3] < 0.0f) result = 1;
  }
  return result;
}

// Smallest root of a x^2 + b x + c in [0, limit], if any.
static bool lowest_root(float a, float b, float c, float limit, float* root) {
  // Linear case. With b = 0 there is no single root.
  if (a == 0.0f) {
    if (b == 0.0f) return false;
    const float r = -c / b;
    if (r >= 0.0f && r <= limit) {
      *root = r;
      return true;
    }
    return false;
  }
  const float disc = b * b - 4.0f * a * c;
  if (disc < 0.0f) return false;
  const float sq = sqrtf(disc);
  float r1 = (-b - sq) / (2.0f * a);
  float r2 = (-b + sq) / (2.0f * a);
  // A negative a swaps which formula gives the smaller root, so the roots are sorted before
  // testing.
  if (r1 > r2) {
    const float t = r1;
    r1 = r2;
    r2 = t;
  }
  if (r1 >= 0.0f && r1 <= limit) {
    *root = r1;
    return true;
  }
  if (r2 >= 0.0f && r2 <= limit) {
    *root = r2;
    return true;
  }
  return false;
}

bool sphere_sweep_tri_intersect(const float p1[3], const float p2[3], float radius, const float v0[3],
                                const float v1[3], const float v2[3], float* lambda, float ipoint[3]) {
  float e1[3], e2[3], nor[3], vel[3], rel[3];
  vec3_sub(e1, v1, v0);
  vec3_sub(e2, v2, v0);
  vec3_cross(nor, e1, e2);
  // A zero normal means a degenerate triangle.
  if (vec3_normalize(nor) == 0.0f) return false;
  vec3_sub(vel, p2, p1);
  vec3_sub(rel, p1, v0);
  float dist = vec3_dot(rel, nor);
  // Flips the normal toward the sphere's start, so dist is its non-negative distance from the
  // plane.
  if (dist < 0.0f) {
    vec3_negate(nor, nor);
    dist = -dist;
  }
  const float nv = vec3_dot(nor, vel);
  const float r2 = radius * radius;

  // Face: the sphere touches the plane at t0; a touch point inside the triangle wins.
  bool embedded = false;
  float t0 = 0.0f;
  if (nv == 0.0f) {
    if (dist >= radius) return false;
    embedded = true;
  } else {
    // ta and tb are the times at which the signed distance dist + nv t equals radius and -radius.
    float ta = (radius - dist) / nv, tb = (-radius - dist) / nv;
    if (ta > tb) {
      const float t = ta;
      ta = tb;
      tb = t;
    }
    // The sphere's slab around the plane is not reached within the motion.
    if (ta > 1.0f || tb < 0.0f) return false;
    t0 = ta < 0.0f ? 0.0f : ta;
    // With ta < 0 the sphere already overlaps the plane at p1. There is then no face contact time,
    // and only the vertex and edge tests run.
    if (ta < 0.0f) embedded = true;
  }
  if (!embedded) {
    float touch[3];
    vec3_madd(touch, p1, vel, t0);
    // The point on the plane under the sphere's centre at t0.
    vec3_madd(touch, touch, nor, -radius);
    float w[3], c1[3], c2[3], c3[3], d0[3], d1[3], d2[3];
    vec3_sub(d0, v0, touch);
    vec3_sub(d1, v1, touch);
    vec3_sub(d2, v2, touch);
    vec3_cross(c1, d0, d1);
    vec3_cross(c2, d1, d2);
    vec3_cross(c3, d2, d0);
    w[0] = vec3_dot(c1, nor);
    w[1] = vec3_dot(c2, nor);
    w[2] = vec3_dot(c3, nor);
    // The three cross products along the normal share a sign only when touch lies inside the
    // triangle or on its edge, for either winding.
    if ((w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f) || (w[0] <= 0.0f && w[1] <= 0.0f && w[2] <= 0.0f)) {
      *lambda = t0;
      vec3_copy(ipoint, touch);
      return true;
    }
  }

  // Vertices and edges: earliest root of the distance equation.
  float best = 1.0f;
  bool found = false;
  const float vel2 = vec3_dot(vel, vel);
  const float* verts[3] = {v0, v1, v2};
  for (int i = 0; i < 3; i++) {
    float pv[3], root;
    vec3_sub(pv, p1, verts[i]);
    // Solves |p1 + t vel - vertex|^2 = radius^2 as vel2 t^2 + b t + c = 0.
    const float b = 2.0f * vec3_dot(vel, pv);
    const float c = vec3_dot(pv, pv) - r2;
    if (lowest_root(vel2, b, c, best, &root)) {
      best = root;
      found = true;
      vec3_copy(ipoint, verts[i]);
    }
  }
  for (int i = 0; i < 3; i++) {
    const float* va = verts[i];
    const float* vb = verts[(i + 1) % 3];
    float edge[3], base[3], root;
    vec3_sub(edge, vb, va);
    vec3_sub(base, va, p1);
    const float edge2 = vec3_dot(edge, edge);
    const float edge_vel = vec3_dot(edge, vel);
    const float edge_base = vec3_dot(edge, base);
    // Coefficients for the distance from the moving centre to the edge's infinite line, scaled by
    // edge2. f below then checks that the contact lies between va and vb.
    const float a = edge2 * -vel2 + edge_vel * edge_vel;
    const float b = edge2 * (2.0f * vec3_dot(vel, base)) - 2.0f * edge_vel * edge_base;
    const float c = edge2 * (r2 - vec3_dot(base, base)) + edge_base * edge_base;
    if (lowest_root(a, b, c, best, &root)) {
      // f is the contact's position along the edge, 0 at va and 1 at vb.
      const float f = (edge_vel * root - edge_base) / edge2;
      if (f >= 0.0f && f <= 1.0f) {
        best = root;
        found = true;
        vec3_madd(ipoint, va, edge, f);
      }
    }
  }
  // lambda is left untouched on a miss.
  if (found) *lambda = best;
  return found;
}

void ray_aabb_precalc(RayAabbPrecalc* pre, const float origin[3], const float dir[3]) {
  vec3_copy(pre->origin, origin);
  for (int i = 0; i < 3; i++) {
    // A component whose magnitude is not above VEC_ZERO_LENGTH_SQ gets DBL_MAX instead of an
    // infinite reciprocal. sign picks the bound each axis is entered through, 1 for a negative
    // direction.
    pre->inv_dir[i] = fabsf(dir[i]) > VEC_ZERO_LENGTH_SQ ? 1.0 / double(dir[i]) : DBL_MAX;
    pre->sign[i] = pre->inv_dir[i] < 0.0;
  }
}

bool ray_aabb_intersect(const RayAabbPrecalc* pre, const float bbmin[3], const float bbmax[3], float* near_out,
                        float* far_out) {
  const float* bounds[2] = {bbmin, bbmax};
  double tmin = -DBL_MAX, tmax = DBL_MAX;
  for (int i = 0; i < 3; i++) {
    // Entry and exit times for this axis' slab; the ray is in the box where all three slabs
    // overlap.
    const double t_lo = (double(bounds[pre->sign[i]][i]) - pre->origin[i]) * pre->inv_dir[i];
    const double t_hi = (double(bounds[1 - pre->sign[i]][i]) - pre->origin[i]) * pre->inv_dir[i];
    if (t_lo > tmin) tmin = t_lo;
    if (t_hi < tmax) tmax = t_hi;
  }
  // tmax < 0 means the box lies behind the origin. An origin inside the box gives a negative near
  // value.
  if (tmin > tmax || tmax < 0.0) return false;
  if (near_out) *near_out = float(tmin);
  if (far_out) *far_out = float(tmax);
  return true;
}

void planes_from_projmat(const float mat[4][4], float left[4], float right[4], float bottom[4], float top[4],
                         float near_plane[4], float far_plane[4]) {
  float* outs[6] = {left, right, bottom, top, near_plane, far_plane};
  for (int p = 0; p < 6; p++) {
    float* out = outs[p];
    if (!out) continue;
    const int row = p / 2;
    const float sign = (p & 1) ? -1.0f : 1.0f;
    // Each plane is element [c][3] plus element [c][row] (left, bottom, near) or minus it (right,
    // top, far), with row 0, 1, 2 for x, y, z.
    for (int c = 0; c < 4; c++) out[c] = mat[c][3] + sign * mat[c][row];
    const float s = vec3_length_squared(out);
    // Dividing by the normal's length makes plane[3] a distance. A near-zero normal zeroes the
    // whole plane.
    const float f = s > VEC_ZERO_LENGTH_SQ ? 1.0f / sqrtf(s) : 0.0f;
    for (int c = 0; c < 4; c++) out[c] *= f;
  }
}
