#include "brush/clone_frame.h"

#include <cmath>

#include "math/matrix.h"
#include "math/rotation.h"
#include "math/vector.h"

extern "C" {

void coordinate_basis_init(CoordinateBasis* basis, const float axis[3], const float origin[3]) {
  *basis = CoordinateBasis{};
  const float z[3] = {0.0f, 0.0f, 1.0f};
  float q[4], m[4][4];
  quat_between_vecs(q, z, axis);
  quat_to_mat4(m, q);
  mat3_from_mat4(basis->rotation, m);
  mat3_transpose_to(basis->inverse, basis->rotation);
  vec3_copy(basis->axis, axis);
  vec3_copy(basis->origin, origin);
}

void clone_rotation_set(float m[3][3], float angle) {
  const float a = static_cast<float>(static_cast<double>(angle) * DEG_TO_RAD);
  const float s = std::sin(a), c = std::cos(a);
  m[0][0] = c, m[0][1] = s, m[0][2] = 0.0f;
  m[1][0] = -s, m[1][1] = c, m[1][2] = 0.0f;
  m[2][0] = 0.0f, m[2][1] = 0.0f, m[2][2] = 1.0f;
}

void clone_frame_alignment(float out[3][3], const CoordinateBasis* source, const CoordinateBasis* target) {
  mat3_identity(out);
  float identity[3][3];
  mat3_identity(identity);
  // Frames that agree, or an upright one, need no alignment.
  if (mat3_equal_within(target->rotation, source->rotation, 1e-4f) ||
      mat3_equal_within(source->rotation, identity, 1e-5f) || mat3_equal_within(target->rotation, identity, 1e-5f)) {
    return;
  }
  // A flipped target (its z turned below the horizon) takes a fixed quarter turn.
  if (target->rotation[2][2] < 0.0f) {
    const float c = std::cos(90.0f * DEG_TO_RAD_F);
    out[0][0] = c, out[0][1] = -1.0f, out[0][2] = 0.0f;
    out[1][0] = 1.0f, out[1][1] = c, out[1][2] = 0.0f;
    out[2][0] = 0.0f, out[2][1] = 0.0f, out[2][2] = 1.0f;
    return;
  }
  float a[3] = {source->axis[0], source->axis[1], 0.0f};
  float b[3] = {target->axis[0], target->axis[1], 0.0f};
  // A flipped source looks along -y.
  if (source->rotation[2][2] < 0.0f) vec3_set(a, 0.0f, -1.0f, 0.0f);
  // A frame along z has no horizontal direction to align.
  if (vec3_normalize(a) == 0.0f || vec3_normalize(b) == 0.0f) return;
  if (std::fabs(a[0] - b[0]) <= 1e-4f && std::fabs(a[1] - b[1]) <= 1e-4f && std::fabs(a[2] - b[2]) <= 1e-4f) return;
  // Nearly opposite unit vectors can round the cosine below -1.
  const float q = vec3_dot(a, b) / (vec3_length(a) * vec3_length(b));
  const float theta = q > 1.0f ? 0.0f : -std::acos(q < -1.0f ? -1.0f : q) / DEG_TO_RAD_F;
  const bool opposite = std::fabs(a[0] + b[0]) <= 1e-4f && std::fabs(a[1] + b[1]) <= 1e-4f;
  if (opposite) {
    clone_rotation_set(out, theta);
    return;
  }
  float frame[3][3];
  rotation_frame_from_vectors(frame, a, b);
  const float angle = theta * DEG_TO_RAD_F;
  mat3_from_axis_sin_cos(out, frame[0], std::sin(angle), std::cos(angle));
}

}  // extern "C"
