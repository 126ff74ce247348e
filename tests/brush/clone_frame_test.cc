// Clone frames: the basis a stored or placed hair is described in, and the
// alignment of a source frame onto a target frame over upright, flipped,
// tilted and level axes.
#include "brush/clone_frame.h"

#include <gtest/gtest.h>

#include <cmath>

#include "brush/clone_store.h"
#include "tests/brush/clone_rig.h"

namespace clone_frame_test {

using clone_rig::all_finite;
using clone_rig::CloneRig;

TEST(CloneFrame, FrameAlignment) {
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  const float s2 = std::sqrt(0.5f);
  struct Case {
    float source[3], target[3];
    float x_to[3];  // where the alignment carries (1, 0, 0)
  } cases[] = {
      {{s2, 0.0f, s2}, {0.0f, s2, s2}, {0.0f, 1.0f, 0.0f}},    // a quarter turn
      {{s2, 0.0f, s2}, {s2, 0.0f, s2}, {1.0f, 0.0f, 0.0f}},    // equal: identity
      {{s2, 0.0f, s2}, {-s2, 0.0f, s2}, {-1.0f, 0.0f, 0.0f}},  // opposite: a half turn about z
      {{0.0f, 0.0f, 1.0f}, {s2, 0.0f, s2}, {1.0f, 0.0f, 0.0f}},  // upright: nothing to align
      // Unit axes 10 degrees off x whose level parts are opposite: their
      // cosine rounds below -1, and it is still the half turn.
      {{0.880838811f, 0.155315652f, 0.44721359f}, {-0.880838811f, -0.155315652f, 0.44721359f}, {-1.0f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},  // upright onto flipped: still nothing
      // A flipped source looks along -y: a quarter turn onto +x.
      {{s2, 0.0f, -s2}, {s2, 0.0f, s2}, {0.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    CoordinateBasis* a = coordinate_basis_create(c.source, origin);
    CoordinateBasis* b = coordinate_basis_create(c.target, origin);
    float m[3][3];
    clone_frame_alignment(m, a, b);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m[0][i], c.x_to[i], 1e-5f) << c.target[0] << "," << c.target[1];
    EXPECT_NEAR(m[2][2], 1.0f, 1e-5f);
    coordinate_basis_free(a);
    coordinate_basis_free(b);
  }
  // A frame carries +z onto its axis; its inverse is the transpose.
  const float axis[3] = {0.0f, s2, s2};
  CoordinateBasis* f = coordinate_basis_create(axis, origin);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(f->rotation[2][i], axis[i], 1e-6f);
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++) EXPECT_EQ(f->inverse[c][r], f->rotation[r][c]);
  coordinate_basis_free(f);
}

// Alignment of a source frame onto a target frame, over upright, flipped,
// tilted and level axes: always finite, the identity for equal frames.
TEST(CloneFrame, FrameAlignmentTable) {
  const float s2 = std::sqrt(0.5f);
  const float axes[][3] = {{0, 0, 1}, {0, 0, -1}, {s2, 0, s2}, {-1, 0, 0}, {0, 1, 0}, {-s2, 0, -s2}};
  const float origin[3] = {0, 0, 0};
  for (const auto& sa : axes) {
    for (const auto& ta : axes) {
      CoordinateBasis* a = coordinate_basis_create(sa, origin);
      CoordinateBasis* b = coordinate_basis_create(ta, origin);
      float m[3][3];
      clone_frame_alignment(m, a, b);
      for (int c = 0; c < 3; c++)
        for (int e = 0; e < 3; e++) EXPECT_TRUE(std::isfinite(m[c][e])) << sa[0] << sa[2] << " " << ta[0] << ta[2];
      if (&sa == &ta) {
        for (int c = 0; c < 3; c++)
          for (int e = 0; e < 3; e++) EXPECT_EQ(m[c][e], c == e ? 1.0f : 0.0f);
      }
      coordinate_basis_free(a);
      coordinate_basis_free(b);
    }
  }
  // A flipped target takes the fixed quarter turn about z.
  const float down[3] = {0, 0, -1}, tilted[3] = {s2, 0, s2};
  CoordinateBasis* a = coordinate_basis_create(tilted, origin);
  CoordinateBasis* b = coordinate_basis_create(down, origin);
  float m[3][3];
  clone_frame_alignment(m, a, b);
  EXPECT_EQ(m[0][1], -1.0f);
  EXPECT_EQ(m[1][0], 1.0f);
  EXPECT_NEAR(m[0][0], 0.0f, 1e-7f);
  EXPECT_EQ(m[2][2], 1.0f);
  coordinate_basis_free(a);
  coordinate_basis_free(b);
  // Mode 2 pastes from a tilted store onto the flat grid stay finite.
  CloneRig r;
  r.settings.clone_coordinate = 2;
  r.begin();
  const float at[3] = {0.5f, 0.5f, 0.0f};
  const float leaning[3] = {0.3f, 0.0f, 1.0f};
  ASSERT_GT(r.store_at_world(at, leaning), 0);
  r.end();
  EXPECT_EQ(r.paste_at(0.5f, 0.5f), 1);
  for (int i = 8; i < r.hair_count(); i++) EXPECT_TRUE(all_finite(r.hair(i))) << i;
}

}  // namespace clone_frame_test
