// Quaternions (float[4] as w, x, y, z; identity (1, 0, 0, 0)) and axis-angle
// rotations. Half-turns built from the clamped arc cosine have the scalar
// cosf(pi/2) = -4.371139e-8, not 0, exactly as the host builds them.
#pragma once

#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"

// Degrees to radians, in double and as the float the host's float paths use.
inline constexpr double DEG_TO_RAD = 0.017453292519943295;
inline constexpr float DEG_TO_RAD_F = 0.017453292f;

// cosf of the float nearest pi/2.
constexpr float QUAT_HALF_TURN_W = -4.371139e-8f;

inline void quat_identity(float q[4]) { q[0] = 1.0f; q[1] = 0.0f; q[2] = 0.0f; q[3] = 0.0f; }
inline void quat_copy(float out[4], const float in[4]) { vec4_copy(out, in); }

// R = A B (B first, then A); R may be A or B.
inline void quat_multiply(float R[4], const float A[4], const float B[4]) {
  const float a0 = A[0], a1 = A[1], a2 = A[2], a3 = A[3];
  const float b0 = B[0], b1 = B[1], b2 = B[2], b3 = B[3];
  R[0] = a0 * b0 - a1 * b1 - a2 * b2 - a3 * b3;
  R[1] = a0 * b1 + b0 * a1 + a2 * b3 - b2 * a3;
  R[2] = a0 * b2 + b0 * a2 + b1 * a3 - a1 * b3;
  R[3] = a0 * b3 + b0 * a3 + a1 * b2 - b1 * a2;
}

// v = vector part of q (0, v) conj(q); also scaled by |q|^2 for a non-unit q.
inline void quat_rotate_vec_in_place(const float q[4], float v[3]) {
  const float tw = -q[1] * v[0] - q[2] * v[1] - q[3] * v[2];
  const float tx = q[0] * v[0] + q[2] * v[2] - q[3] * v[1];
  const float ty = q[3] * v[0] + q[0] * v[1] - q[1] * v[2];
  const float tz = q[0] * v[2] + q[1] * v[1] - q[2] * v[0];
  v[0] = q[0] * tx - q[1] * tw - q[3] * ty + q[2] * tz;
  v[1] = q[0] * ty - q[2] * tw - q[1] * tz + q[3] * tx;
  v[2] = q[0] * tz - q[3] * tw - q[2] * tx + q[1] * ty;
}

inline void quat_conjugate_to(float out[4], const float in[4]) {
  out[0] = in[0]; out[1] = -in[1]; out[2] = -in[2]; out[3] = -in[3];
}
inline void quat_conjugate(float q[4]) { quat_conjugate_to(q, q); }
inline void quat_conjugate_in_place(float q[4]) { quat_conjugate_to(q, q); }
inline float quat_dot(const float a[4], const float b[4]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}
inline void quat_scale(float q[4], float f) { q[0] *= f; q[1] *= f; q[2] *= f; q[3] *= f; }

// Returns the length before normalising; a zero q becomes (0, 1, 0, 0), a half-turn
// about x.
inline float quat_normalize(float q[4]) {
  const float len = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (len == 0.0f) {
    q[0] = 0.0f; q[1] = 1.0f; q[2] = 0.0f; q[3] = 0.0f;
  } else {
    quat_scale(q, 1.0f / len);
  }
  return len;
}

// Shorter-arc spherical interpolation, linear for nearly equal rotations; not
// renormalised. R may be A or B.
void quat_slerp(float R[4], const float A[4], const float B[4], float t);

// Rotation matrix of q (not normalised first), evaluated in double.
void quat_to_mat3(float m[3][3], const float q[4]);
void quat_to_mat4(float m[4][4], const float q[4]);

// Quaternion of m after normalising its columns; a zero result becomes (0, 1, 0, 0).
void mat3_to_quat(float q[4], const float m[3][3]);
void mat4_to_quat(float q[4], const float m[4][4]);
// As mat3_to_quat for columns already of unit length.
void mat3_normalized_to_quat(float q[4], const float m[3][3]);
// Tilt of the z axis first, then the twist about it.
void mat3_to_quat_via_z(float q[4], const float m[3][3]);

// Rotation carrying unit a onto unit b; identity or a half-turn for parallel inputs.
void quat_between_vecs(float q[4], const float a[3], const float b[3]);
void mat3_between_vecs(float m[3][3], const float a[3], const float b[3]);

// Points axis `axis_code` (0-2: x, y, z onto -v; 3-5: onto v) along v, twisting
// `up_code` (0-2) towards up. A zero v gives the identity.
void quat_from_track_axis(float q[4], const float v[3], int16_t axis_code, int16_t up_code);

void quat_from_axis_angle(float q[4], const float axis[3], float angle);
void quat_from_unit_axis_angle(float q[4], const float n[3], float angle);
void mat3_from_axis_sin_cos(float m[3][3], const float n[3], float sine, float cosine);
void mat3_from_axis_angle(float m[3][3], const float axis[3], float angle);
void mat3_from_unit_axis_angle(float m[3][3], const float n[3], float angle);
// 'X', 'Y' or 'Z'; any other character leaves m unchanged.
void mat3_from_named_axis_angle(float m[3][3], char axis, float angle);
void mat4_from_named_axis_angle(float m[4][4], char axis, float angle);
void mat2_from_angle(float m[2][2], float angle);

// v turned by `angle` radians about `axis` (unit, or any length for the second;
// a zero axis gives v * cos(angle)).
void vec3_rotate_unit_axis(float out[3], const float v[3], const float axis[3], float angle);
void vec3_rotate_axis(float out[3], const float v[3], const float axis[3], float angle);

// Orthonormal frame turning a toward b: row 0 is the turning axis. All rows are
// zero when a and b give no direction at all.
void rotation_frame_from_vectors(float out[3][3], const float a[3], const float b[3]);
// The rotation about unit axis n by angle (radians), built term by term.
void mat3_from_axis_angle_rodrigues(float out[3][3], const float n[3], float angle);
// -angle(a, b) in degrees (0 when a = b or the cosine exceeds 1).
float vec3_angle_degrees_negated(const float a[3], const float b[3]);
// Every element of a within tolerance of b's; false for any NaN.
bool mat3_equal_within(const float a[3][3], const float b[3][3], float tolerance);
