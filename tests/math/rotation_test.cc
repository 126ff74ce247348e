/*
 * Tests the quaternion, matrix and axis-angle routines of the rotation header. Matrices are
 * indexed [column][row], so m[0] is where the x axis lands. Many checks compare exact bit patterns
 * with memcmp or same_bits, which pins down aliased outputs, signed zeros and fixed fallbacks for
 * degenerate input. Results that come from trigonometry are checked against a tolerance or a ulp
 * bound instead. generic_rotation supplies a shared rotation with no special components, and
 * several tests convert it through more than one path and compare the results.
 */
#include "math/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace rotation_test {

// Compares representations, so 0.0f and -0.0f count as different, and a NaN matches only a NaN
// with the same bits.
bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof(float)) == 0; }

// Components are taken in the order w, x, y, z, the same order as the identity {1, 0, 0, 0} used
// throughout.
void expect_quat_bits(const float q[4], float w, float x, float y, float z) {
  EXPECT_TRUE(same_bits(q[0], w)) << q[0] << " vs " << w;
  EXPECT_TRUE(same_bits(q[1], x)) << q[1] << " vs " << x;
  EXPECT_TRUE(same_bits(q[2], y)) << q[2] << " vs " << y;
  EXPECT_TRUE(same_bits(q[3], z)) << q[3] << " vs " << z;
}

// Units in the last place between two floats of the same sign.
int64_t ulp_distance(float a, float b) {
  // For floats of one sign, the integer views are ordered like the floats, so their difference
  // counts the representable floats between them.
  int32_t ia, ib;
  memcpy(&ia, &a, 4);
  memcpy(&ib, &b, 4);
  // Across signs only +0 and -0 compare equal; anything else is reported as maximally far.
  if ((ia < 0) != (ib < 0)) return a == b ? 0 : INT64_MAX;
  // Widening to 64 bits keeps the subtraction of two int32 values from overflowing.
  return std::llabs(int64_t(ia) - int64_t(ib));
}

void expect_mat3_near(const float a[3][3], const float b[3][3], float tol) {
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) EXPECT_NEAR(a[c][r], b[c][r], tol) << c << "," << r;
}

void diag3(float m[3][3], float a, float b, float c) {
  memset(m, 0, sizeof(float) * 9);
  m[0][0] = a;
  m[1][1] = b;
  m[2][2] = c;
}

// A generic unit quaternion and its matrix.
void generic_rotation(float q[4], float m[3][3]) {
  // The axis has length about 0.885 rather than 1, and the angle is 1.1 rad, so no component of
  // the result is zero or otherwise special.
  const float axis[3] = {0.3f, -0.7f, 0.45f};
  quat_from_axis_angle(q, axis, 1.1f);
  quat_to_mat3(m, q);
}

// quat_normalize returns the length it had before scaling. The zero quaternion reports 0 and is
// replaced by the fixed bits checked below, while {2, 0, 0, 0} reports 2.
TEST(Rotation, QuatNormalize) {
  float zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(quat_normalize(zero), 0.0f);
  expect_quat_bits(zero, 0, 1, 0, 0);
  float two[4] = {2, 0, 0, 0};
  EXPECT_EQ(quat_normalize(two), 2.0f);
  expect_quat_bits(two, 1, 0, 0, 0);
}

TEST(Rotation, QuatMultiplyAndRotate) {
  float a[4], m[3][3];
  generic_rotation(a, m);
  const float b[4] = {0.5f, 0.5f, -0.5f, 0.5f};
  float r[4], aa[4], bb[4];
  // The three products must match bit for bit, so quat_multiply must give the same result whether
  // its output aliases the first input, the second input, or neither.
  quat_multiply(r, a, b);
  quat_copy(aa, a);
  quat_multiply(aa, aa, b);
  quat_copy(bb, b);
  quat_multiply(bb, a, bb);
  EXPECT_EQ(memcmp(r, aa, sizeof(r)), 0);
  EXPECT_EQ(memcmp(r, bb, sizeof(r)), 0);

  // Rotating by q agrees with its matrix.
  const float v[3] = {1.0f, -2.0f, 0.5f};
  float rv[3] = {v[0], v[1], v[2]}, mv[3];
  quat_rotate_vec_in_place(a, rv);
  mat3_transform_vec(mv, m, v);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(rv[i], mv[i], 1e-6f);

  // A unit quaternion times its conjugate is the identity, up to rounding.
  float c[4];
  quat_conjugate_to(c, a);
  quat_multiply(r, a, c);
  EXPECT_NEAR(r[0], 1.0f, 1e-6f);
  EXPECT_NEAR(r[1], 0.0f, 1e-7f);
}

TEST(Rotation, SlerpOfOppositeQuaternionsReturnsB) {
  float A[4], m[3][3];
  generic_rotation(A, m);
  // B is the same rotation as A with every sign flipped, so slerp must negate B onto A's side and
  // stay on that rotation at every t.
  const float B[4] = {-A[0], -A[1], -A[2], -A[3]};
  // At these t the result is exactly B; at the others below, rounding in the weights allows 1 ulp.
  for (float t : {0.0f, 0.5f, 1.0f}) {
    float r[4];
    quat_slerp(r, A, B, t);
    EXPECT_EQ(memcmp(r, B, sizeof(r)), 0) << "t " << t;
  }
  for (float t : {0.1f, 0.3f, 0.7f, 0.9f}) {
    float r[4];
    quat_slerp(r, A, B, t);
    for (int i = 0; i < 4; i++) EXPECT_LE(ulp_distance(r[i], B[i]), 1) << "t " << t << " i " << i;
  }
}

TEST(Rotation, SlerpTakesTheShorterArc) {
  const float A[4] = {1, 0, 0, 0};
  const float h = 0.70710677f;
  // The dot product here is -h, below 0, so slerp flips B. At t = 0 the result is therefore -A,
  // not A.
  const float B[4] = {-h, 0, 0, -h};  // A . B < 0
  float r[4];
  quat_slerp(r, A, B, 0.0f);
  for (int i = 0; i < 4; i++) EXPECT_EQ(r[i], -A[i]);
  // Equal inputs take the linear path and return A.
  float q[4], m[3][3];
  generic_rotation(q, m);
  quat_slerp(r, q, q, 0.37f);
  for (int i = 0; i < 4; i++) EXPECT_LE(ulp_distance(r[i], q[i]), 1);
  // Halfway between identity and a quarter turn about z is an eighth turn.
  const float C[4] = {h, 0, 0, h};
  quat_slerp(r, A, C, 0.5f);
  EXPECT_NEAR(r[0], cosf(VEC_PI / 8), 1e-6f);
  EXPECT_NEAR(r[3], sinf(VEC_PI / 8), 1e-6f);
}

TEST(Rotation, BetweenVecs) {
  const float x[3] = {1, 0, 0}, mx[3] = {-1, 0, 0}, y[3] = {0, 1, 0};
  float q[4];
  // Equal directions give the identity exactly; opposite directions give a half turn about (0,
  // 0.707, 0.707), which is perpendicular to x.
  quat_between_vecs(q, x, x);
  expect_quat_bits(q, 1, 0, 0, 0);
  quat_between_vecs(q, x, mx);
  expect_quat_bits(q, -4.371139e-8f, -0.0f, 0.70710677f, 0.70710677f);
  quat_between_vecs(q, x, y);
  float v[3] = {1, 0, 0};
  quat_rotate_vec_in_place(q, v);
  EXPECT_NEAR(v[0], 0.0f, 1e-6f);
  EXPECT_NEAR(v[1], 1.0f, 1e-6f);

  float m[3][3], mv[3];
  mat3_between_vecs(m, x, y);
  mat3_transform_vec(mv, m, x);
  EXPECT_NEAR(mv[1], 1.0f, 1e-6f);
  // The opposite case must also come out as a proper half turn, sending x to -x.
  mat3_between_vecs(m, x, mx);
  mat3_transform_vec(mv, m, x);
  EXPECT_NEAR(mv[0], -1.0f, 1e-6f);
}

TEST(Rotation, Mat3ToQuat) {
  struct Case {
    float diag[3];
    float q[4];
  };
  const Case cases[] = {
      {{1, 1, 1}, {1, 0, 0, 0}},
      {{-1, -1, 1}, {0, 0, 0, 1}},
      {{1, -1, -1}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    float m[3][3], q[4];
    diag3(m, c.diag[0], c.diag[1], c.diag[2]);
    mat3_to_quat(q, m);
    for (int i = 0; i < 4; i++) EXPECT_EQ(q[i], c.q[i]) << i;
  }
  // A zero column still gives a unit quaternion.
  float m[3][3], q[4];
  // Degenerate matrices, with one column or all columns zero, still give a quaternion of length 1.
  diag3(m, 1, 0, 1);
  mat3_to_quat(q, m);
  EXPECT_NEAR(quat_dot(q, q), 1.0f, 1e-6f);
  diag3(m, 0, 0, 0);
  mat3_to_quat(q, m);
  EXPECT_NEAR(quat_dot(q, q), 1.0f, 1e-6f);

  // Column scale does not change the rotation.
  float g[4], rot[3][3], scaled[3][3], q1[4], q2[4];
  generic_rotation(g, rot);
  mat3_copy(scaled, rot);
  // Scaling the columns by 2, 3 and 4 must not change the result, so columns are normalized before
  // the conversion. The result must also match the quaternion the matrix was built from.
  vec3_scale_in_place(scaled[0], 2.0f);
  vec3_scale_in_place(scaled[1], 3.0f);
  vec3_scale_in_place(scaled[2], 4.0f);
  mat3_to_quat(q1, rot);
  mat3_to_quat(q2, scaled);
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(q1[i], q2[i], 1e-6f);
    EXPECT_NEAR(q1[i], g[i], 1e-6f);
  }
}

// The unmended two-step construction, written out from the public pieces: a
// rotation whose z column is not flipped must come out with these exact bits.
void via_z_unmended(float q[4], const float m[3][3]) {
  float n[3][3];
  mat3_normalize_axes_to(n, m);
  // Equals cross(z column, world z). For the generic rotation the z column is not parallel to
  // world z, so this tilt axis is well defined.
  float nor[3] = {n[2][1], -n[2][0], 0.0f};
  vec3_normalize(nor);
  // h is half the angle between world z and the z column. q1 rotates about -nor by 2h and so
  // carries world z onto the z column.
  const float h = 0.5f * clamped_acosf(n[2][2]);
  const float q1[4] = {cosf(h), -nor[0] * sinf(h), -nor[1] * sinf(h), -nor[2] * sinf(h)};
  float r[3][3], ri[3][3];
  quat_to_mat3(r, q1);
  mat3_invert(ri, r);
  // Undoes the tilt on the x column, leaving it in the xy plane. Its atan2 is then the remaining
  // twist about z, and that angle is halved for q2.
  mat3_transform_vec_in_place(ri, n[0]);
  const float a = 0.5f * atan2f(n[0][1], n[0][0]);
  const float q2[4] = {cosf(a), 0, 0, sinf(a)};
  quat_multiply(q, q1, q2);
}

TEST(Rotation, Mat3ToQuatViaZKeepsHalfTurns) {
  float flip[3][3], rz[3][3], twisted[3][3];
  // flip is a half turn about x that sends the z column to -z; twisted adds a 0.8 rad turn about
  // z. Both must round-trip through mat3_to_quat_via_z.
  diag3(flip, 1, -1, -1);
  const float z[3] = {0, 0, 1};
  mat3_from_axis_angle(rz, z, 0.8f);
  mat3_multiply(twisted, rz, flip);
  for (const float(*m)[3] : {flip, twisted}) {
    float q[4], back[3][3];
    mat3_to_quat_via_z(q, m);
    EXPECT_NEAR(quat_dot(q, q), 1.0f, 1e-6f);
    quat_to_mat3(back, q);
    expect_mat3_near(back, m, 1e-6f);
  }

  float g[4], rot[3][3], q[4], ref[4];
  generic_rotation(g, rot);
  mat3_to_quat_via_z(q, rot);
  via_z_unmended(ref, rot);
  // For a rotation without a flipped z column, the result must equal the reference construction
  // bit for bit.
  EXPECT_EQ(memcmp(q, ref, sizeof(q)), 0);
  float back[3][3];
  quat_to_mat3(back, q);
  expect_mat3_near(back, rot, 1e-6f);
}

TEST(Rotation, TrackAxis) {
  const float zero[3] = {0, 0, 0};
  float q[4];
  // A zero direction gives the identity exactly.
  quat_from_track_axis(q, zero, 0, 2);
  expect_quat_bits(q, 1, 0, 0, 0);
  // Code 0 carries x onto -v: v = -x needs no tilt, and with up = x no twist.
  const float mx[3] = {-1, 0, 0};
  quat_from_track_axis(q, mx, 0, 0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(q[i], i == 0 ? 1.0f : 0.0f);

  const float v[3] = {0.3f, -0.8f, 0.52f};
  float unit[3];
  vec3_normalize_to(unit, v);
  // code % 3 selects the tracked axis. Codes 0 to 2 carry it onto -v and codes 3 to 5 onto +v, for
  // every up axis; only the tracked axis is checked here.
  for (int16_t code = 0; code < 6; code++) {
    for (int16_t up = 0; up < 3; up++) {
      quat_from_track_axis(q, v, code, up);
      EXPECT_NEAR(quat_dot(q, q), 1.0f, 1e-5f);
      float axis[3] = {0, 0, 0};
      axis[code % 3] = 1.0f;
      quat_rotate_vec_in_place(q, axis);
      const float sign = code > 2 ? 1.0f : -1.0f;
      for (int i = 0; i < 3; i++) EXPECT_NEAR(axis[i], sign * unit[i], 1e-5f) << code << " " << up;
    }
  }
}

TEST(Rotation, AxisAngle) {
  const float zero[3] = {0, 0, 0};
  float m[3][3], id[3][3];
  mat3_identity(id);
  // A zero axis gives the exact identity, both as a matrix and as a quaternion.
  mat3_from_axis_angle(m, zero, 1.3f);
  EXPECT_EQ(memcmp(m, id, sizeof(m)), 0);
  float q[4];
  quat_from_axis_angle(q, zero, 1.3f);
  expect_quat_bits(q, 1, 0, 0, 0);

  // The axis has length 2 but still yields a quarter turn about z, so x goes to y and column 0 is
  // (0, 1, 0).
  const float z2[3] = {0, 0, 2};
  mat3_from_axis_angle(m, z2, VEC_PI_2);
  const float want[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  expect_mat3_near(m, want, 1e-7f);
  float mq[3][3];
  quat_from_axis_angle(q, z2, VEC_PI_2);
  quat_to_mat3(mq, q);
  expect_mat3_near(mq, want, 1e-7f);

  float named[3][3];
  mat3_from_named_axis_angle(named, 'Z', VEC_PI_2);
  expect_mat3_near(named, want, 1e-7f);
}

TEST(Rotation, RotateVectorAboutAxis) {
  const float p[3] = {1, 0, 0}, axis[3] = {0, 0, 2};
  float r[3];
  // The axis of length 2 is used as a direction, so p turns a quarter turn onto y.
  vec3_rotate_axis(r, p, axis, VEC_PI_2);
  EXPECT_NEAR(r[0], 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(r[1], 1.0f);
  const float zero[3] = {0, 0, 0};
  vec3_rotate_axis(r, p, zero, VEC_PI);  // zero axis: v * cos(angle)
  EXPECT_FLOAT_EQ(r[0], -1.0f);
}

TEST(Rotation, NamedAxisOtherThanXYZLeavesMatrixUnchanged) {
  float m4[4][4], before4[4][4];
  // Filling with i + 0.5 makes every entry distinct and nonzero, so any write would show up in the
  // bit comparison.
  for (int i = 0; i < 16; i++) m4[i / 4][i % 4] = float(i) + 0.5f;
  mat4_copy(before4, m4);
  mat4_from_named_axis_angle(m4, 'W', 0.5f);
  EXPECT_EQ(memcmp(m4, before4, sizeof(m4)), 0);
  float m3[3][3], before3[3][3];
  mat3_from_mat4(m3, before4);
  mat3_copy(before3, m3);
  // Lowercase 'x' is treated like 'W' here: it is not a recognized axis and changes nothing.
  mat3_from_named_axis_angle(m3, 'x', 0.5f);
  EXPECT_EQ(memcmp(m3, before3, sizeof(m3)), 0);

  // 'X' rewrites the whole matrix, including the filled entries [3][3] and [3][0]. A quarter turn
  // sends y to z, so m4[1][2] is 1.
  mat4_from_named_axis_angle(m4, 'X', VEC_PI_2);
  EXPECT_NEAR(m4[1][2], 1.0f, 1e-7f);
  EXPECT_EQ(m4[3][3], 1.0f);
  EXPECT_EQ(m4[3][0], 0.0f);
}

TEST(Rotation, QuatToMat4) {
  float q[4], m3[3][3], m4[4][4];
  generic_rotation(q, m3);
  quat_to_mat4(m4, q);
  for (int c = 0; c < 3; c++) {
    // The upper 3x3 block must equal quat_to_mat3's output exactly, with a zero bottom row and a 1
    // in the corner.
    for (int r = 0; r < 3; r++) EXPECT_EQ(m4[c][r], m3[c][r]);
    EXPECT_EQ(m4[c][3], 0.0f);
  }
  EXPECT_EQ(m4[3][3], 1.0f);
  float back[4];
  mat4_to_quat(back, m4);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(back[i], q[i], 1e-6f);
}

float abs_dot(const float a[3], const float b[3]) { return std::fabs(vec3_dot(a, b)); }

// Rows are orthonormal and row 0, the turning axis, is normal to both vectors.
TEST(RotationFrame, OrthonormalWithAxisNormalToBoth) {
  struct Case {
    const char* name;
    float a[3], b[3];
  };
  const Case cases[] = {
      {"generic", {0, 1, 0}, {0.3f, 0.8f, 0.1f}},
      {"different lengths", {0, 0, 2}, {1, 0, 0.5f}},
      {"opposite", {1, 0, 0}, {-2, 0, 0}},
      {"equal, off z", {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float m[3][3];
    rotation_frame_from_vectors(m, c.a, c.b);
    for (int r = 0; r < 3; r++) EXPECT_NEAR(vec3_length(m[r]), 1.0f, 1e-6f) << r;
    EXPECT_NEAR(vec3_dot(m[0], m[1]), 0.0f, 1e-6f);
    EXPECT_NEAR(vec3_dot(m[0], m[2]), 0.0f, 1e-6f);
    EXPECT_NEAR(vec3_dot(m[1], m[2]), 0.0f, 1e-6f);
    EXPECT_LT(abs_dot(m[0], c.a), 1e-6f);
    EXPECT_LT(abs_dot(m[0], c.b), 1e-6f);
  }
  // No direction at all: every row is zero.
  const float zero[3] = {0, 0, 0};
  float m[3][3];
  rotation_frame_from_vectors(m, zero, zero);
  for (int r = 0; r < 3; r++) EXPECT_EQ(vec3_length(m[r]), 0.0f);
}

// The Rodrigues matrix agrees with the axis-angle one, and turns the axis onto
// itself; the degree constants convert a right angle.
TEST(RotationRodrigues, MatchesAxisAngleAndKeepsTheAxis) {
  // Every axis has unit length (for example 0.48² + 0.6² + 0.64² = 1), as the unit-axis
  // constructor needs.
  const float axes[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0.8f, 0}, {0.48f, 0.6f, 0.64f}};
  const float angles[] = {0.0f, 90.0f * DEG_TO_RAD_F, -1.3f, 3.0f};
  for (const auto& n : axes) {
    for (float angle : angles) {
      float m[3][3], expected[3][3], turned[3];
      mat3_from_axis_angle_rodrigues(m, n, angle);
      mat3_from_unit_axis_angle(expected, n, angle);
      EXPECT_TRUE(mat3_equal_within(m, expected, 1e-6f)) << angle;
      mat3_transform_vec(turned, m, n);
      for (int a = 0; a < 3; a++) EXPECT_NEAR(turned[a], n[a], 1e-6f);
    }
  }
  // The float constant must equal the double constant rounded to float.
  EXPECT_EQ(static_cast<float>(90.0 * DEG_TO_RAD), 90.0f * DEG_TO_RAD_F);
}

TEST(RotationAngle, NegatedDegreesBetweenVectors) {
  struct Case {
    float a[3], b[3];
    float degrees;
  } cases[] = {
      {{1, 0, 0}, {1, 0, 0}, 0.0f},   {{1, 0, 0}, {0, 2, 0}, -90.0f}, {{1, 0, 0}, {-3, 0, 0}, -180.0f},
      {{1, 1, 0}, {1, 0, 0}, -45.0f}, {{0, 0, 0}, {1, 0, 0}, 0.0f},  // no direction: NaN cosine, no angle
  };
  for (const Case& c : cases) EXPECT_NEAR(vec3_angle_degrees_negated(c.a, c.b), c.degrees, 1e-4f);
}

// Differences equal to the tolerance pass, so 0 passes for identical matrices and 1e-4 passes at
// 1e-4. A NaN fails at any tolerance.
TEST(RotationCompare, Mat3EqualWithin) {
  float a[3][3], b[3][3];
  mat3_identity(a);
  mat3_identity(b);
  EXPECT_TRUE(mat3_equal_within(a, b, 0.0f));
  b[2][1] = 1e-4f;
  EXPECT_TRUE(mat3_equal_within(a, b, 1e-4f));
  EXPECT_FALSE(mat3_equal_within(a, b, 1e-5f));
  b[2][1] = NAN;
  EXPECT_FALSE(mat3_equal_within(a, b, 1.0f));
}

}  // namespace
