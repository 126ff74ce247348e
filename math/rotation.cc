/*
 * Converts rotations between quaternions (w in q[0]), matrices stored as m[column][row], and
 * axis-angle forms, and builds rotations and frames that carry one vector onto another.
 * quat_to_mat3 underlies the matrix forms of quaternions and the twist steps of mat3_to_quat_via_z
 * and quat_from_track_axis, while mat3_from_axis_sin_cos underlies the axis rotations and
 * mat3_between_vecs. Functions taking an arbitrary axis normalise it first and give identity for a
 * zero axis; the _unit variants use the axis as given.
 */
#include "math/rotation.h"

#include <cmath>

void quat_slerp(float R[4], const float A[4], const float B[4], float t) {
  float a[4] = {A[0], A[1], A[2], A[3]};
  float c = quat_dot(a, B);
  // Negating a when the dot product is negative interpolates along the shorter arc.
  if (c < 0.0f) {
    c = -c;
    a[0] = -a[0]; a[1] = -a[1]; a[2] = -a[2]; a[3] = -a[3];
  }
  float w0, w1;
  // Near-parallel inputs would divide by a sine close to 0, so they blend linearly; that branch
  // does not renormalise R.
  if (fabsf(c) < 0.9999f) {
    const float angle = acosf(c);
    const float s = sinf(angle);
    w0 = sinf((1.0f - t) * angle) / s;
    w1 = sinf(t * angle) / s;
  } else {
    w0 = 1.0f - t;
    w1 = t;
  }
  for (int i = 0; i < 4; i++) R[i] = a[i] * w0 + B[i] * w1;
}

void quat_to_mat3(float m[3][3], const float q[4]) {
  const double sqrt2 = 1.4142135623730951;
  // Scaling each component by sqrt(2) makes W*W equal 2w^2, so 1 - Y*Y - Z*Z is 1 - 2y^2 - 2z^2
  // and W*Z + X*Y is 2(wz + xy); working in double rounds each entry only once. The result is a
  // rotation only for a unit q.
  const double W = double(q[0]) * sqrt2, X = double(q[1]) * sqrt2;
  const double Y = double(q[2]) * sqrt2, Z = double(q[3]) * sqrt2;
  m[0][0] = float((1.0 - Y * Y) - Z * Z);
  m[1][1] = float((1.0 - X * X) - Z * Z);
  m[2][2] = float((1.0 - X * X) - Y * Y);
  m[0][1] = float(W * Z + X * Y);
  m[1][0] = float(X * Y - W * Z);
  m[0][2] = float(X * Z - W * Y);
  m[2][0] = float(W * Y + X * Z);
  m[1][2] = float(W * X + Y * Z);
  m[2][1] = float(Y * Z - W * X);
}

void quat_to_mat4(float m[4][4], const float q[4]) {
  float r[3][3];
  quat_to_mat3(r, q);
  mat4_from_mat3(m, r);
}

void mat3_normalized_to_quat(float q[4], const float n[3][3]) {
  const float tr = n[0][0] + n[1][1] + n[2][2];
  // A positive trace keeps s away from 0; for the identity, tr = 3, s = 4 and q = (1, 0, 0, 0).
  if (tr > 0.0f) {
    const float s = 2.0f * sqrtf(tr + 1.0f);
    const float r = 1.0f / s;
    q[0] = 0.25f * s;
    q[1] = (n[1][2] - n[2][1]) * r;
    q[2] = (n[2][0] - n[0][2]) * r;
    q[3] = (n[0][1] - n[1][0]) * r;
  } else {
    // Otherwise the largest diagonal entry picks the component computed from the square root,
    // which keeps s away from 0.
    if (n[0][0] > n[1][1] && n[0][0] > n[2][2]) {
      const float s = 2.0f * sqrtf(1.0f + n[0][0] - n[1][1] - n[2][2]);
      const float r = 1.0f / s;
      q[1] = 0.25f * s;
      q[2] = (n[1][0] + n[0][1]) * r;
      q[3] = (n[2][0] + n[0][2]) * r;
      q[0] = (n[1][2] - n[2][1]) * r;
    } else if (n[1][1] > n[2][2]) {
      const float s = 2.0f * sqrtf(1.0f + n[1][1] - n[0][0] - n[2][2]);
      const float r = 1.0f / s;
      q[2] = 0.25f * s;
      q[0] = (n[2][0] - n[0][2]) * r;
      q[1] = (n[1][0] + n[0][1]) * r;
      q[3] = (n[2][1] + n[1][2]) * r;
    } else {
      const float s = 2.0f * sqrtf(1.0f + n[2][2] - n[0][0] - n[1][1]);
      const float r = 1.0f / s;
      q[3] = 0.25f * s;
      q[0] = (n[0][1] - n[1][0]) * r;
      q[1] = (n[2][0] + n[0][2]) * r;
      q[2] = (n[2][1] + n[1][2]) * r;
    }
    // The trace branch always gives w > 0; here the sign is flipped so w is not negative.
    if (q[0] < 0.0f) quat_scale(q, -1.0f);
  }
  quat_normalize(q);
}

void mat3_to_quat(float q[4], const float m[3][3]) {
  float n[3][3];
  // Normalising the axes removes scale before the conversion.
  mat3_normalize_axes_to(n, m);
  mat3_normalized_to_quat(q, n);
}

void mat4_to_quat(float q[4], const float m[4][4]) {
  float r[3][3];
  mat3_from_mat4(r, m);
  mat3_to_quat(q, r);
}

void mat3_to_quat_via_z(float q[4], const float m[3][3]) {
  float n[3][3];
  mat3_normalize_axes_to(n, m);

  // Tilt: the rotation carrying z onto the normalised z column.
  float nor[3] = {n[2][1], -n[2][0], 0.0f};
  const float c = n[2][2];
  if (vec3_normalize(nor) == 0.0f && c < 0.0f) {
    // z flipped exactly: any axis in the xy plane serves; without one the
    // half-turn would be lost and the result be no rotation at all.
    vec3_set(nor, 1.0f, 0.0f, 0.0f);
  }
  // Half of the tilt angle, as a quaternion uses half-angles.
  const float h = 0.5f * clamped_acosf(c);
  const float sh = sinf(h);
  const float q1[4] = {cosf(h), -nor[0] * sh, -nor[1] * sh, -nor[2] * sh};

  // Twist: the x column turned back by the inverse tilt, measured in the xy plane.
  float r[3][3], ri[3][3];
  quat_to_mat3(r, q1);
  mat3_invert(ri, r);
  mat3_transform_vec_in_place(ri, n[0]);
  // a is already a half angle: if the turned-back x column points along +y, atan2 gives 90
  // degrees, a = 45 degrees and q2 is a 90-degree turn about z.
  const float a = 0.5f * atan2f(n[0][1], n[0][0]);
  const float q2[4] = {cosf(a), 0.0f, 0.0f, sinf(a)};
  quat_multiply(q, q1, q2);
}

void quat_between_vecs(float q[4], const float a[3], const float b[3]) {
  float axis[3];
  vec3_cross(axis, a, b);
  const float s = vec3_length_squared(axis);
  // Parallel or near-parallel vectors fall through to the identity and half-turn cases.
  if (s > VEC_ZERO_LENGTH_SQ) {
    const float len = sqrtf(s);
    vec3_scale_in_place(axis, 1.0f / len);
    if (len > VEC_FLOAT_EPSILON) {
      const float theta = vec3_angle_normalized(a, b);
      float sn, cs;
      math_sincos(theta * 0.5f, &sn, &cs);
      q[0] = cs; q[1] = axis[0] * sn; q[2] = axis[1] * sn; q[3] = axis[2] * sn;
      return;
    }
  }
  if (vec3_dot(a, b) > 0.0f) {
    quat_identity(q);
    return;
  }
  vec3_orthogonal(axis, a);
  if (vec3_normalize(axis) == 0.0f) {
    quat_identity(q);
    return;
  }
  q[0] = QUAT_HALF_TURN_W; q[1] = axis[0]; q[2] = axis[1]; q[3] = axis[2];
}

void mat3_between_vecs(float m[3][3], const float a[3], const float b[3]) {
  float axis[3];
  vec3_cross(axis, a, b);
  // |a x b| is used as the sine and a . b as the cosine, which are the rotation's own only for
  // unit a and b.
  const float len = vec3_normalize(axis);
  const float c = vec3_dot(a, b);
  if (len > VEC_FLOAT_EPSILON) {
    mat3_from_axis_sin_cos(m, axis, len, c);
  } else if (c > 0.0f) {
    mat3_identity(m);
  } else {
    float o[3];
    vec3_orthogonal(o, a);
    vec3_normalize(o);
    for (int col = 0; col < 3; col++)
      for (int row = 0; row < 3; row++) m[col][row] = 2.0f * o[col] * o[row] - (col == row ? 1.0f : 0.0f);
  }
}

void quat_from_track_axis(float q[4], const float v[3], int16_t axis_code, int16_t up_code) {
  quat_identity(q);
  const float len = vec3_length(v);
  if (len == 0.0f) return;

  // Codes 0 to 2 track the negated vector along axis k, codes 3 to 5 the vector itself along axis
  // k - 3.
  int k = axis_code;
  float t[3];
  if (k > 2) {
    vec3_copy(t, v);
    k -= 3;
  } else {
    vec3_negate(t, v);
  }

  float nor[3], co;
  if (k == 0) {
    // nor is axis k crossed with t; when t lies almost along the axis this is near zero, so a
    // fixed perpendicular component is set instead.
    vec3_set(nor, 0.0f, -t[2], t[1]);
    if (fabsf(t[1]) + fabsf(t[2]) < 1e-4f) nor[1] = 1.0f;
    co = t[0];
  } else if (k == 1) {
    vec3_set(nor, t[2], 0.0f, -t[0]);
    if (fabsf(t[0]) + fabsf(t[2]) < 1e-4f) nor[2] = 1.0f;
    co = t[1];
  } else {
    vec3_set(nor, -t[1], t[0], 0.0f);
    if (fabsf(t[0]) + fabsf(t[1]) < 1e-4f) nor[0] = 1.0f;
    co = t[2];
  }
  co /= len;
  vec3_normalize(nor);

  const float h = 0.5f * clamped_acosf(co);
  const float sh = sinf(h);
  q[0] = cosf(h); q[1] = nor[0] * sh; q[2] = nor[1] * sh; q[3] = nor[2] * sh;

  // With up_code equal to k only the tilt is returned.
  if (k == up_code) return;

  float m[3][3];
  quat_to_mat3(m, q);
  const float* f = m[2];
  float a;
  if (k == 0) {
    a = up_code == 1 ? 0.5f * atan2f(f[2], f[1]) : -0.5f * atan2f(f[1], f[2]);
  } else if (k == 1) {
    a = up_code == 0 ? -0.5f * atan2f(f[2], f[0]) : 0.5f * atan2f(f[0], f[2]);
  } else {
    a = up_code == 0 ? 0.5f * atan2f(-f[1], -f[0]) : -0.5f * atan2f(-f[0], -f[1]);
  }
  float s, c;
  math_sincos(a, &s, &c);
  // Dividing by len makes t * s a unit axis times sin(a), so q2 twists by 2a about the tracked
  // direction; it is the left factor of the product.
  s = s / len;
  const float q2[4] = {c, t[0] * s, t[1] * s, t[2] * s};
  quat_multiply(q, q2, q);
}

void quat_from_axis_angle(float q[4], const float axis[3], float angle) {
  float n[3];
  if (vec3_normalize_to(n, axis) == 0.0f) {
    quat_identity(q);
    return;
  }
  quat_from_unit_axis_angle(q, n, angle);
}

void quat_from_unit_axis_angle(float q[4], const float n[3], float angle) {
  float s, c;
  math_sincos(angle * 0.5f, &s, &c);
  // Half the angle goes into the components, so angle pi gives w = 0.
  q[0] = c; q[1] = n[0] * s; q[2] = n[1] * s; q[3] = n[2] * s;
}

void mat3_from_axis_sin_cos(float m[3][3], const float n[3], float s, float c) {
  // Rodrigues form from the full angle's sine and cosine; n = (0, 0, 1), s = 1, c = 0 gives column
  // 0 = (0, 1, 0), a 90-degree turn carrying x to y.
  const float k = 1.0f - c;
  m[0][0] = n[0] * n[0] * k + c;
  m[1][1] = n[1] * n[1] * k + c;
  m[2][2] = n[2] * n[2] * k + c;
  m[0][1] = s * n[2] + n[0] * n[1] * k;
  m[1][0] = n[0] * n[1] * k - s * n[2];
  m[0][2] = n[0] * n[2] * k - n[1] * s;
  m[2][0] = n[1] * s + n[0] * n[2] * k;
  m[1][2] = n[0] * s + n[1] * n[2] * k;
  m[2][1] = n[1] * n[2] * k - n[0] * s;
}

void mat3_from_axis_angle(float m[3][3], const float axis[3], float angle) {
  float n[3];
  if (vec3_normalize_to(n, axis) == 0.0f) {
    mat3_identity(m);
    return;
  }
  mat3_from_unit_axis_angle(m, n, angle);
}

void mat3_from_unit_axis_angle(float m[3][3], const float n[3], float angle) {
  float s, c;
  math_sincos(angle, &s, &c);
  mat3_from_axis_sin_cos(m, n, s, c);
}

void mat3_from_named_axis_angle(float m[3][3], char axis, float angle) {
  // Any other letter leaves m unwritten.
  if (axis != 'X' && axis != 'Y' && axis != 'Z') return;
  float s, c;
  math_sincos(angle, &s, &c);
  if (axis == 'X') {
    vec3_set(m[0], 1.0f, 0.0f, 0.0f);
    vec3_set(m[1], 0.0f, c, s);
    vec3_set(m[2], 0.0f, -s, c);
  } else if (axis == 'Y') {
    vec3_set(m[0], c, 0.0f, -s);
    vec3_set(m[1], 0.0f, 1.0f, 0.0f);
    vec3_set(m[2], s, 0.0f, c);
  } else {
    vec3_set(m[0], c, s, 0.0f);
    vec3_set(m[1], -s, c, 0.0f);
    vec3_set(m[2], 0.0f, 0.0f, 1.0f);
  }
}

void mat4_from_named_axis_angle(float m[4][4], char axis, float angle) {
  if (axis != 'X' && axis != 'Y' && axis != 'Z') return;
  float r[3][3];
  mat3_from_named_axis_angle(r, axis, angle);
  mat4_from_mat3(m, r);
}

void mat2_from_angle(float m[2][2], float angle) {
  float s, c;
  math_sincos(angle, &s, &c);
  // Column 0 is (c, s), so angle pi/2 maps x onto y.
  m[0][0] = c; m[0][1] = s;
  m[1][0] = -s; m[1][1] = c;
}

void vec3_rotate_unit_axis(float out[3], const float v[3], const float axis[3], float angle) {
  float s, c, m[3][3];
  math_sincos(angle, &s, &c);
  mat3_from_axis_sin_cos(m, axis, s, c);
  mat3_transform_vec(out, m, v);
}

void vec3_rotate_axis(float out[3], const float v[3], const float axis[3], float angle) {
  float n[3];
  vec3_normalize_to(n, axis);
  vec3_rotate_unit_axis(out, v, n, angle);
}

// Builds rows out[2] along the sum of the normalised inputs, made perpendicular to b - a, and
// out[1] opposite b - a, then re-orthogonalises by two cross products. When b - a is near zero,
// out[1] starts as +z; when the bisector vanishes, all rows are zero.
void rotation_frame_from_vectors(float out[3][3], const float a[3], const float b[3]) {
  float an[3], bn[3], d[3], s[3], dn[3];
  vec3_normalize_to(an, a);
  vec3_normalize_to(bn, b);
  vec3_sub(d, b, a);
  vec3_add(s, an, bn);
  if (vec3_length_squared(d) > VEC_ZERO_LENGTH_SQ) {
    vec3_normalize_to(dn, d);
    const float along = vec3_dot(s, dn);
    vec3_madd(s, s, dn, -along);
    if (vec3_normalize(s) == 0.0f) vec3_orthogonal(s, dn);
  } else {
    vec3_zero(dn);
  }
  if (!(vec3_length_squared(s) > VEC_ZERO_LENGTH_SQ)) {
    for (int r = 0; r < 3; r++) vec3_zero(out[r]);
    return;
  }
  vec3_normalize_to(out[2], s);
  if (vec3_length_squared(d) > VEC_ZERO_LENGTH_SQ) {
    vec3_negate(out[1], dn);
  } else {
    vec3_set(out[1], -0.0f, -0.0f, 1.0f);
  }
  vec3_cross(out[0], out[2], out[1]);
  vec3_normalize(out[0]);
  vec3_cross(out[1], out[2], out[0]);
  vec3_normalize(out[1]);
}

// Same matrix as mat3_from_axis_sin_cos written through flat column-major indices; n is not
// normalised.
void mat3_from_axis_angle_rodrigues(float out[3][3], const float n[3], float angle) {
  float s, c;
  math_sincos(angle, &s, &c);
  const float t = 1.0f - c;
  float* m = &out[0][0];
  m[0] = n[0] * n[0] * t + c;
  m[1] = n[0] * n[1] * t + s * n[2];
  m[2] = n[0] * n[2] * t - s * n[1];
  m[3] = n[0] * n[1] * t - s * n[2];
  m[4] = n[1] * n[1] * t + c;
  m[5] = n[1] * n[2] * t + s * n[0];
  m[6] = n[0] * n[2] * t + s * n[1];
  m[7] = n[1] * n[2] * t - s * n[0];
  m[8] = n[2] * n[2] * t + c;
}

float vec3_angle_degrees_negated(const float a[3], const float b[3]) {
  // Identical vectors return 0 before the division, and !(q <= 1) also turns the NaN from a
  // zero-length input into 0.
  if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) return 0.0f;
  const float q = vec3_dot(a, b) / (vec3_length(a) * vec3_length(b));
  if (!(q <= 1.0f)) return 0.0f;
  // Rounding can push q just below -1; that is a straight angle, not NaN.
  return -clamped_acosf(q) / DEG_TO_RAD_F;
}

bool mat3_equal_within(const float a[3][3], const float b[3][3], float tolerance) {
  for (int c = 0; c < 3; c++) {
    for (int r = 0; r < 3; r++) {
      // Written as !(<=) so a NaN difference counts as unequal; the tolerance itself is inclusive.
      if (!(std::fabs(a[c][r] - b[c][r]) <= tolerance)) return false;
    }
  }
  return true;
}
