#include "math/polyfill.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "math/geometry.h"
#include "support/arena.h"

namespace polyfill_test {

using Tri = std::array<uint32_t, 3>;
using Points = std::vector<std::array<float, 2>>;

const float (*as_points(const Points& p))[2] { return reinterpret_cast<const float(*)[2]>(p.data()); }

std::vector<Tri> fill_calc(const Points& pts, int32_t winding) {
  const uint32_t n = uint32_t(pts.size());
  std::vector<Tri> tris(n >= 3 ? n - 2 : 0);
  BLI_polyfill_calc(as_points(pts), n, winding, reinterpret_cast<uint32_t(*)[3]>(tris.data()));
  return tris;
}

std::vector<Tri> fill_arena(const Points& pts, int32_t winding) {
  const uint32_t n = uint32_t(pts.size());
  std::vector<Tri> tris(n >= 3 ? n - 2 : 0);
  MemArena* arena = memarena_create(1 << 12, "polyfill test");
  polyfill_triangulate_arena(as_points(pts), n, winding, reinterpret_cast<uint32_t(*)[3]>(tris.data()), arena);
  memarena_destroy(arena);
  return tris;
}

// Orientation of (a, b, c) in the ring's sense: positive for a convex corner b.
double ring_orientation(const std::array<float, 2>& a, const std::array<float, 2>& b,
                        const std::array<float, 2>& c) {
  return (double(b[0]) - c[0]) * (double(a[1]) - c[1]) - (double(b[1]) - c[1]) * (double(a[0]) - c[0]);
}

double polygon_area(const Points& pts) {
  double s = 0;
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
    s += (double(pts[j][1]) + pts[i][1]) * (double(pts[i][0]) - pts[j][0]);
  return std::fabs(s) * 0.5;
}

// The invariants every triangulation of a simple polygon must meet.
void expect_valid_triangulation(const Points& pts, const std::vector<Tri>& tris) {
  const size_t n = pts.size();
  ASSERT_EQ(tris.size(), n - 2);
  std::vector<int> used(n, 0);
  double area = 0;
  for (const Tri& t : tris) {
    for (uint32_t i : t) {
      ASSERT_LT(i, n);
      used[i]++;
    }
    const auto &a = pts[t[0]], &b = pts[t[1]], &c = pts[t[2]];
    const double o = ring_orientation(a, b, c);
    EXPECT_GE(o, 0.0) << t[0] << " " << t[1] << " " << t[2];
    area += std::fabs(o) * 0.5;
    for (size_t k = 0; k < n; k++) {
      if (k == t[0] || k == t[1] || k == t[2]) continue;
      const auto& p = pts[k];
      // Strictly inside: all three edge orientations positive.
      const bool inside = ring_orientation(a, b, p) > 0 && ring_orientation(b, c, p) > 0 &&
                          ring_orientation(c, a, p) > 0;
      EXPECT_FALSE(inside) << "vertex " << k << " inside " << t[0] << " " << t[1] << " " << t[2];
    }
  }
  for (size_t i = 0; i < n; i++) EXPECT_GT(used[i], 0) << "index " << i;
  EXPECT_NEAR(area, polygon_area(pts), 1e-6 * polygon_area(pts));
}

// Star-shaped polygon on a 1/256 grid: the corner tests are exact in float.
Points random_star_polygon(std::mt19937& rng, int n, bool clockwise) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Points pts(n);
  for (int i = 0; i < n; i++) {
    const double angle = (i + 0.1 + 0.8 * unit(rng)) * 2.0 * M_PI / n;
    const double r = 0.3 + 3.5 * unit(rng);
    const double a = clockwise ? -angle : angle;
    pts[i] = {float(std::round(r * cos(a) * 256) / 256), float(std::round(r * sin(a) * 256) / 256)};
  }
  return pts;
}

TEST(Polyfill, ThreePointsInRingOrder) {
  const Points tri = {{0, 0}, {0, 1}, {1, 0}};
  for (auto fill : {fill_calc, fill_arena}) {
    EXPECT_EQ(fill(tri, 1), (std::vector<Tri>{{0, 1, 2}}));
    EXPECT_EQ(fill(tri, -1), (std::vector<Tri>{{2, 1, 0}}));
  }
}

TEST(Polyfill, FewerThanThreePointsWriteNothing) {
  const Points pts = {{0, 0}, {1, 0}};
  for (uint32_t n : {0u, 1u, 2u}) {
    uint32_t guard[2][3] = {{7, 7, 7}, {7, 7, 7}};
    BLI_polyfill_calc(as_points(pts), n, 0, guard);
    polyfill_triangulate_arena(as_points(pts), n, 1, guard, nullptr);  // takes no scratch either
    for (auto& t : guard)
      for (uint32_t v : t) EXPECT_EQ(v, 7u);
  }
}

// Without non-convex corners every pass clips its first corner, and the next pass
// starts two corners further on.
TEST(Polyfill, ConvexHexagon) {
  Points hex;
  for (int i = 0; i < 6; i++) hex.push_back({float(cos(-i * M_PI / 3)), float(sin(-i * M_PI / 3))});
  const std::vector<Tri> want = {{5, 0, 1}, {1, 2, 3}, {3, 4, 5}, {1, 3, 5}};
  EXPECT_EQ(fill_calc(hex, 1), want);
  EXPECT_EQ(fill_arena(hex, 0), want);
}

TEST(Polyfill, CounterClockwiseSquareGetsBackwardsRing) {
  const Points sq = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Tri> tris = fill_calc(sq, 0);
  EXPECT_EQ(tris, (std::vector<Tri>{{0, 3, 2}, {2, 1, 0}}));
  for (const Tri& t : tris) EXPECT_GT(ring_orientation(sq[t[0]], sq[t[1]], sq[t[2]]), 0.0);
}

TEST(Polyfill, LShapeNeverCoversTheReflexCorner) {
  // Clockwise in y-up; corner 3 (1, 1) is reflex.
  const Points l = {{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}};
  for (int32_t winding : {1, 0}) {
    const std::vector<Tri> tris = fill_calc(l, winding);
    expect_valid_triangulation(l, tris);
  }
  // The same shape listed counter-clockwise with winding 0.
  const Points rev(l.rbegin(), l.rend());
  expect_valid_triangulation(rev, fill_arena(rev, 0));
}

// The search keeps its direction while the neighbourhood is convex and turns round
// only where it is not. Traced by hand on this U (clockwise in y-up):
//   pass 1 forward from 0: 0 covers reflex 3 -> clip 1; after 2 comes reflex 3, so
//   restart at 4 backwards: 4, 3 reflex -> clip 2 (3 turns convex); 7 convex, stay
//   backward: 7 covers 4 -> clip 6; before 5 is reflex 4, so restart at 3 forwards:
//   clip 3; after 4 comes convex 5: clip 5 (4 turns convex); last (0, 4, 7).
TEST(Polyfill, UShapePinnedSearchDirection) {
  const Points u = {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {2, 1}, {2, 3}, {3, 3}, {3, 0}};
  const std::vector<Tri> want = {{0, 1, 2}, {0, 2, 3}, {5, 6, 7}, {0, 3, 4}, {4, 5, 7}, {0, 4, 7}};
  EXPECT_EQ(fill_calc(u, 1), want);
  EXPECT_EQ(fill_arena(u, 0), want);
  expect_valid_triangulation(u, want);
}

// Corner 2 (1, 1) is collinear and lies on the diagonal 1-3 of the first
// candidate: the boundary counts as inside, so 0 is no ear and 1 is clipped first.
TEST(Polyfill, CollinearCornerOnAnEdgeBlocksTheEar) {
  const Points pts = {{0, 2}, {2, 2}, {1, 1}, {0, 0}};
  EXPECT_EQ(fill_calc(pts, 1), (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}}));
}

// Two corners share (1, 1) (an hourglass). A live non-convex corner on another
// index's position counts as inside, so after the fallback clip of 0 the next ear
// is 1, not 3.
TEST(Polyfill, CoincidentCornerWithOtherIndexCountsAsInside) {
  const Points pts = {{0, 0}, {0, 2}, {1, 1}, {2, 2}, {2, 0}, {1, 1}};
  EXPECT_EQ(fill_calc(pts, 1), (std::vector<Tri>{{5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {3, 4, 5}}));
}

TEST(Polyfill, RandomSimplePolygonsMeetTheInvariants) {
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 300; iter++) {
    const int n = 3 + iter % 60;
    const bool clockwise = iter % 2 == 0;
    const Points pts = random_star_polygon(rng, n, clockwise);
    SCOPED_TRACE(testing::Message() << "iteration " << iter << " n " << n);
    const std::vector<Tri> a = fill_calc(pts, 0);
    expect_valid_triangulation(pts, a);
    EXPECT_EQ(fill_arena(pts, 0), a);
    // Given the direction explicitly, the same triangles come out.
    EXPECT_EQ(fill_calc(pts, clockwise ? 1 : -1), a);
  }
}

// Above 8192 points the scratch moves from the stack into a private arena.
TEST(Polyfill, LargePolygonUsesItsOwnArena) {
  std::mt19937 rng(7);
  const int n = 9000;
  Points pts(n);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < n; i++) {
    const double a = -(i + 0.5) * 2.0 * M_PI / n;
    const double r = 1000.0 + (i % 2 ? 1.0 : 0.0) * (1.0 + unit(rng));
    pts[i] = {float(std::round(r * cos(a) * 4) / 4), float(std::round(r * sin(a) * 4) / 4)};
  }
  const std::vector<Tri> tris = fill_calc(pts, 0);
  ASSERT_EQ(tris.size(), size_t(n - 2));
  EXPECT_EQ(fill_arena(pts, 0), tris);
  std::vector<int> used(n, 0);
  for (const Tri& t : tris)
    for (uint32_t i : t) used[i]++;
  for (int i = 0; i < n; i++) EXPECT_GT(used[i], 0);
}

}  // namespace
