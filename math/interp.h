// Interpolation weights on triangles and polygons, and cubic Hermite points. Weights
// written here are stored in host particle records, so none may come out NaN.
#pragma once

#include "math/vector.h"

// Barycentric weights of p in the plane of the triangle, projected on the two axes
// of the normal's smaller components; all 0.33333334 when a weight is not finite.
void tri_weights_3d(float out[3], const float v1[3], const float v2[3], const float v3[3], const float p[3]);

// 2-D barycentric weights with each raw weight clamped at 0 before normalising; all
// 0.33333334 when a weight is not finite.
void tri2d_weights_clamped(const float v1[2], const float v2[2], const float v3[2], const float p[2],
                           float out[3]);

// Unclamped 2-D barycentric weights (w3 = 1 - w1 - w2). A degenerate triangle gives
// 0.33333334 each and false.
bool tri2d_weights(const float v1[2], const float v2[2], const float v3[2], const float p[2], float out[3]);

// Mean-value coordinates of p over the n-gon `vertices` (n >= 3). p on a vertex
// gives 1 there, p on an edge splits it linearly.
void poly_mean_value_weights(float* out, const float (*vertices)[3], int count, const float p[3]);

// Position and derivative of the cubic Hermite segment p0 (tangent m0) to p1 (m1).
void cubic_hermite_point(float position[3], float derivative[3], const float p0[3], const float m0[3],
                         const float p1[3], const float m1[3], float t);
