/*
 * Tests a 3-D k-d tree by building trees from random or grid points and comparing its nearest,
 * n-nearest, range, filtered and duplicate searches with brute force. It also checks empty, null
 * and never-balanced trees, capacity limits, ties, equal points, rebalancing, dropping equal
 * points and allocation failures. Trees are built in a fixed order: create with a capacity,
 * insert, then balance, and searches see only the nodes linked by the last balance. Some tests
 * write node arrays by hand at fixed byte offsets (28-byte nodes, a 16-byte tree record) and
 * search them directly. One such tree is deep enough that the search's pending stack must grow.
 */
#include "support/kdtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "tests/support/no_leak_fixture.h"

namespace kdtree_test {

using KdTreeTest = NoLeakTest;

// A bare coordinate triple, so each point's `co` can be passed straight to kdtree_insert and to
// dist_sq.
struct Point {
  float co[3];
};

// Squared distance, left unrooted. The tests compare the tree's distances with sqrtf of this sum
// using exact equality, so the tree must compute the same sum bit for bit.
float dist_sq(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Points on a coarse grid so that ties and equal points are frequent.
std::vector<Point> random_points(std::mt19937& gen, int n, bool grid) {
  // Free coordinates stay in (-10, 10), so a radius-3 sphere holds only part of the cloud.
  std::uniform_real_distribution<float> real(-10.0f, 10.0f);
  // Grid coordinates come from 7 values per axis, giving 7^3 = 343 cells. With 1000 points, many
  // points share a cell and many distances tie.
  std::uniform_int_distribution<int> cell(-3, 3);
  std::vector<Point> pts(static_cast<size_t>(n));
  for (Point& p : pts) {
    for (float& c : p.co) c = grid ? float(cell(gen)) : real(gen);
  }
  return pts;
}

// The capacity equals the point count, and point i is inserted under index i, so every result
// index maps straight back into `pts`. Balancing last is required: inserts made after a balance
// cannot be searched.
KDTree* build_tree(const std::vector<Point>& pts) {
  KDTree* tree = kdtree_create(uint32_t(pts.size()));
  for (size_t i = 0; i < pts.size(); i++) kdtree_insert(tree, int(i), pts[i].co);
  kdtree_balance(tree);
  return tree;
}

// Fixes the layout that put_node and the hand-built record rely on. A node is left and right links
// (4 bytes each), 12 bytes of coordinates, a 4-byte index and a 4-byte axis, totalling 28. The
// tree record is an 8-byte node pointer, a 4-byte count and a 4-byte root, totalling 16.
TEST_F(KdTreeTest, LayoutMatchesTheHostFormat) {
  EXPECT_EQ(sizeof(KDTree), 16u);
  EXPECT_EQ(sizeof(KDTreeNode), 28u);
  EXPECT_EQ(KDTREE_NONE, 0xFFFFFFFFu);
  EXPECT_EQ(KDTREE_NEVER_BALANCED, 0xFFFFFFFEu);
}

TEST_F(KdTreeTest, NearestAndNNearestAgreeWithBruteForce) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 gen(seed);
    // Sizes 1, 2 and 3 give trees with almost no splits, and 1000 gives deep ones.
    for (int n : {1, 2, 3, 7, 100, 1000}) {
      for (bool grid : {false, true}) {
        const std::vector<Point> pts = random_points(gen, n, grid);
        KDTree* tree = build_tree(pts);
        ASSERT_NE(tree, nullptr);
        for (int q = 0; q < 50; q++) {
          // In grid mode, even queries fall exactly on grid cells, so distances of zero and ties
          // occur. Odd queries land between cells.
          Point query = random_points(gen, 1, grid && q % 2 == 0)[0];
          std::vector<float> brute(pts.size());
          for (size_t i = 0; i < pts.size(); i++) brute[i] = dist_sq(pts[i].co, query.co);
          std::vector<float> sorted = brute;
          std::sort(sorted.begin(), sorted.end());

          KDTreeResult r{};
          const int found = kdtree_find_nearest(tree, query.co, &r);
          ASSERT_GE(found, 0);
          // The check compares distances, not indices, because with ties any of several indices is
          // a correct nearest.
          ASSERT_EQ(brute[size_t(found)], sorted[0]) << "seed " << seed << " n " << n;
          EXPECT_EQ(r.index, found);
          EXPECT_EQ(r.dist, sqrtf(sorted[0]));
          EXPECT_EQ(memcmp(r.co, pts[size_t(found)].co, sizeof(r.co)), 0);

          // k = n and k = n + 3 check that the result count is clamped to n. The extra slot at
          // res[k] detects any write past the k entries the caller provided.
          for (uint32_t k : {1u, 5u, uint32_t(n), uint32_t(n + 3)}) {
            std::vector<KDTreeResult> res(k + 1);
            res[k].index = -99;  // guard past the end
            const int got = kdtree_find_n_nearest(tree, query.co, res.data(), k);
            ASSERT_EQ(got, int(std::min<uint32_t>(k, uint32_t(n))));
            EXPECT_EQ(res[k].index, -99);
            std::set<int> indices;
            for (int i = 0; i < got; i++) {
              // Rank i must carry the i-th smallest brute-force distance. Because ties allow any
              // order, the next check ties each reported index to its own distance instead.
              ASSERT_EQ(res[size_t(i)].dist, sqrtf(sorted[size_t(i)])) << "rank " << i;
              ASSERT_EQ(res[size_t(i)].dist, sqrtf(brute[size_t(res[size_t(i)].index)]));
              indices.insert(res[size_t(i)].index);
            }
            EXPECT_EQ(int(indices.size()), got) << "a point was reported twice";
          }
        }
        kdtree_destroy(tree);
      }
    }
  }
}

TEST_F(KdTreeTest, EmptyNeverBalancedAndNullTreesAreEmpty) {
  const float q[3] = {0, 0, 0};
  KDTreeResult r{};
  r.index = 1234;
  // `list` starts non-null so the test can see the range search overwrite it with null on an empty
  // tree.
  KDTreeResult* list = reinterpret_cast<KDTreeResult*>(&r);

  // This tree has an insert but was never balanced, so every search must treat it as empty.
  KDTree* fresh = kdtree_create(4);
  const float p[3] = {1, 2, 3};
  kdtree_insert(fresh, 7, p);
  // A zero-capacity tree that is balanced gets root KDTREE_NONE.
  KDTree* empty = kdtree_create(0);
  kdtree_balance(empty);
  EXPECT_EQ(empty->root, KDTREE_NONE);
  for (KDTree* tree : {fresh, empty, static_cast<KDTree*>(nullptr)}) {
    EXPECT_EQ(kdtree_find_nearest(tree, q, &r), -1);
    EXPECT_EQ(r.index, 1234);
    EXPECT_EQ(kdtree_find_n_nearest(tree, q, &r, 1), 0);
    EXPECT_EQ(r.index, 1234);
    EXPECT_EQ(kdtree_range_search_default(tree, q, &list, 100.0f), 0);
    EXPECT_EQ(list, nullptr);
    // Resets `list` to non-null so the null check runs again for each tree in the loop.
    list = &r;
    // The filter accepts everything, yet there is still no node to return.
    EXPECT_EQ(kdtree_find_nearest_filtered(tree, q, [](void*, int, const float*, float) { return 1; }, nullptr, &r), -1);
    int dup[1] = {-1};
    EXPECT_EQ(kdtree_find_duplicates(tree, 1.0f, false, dup), 0);
  }
  // Null trees must be accepted without a crash by insert, balance and destroy, and
  // drop_equal_points reports 0 for them.
  kdtree_insert(nullptr, 0, p);
  kdtree_balance(nullptr);
  kdtree_destroy(nullptr);
  EXPECT_EQ(kdtree_drop_equal_points(nullptr), 0);
  kdtree_destroy(fresh);
  kdtree_destroy(empty);
}

// The third insert exceeds the capacity of 2 and is ignored, so the count stays 2.
TEST_F(KdTreeTest, CapacityLimitsInserts) {
  KDTree* tree = kdtree_create(2);
  const float p[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) kdtree_insert(tree, i, p);
  EXPECT_EQ(tree->count, 2u);
  kdtree_destroy(tree);
  FailingAllocations fail;
  // Under FailingAllocations, creation is expected to return null rather than a partial tree.
  EXPECT_EQ(kdtree_create(10), nullptr);
}

TEST_F(KdTreeTest, SinglePointTiesAndSplitPlane) {
  const std::vector<Point> one = {{{1, 2, 3}}};
  KDTree* tree = build_tree(one);
  EXPECT_EQ(tree->root, 0u);
  const float q[3] = {4, 6, 3};
  KDTreeResult r;
  EXPECT_EQ(kdtree_find_nearest(tree, q, &r), 0);
  // Worked example: (4,6,3) minus (1,2,3) is (3,4,0), so the distance is 5.
  EXPECT_EQ(r.dist, 5.0f);
  KDTreeResult none{};
  EXPECT_EQ(kdtree_find_n_nearest(tree, q, &none, 0), 0);  // n = 0 writes nothing
  // Because n = 0, the zero-initialised result stays untouched.
  EXPECT_EQ(none.index, 0);
  EXPECT_EQ(none.dist, 0.0f);
  kdtree_destroy(tree);

  // Two points equally far: the root (the upper median) is visited first.
  tree = build_tree({{{-1, 0, 0}}, {{1, 0, 0}}});
  const float mid[3] = {0, 0, 0};
  // The result pointer may be null. Both points are at distance 1, and index 1 wins the tie.
  EXPECT_EQ(kdtree_find_nearest(tree, mid, nullptr), 1);
  KDTreeResult two[2];
  ASSERT_EQ(kdtree_find_n_nearest(tree, mid, two, 2), 2);
  EXPECT_EQ(two[0].index, 1);
  EXPECT_EQ(two[1].index, 0);
  kdtree_destroy(tree);

  // A query on the root's split plane still finds the true nearest on either side.
  tree = build_tree({{{0, 0, 0}}, {{2, 5, 0}}, {{2, -0.5f, 0}}, {{4, 0, 0}}, {{1, 9, 9}}});
  const float plane[3] = {2, 0, 0};
  // From (2,0,0), point 2 at (2,-0.5,0) is 0.5 away, while (0,0,0) and (4,0,0) are 2 away.
  EXPECT_EQ(kdtree_find_nearest(tree, plane, nullptr), 2);
  kdtree_destroy(tree);
}

TEST_F(KdTreeTest, EqualPointsStayReachableWithTheirOwnIndices) {
  // There are 40 copies of (1,1,1). The first 10 become (2,2,2), leaving 30 exactly at the query
  // point, so ranks 0 to 29 have distance 0 and the rest have distance sqrt 3.
  std::vector<Point> pts(40, Point{{1, 1, 1}});
  for (int i = 0; i < 10; i++) pts[size_t(i)] = Point{{2, 2, 2}};
  KDTree* tree = build_tree(pts);
  std::vector<KDTreeResult> res(40);
  const float q[3] = {1, 1, 1};
  ASSERT_EQ(kdtree_find_n_nearest(tree, q, res.data(), 40), 40);
  std::set<int> all;
  for (const KDTreeResult& r : res) all.insert(r.index);
  // The 40 indices must all be distinct, so equal points must keep their own indices instead of
  // collapsing into one.
  EXPECT_EQ(all.size(), 40u);
  for (int i = 0; i < 30; i++) EXPECT_EQ(res[size_t(i)].dist, 0.0f);
  kdtree_destroy(tree);
}

TEST_F(KdTreeTest, RebalancingIncludesLaterInserts) {
  KDTree* tree = kdtree_create(3);
  const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {5, 5, 5};
  kdtree_insert(tree, 0, a);
  kdtree_insert(tree, 1, b);
  kdtree_balance(tree);
  kdtree_insert(tree, 2, c);
  // Point c was inserted after the last balance, so only a or b can be found until the tree is
  // balanced again.
  EXPECT_NE(kdtree_find_nearest(tree, c, nullptr), 2);  // not linked yet
  kdtree_balance(tree);
  EXPECT_EQ(kdtree_find_nearest(tree, c, nullptr), 2);
  // Balancing again with no new inserts must still leave every node reachable.
  kdtree_balance(tree);  // again, without inserts
  EXPECT_EQ(kdtree_find_nearest(tree, a, nullptr), 0);
  EXPECT_EQ(kdtree_find_nearest(tree, b, nullptr), 1);
  kdtree_destroy(tree);
}

// Writes a node at the host's byte offsets, independent of the struct declaration.
void put_node(uint8_t* base, uint32_t slot, uint32_t left, uint32_t right, float x, float y, float z, int32_t index,
              uint32_t axis) {
  // Slots are 28 bytes apart. Within a slot, left is at offset 0, right at 4, the coordinates at
  // 8, the index at 20 and the axis at 24.
  uint8_t* n = base + 28 * slot;
  const float co[3] = {x, y, z};
  memcpy(n + 0, &left, 4);
  memcpy(n + 4, &right, 4);
  memcpy(n + 8, co, 12);
  memcpy(n + 20, &index, 4);
  memcpy(n + 24, &axis, 4);
}

TEST_F(KdTreeTest, SearchesATreeLaidOutAtTheHostOffsets) {
  // Root splits on x at 0; its children split on y.
  alignas(8) uint8_t nodes[28 * 5];
  const uint32_t none = 0xFFFFFFFFu;
  // Node 100 at (-5,-1,0) is a leaf under slot 1, which sits at (-2,0,0). Slot 1's other child is
  // leaf 103 at (-6,4,0). The root is slot 2 at the origin, with slot 4 (104 at (3,3,1)) on its
  // right.
  put_node(nodes, 0, none, none, -5, -1, 0, 100, 2);
  put_node(nodes, 1, 0, 3, -2, 0, 0, 101, 1);
  put_node(nodes, 2, 1, 4, 0, 0, 0, 102, 0);
  put_node(nodes, 3, none, none, -6, 4, 0, 103, 2);
  put_node(nodes, 4, none, none, 3, 3, 1, 104, 1);
  // Both buffers are aligned to 8 so the node pointer in the record, and the reinterpreted
  // structs, are aligned.
  alignas(8) uint8_t record[16];
  void* node_ptr = nodes;
  const uint32_t count = 5, root = 2;
  // The node pointer goes at offset 0, the count at 8 and the root at 12, matching the 16-byte
  // record checked in LayoutMatchesTheHostFormat.
  memcpy(record, &node_ptr, 8);
  memcpy(record + 8, &count, 4);
  memcpy(record + 12, &root, 4);
  const KDTree* tree = reinterpret_cast<const KDTree*>(record);

  // Each query lies closest to one node. For example, (-1.5,0.5,0) is about 0.71 from 101 at
  // (-2,0,0) but about 1.58 from the root.
  const float queries[][3] = {{-5, -2, 0}, {-6, 5, 0}, {3, 2, 1}, {-1.5f, 0.5f, 0}, {0.2f, 0, 0}};
  const int expect[] = {100, 103, 104, 101, 102};
  for (int i = 0; i < 5; i++) {
    KDTreeResult r;
    EXPECT_EQ(kdtree_find_nearest(tree, queries[i], &r), expect[i]) << i;
  }
  KDTreeResult res[5];
  ASSERT_EQ(kdtree_find_n_nearest(tree, queries[0], res, 5), 5);
  EXPECT_EQ(res[0].index, 100);
  // From (-5,-2,0), node 100 is 1 away and node 101 is sqrt 13 away. Node 102 is next at sqrt 29.
  EXPECT_EQ(res[1].index, 101);
}

TEST_F(KdTreeTest, RangeSearchesAndFilteredNearest) {
  std::mt19937 gen(9);
  const std::vector<Point> pts = random_points(gen, 500, false);
  KDTree* tree = build_tree(pts);
  for (int q = 0; q < 20; q++) {
    const Point query = random_points(gen, 1, false)[0];
    const float radius = 3.0f;
    std::set<int> brute;
    for (size_t i = 0; i < pts.size(); i++) {
      // The radius test is inclusive, so the tree must also count a point exactly on the sphere.
      if (dist_sq(pts[i].co, query.co) <= radius * radius) brute.insert(int(i));
    }
    KDTreeResult* list = nullptr;
    const int n = kdtree_range_search_default(tree, query.co, &list, radius);
    ASSERT_EQ(n, int(brute.size()));
    std::set<int> got;
    for (int i = 0; i < n; i++) {
      got.insert(list[i].index);
      if (i > 0) {
        // The returned list must be sorted by ascending distance.
        EXPECT_LE(list[i - 1].dist, list[i].dist);
      }
    }
    EXPECT_EQ(got, brute);
    // An empty result leaves the list null. A non-empty list belongs to the caller, who releases
    // it with mem_free.
    if (n == 0) {
      EXPECT_EQ(list, nullptr);
    } else {
      mem_free(list);
    }

    std::set<int> each;
    // Returning true tells the walk to continue, so every point in range is visited.
    kdtree_range_search_each(tree, query.co, radius, [](void* data, int index, const float*, float) {
      static_cast<std::set<int>*>(data)->insert(index);
      return true;
    }, &each);
    EXPECT_EQ(each, brute);

    // Filter: only even indices; compare with a brute-force search over those.
    int best = -1;
    float best_d = 1e30f;
    for (size_t i = 0; i < pts.size(); i += 2) {
      const float d = dist_sq(pts[i].co, query.co);
      if (d < best_d) {
        best_d = d;
        best = int(i);
      }
    }
    KDTreeResult r;
    // A filter result of 1 accepts the point and 0 skips it, so the result must match the
    // even-only brute-force search above.
    EXPECT_EQ(kdtree_find_nearest_filtered(tree, query.co, [](void*, int index, const float*, float) {
      return index % 2 == 0 ? 1 : 0;
    }, nullptr, &r), best);
  }
  // A filter that stops at once keeps nothing.
  const float q[3] = {0, 0, 0};
  EXPECT_EQ(kdtree_find_nearest_filtered(tree, q, [](void*, int, const float*, float) { return 2; }, nullptr, nullptr), -1);
  // A range callback returning false ends the walk.
  int visits = 0;
  kdtree_range_search_each(tree, q, 100.0f, [](void* data, int, const float*, float) {
    ++*static_cast<int*>(data);
    return false;
  }, &visits);
  // The first callback returns false, which stops the walk after a single visit.
  EXPECT_EQ(visits, 1);
  kdtree_destroy(tree);
}

TEST_F(KdTreeTest, FindDuplicates) {
  // 0, 2 and 4 coincide; 1 and 3 are close; 5 is alone.
  const std::vector<Point> pts = {{{0, 0, 0}}, {{5, 5, 5}}, {{0, 0, 0}}, {{5, 5, 5.05f}}, {{0, 0, 0}}, {{9, 9, 9}}};
  KDTree* tree = build_tree(pts);
  for (bool index_order : {false, true}) {
    std::vector<int> dup(6, -1);
    // The 0.1 threshold joins points 1 and 3, which are 0.05 apart. The count of 3 is the points
    // marked as copies of an earlier one: 2 and 4 in the first group and 3 in the second.
    EXPECT_EQ(kdtree_find_duplicates(tree, 0.1f, index_order, dup.data()), 3);
    if (index_order) {
      // In index order, each entry holds the index of its group's first point, the first points
      // hold their own index, and the lone point stays -1.
      EXPECT_EQ(dup, (std::vector<int>{0, 1, 0, 1, 0, -1}));
    } else {
      // In the other order only the grouping is fixed, so the test compares entries with each
      // other.
      EXPECT_EQ(dup[5], -1);
      EXPECT_EQ(dup[0], dup[2]);
      EXPECT_EQ(dup[2], dup[4]);
      EXPECT_EQ(dup[1], dup[3]);
    }
  }
  kdtree_destroy(tree);

  // Index order needs the caller indices to be exactly 0..count-1.
  for (const std::vector<int>& indices : {std::vector<int>{0, 0, 1}, std::vector<int>{0, 3}}) {
    KDTree* t = kdtree_create(uint32_t(indices.size()));
    const float p[3] = {1, 1, 1};
    for (int index : indices) kdtree_insert(t, index, p);
    kdtree_balance(t);
    std::vector<int> dup(4, -1);
    // Neither {0,0,1} (a repeated index) nor {0,3} (a gap) is exactly 0..count-1, so nothing is
    // marked and the count is 0.
    EXPECT_EQ(kdtree_find_duplicates(t, 0.5f, true, dup.data()), 0);
    EXPECT_EQ(dup, std::vector<int>(4, -1));
    kdtree_destroy(t);
  }
}

// Allocation failures inside the searches give their failure result (0, a null
// list, nothing marked) and leave no block behind.
TEST_F(KdTreeTest, FailedAllocationsInSearchesGiveNothing) {
  std::vector<Point> pts(120);
  // The 120 points fill a 5 x 5 grid in 4.8 layers. A radius of 100 around (2,2,2) covers all of
  // them, which the final search confirms.
  for (size_t i = 0; i < pts.size(); i++) pts[i] = {{float(i % 5), float(i / 5 % 5), float(i / 25)}};
  KDTree* tree = build_tree(pts);
  const float q[3] = {2, 2, 2};
  {
    // The first block (50 results) is had, growing it to 100 fails.
    const MemEntryTable saved = mem_entries;
    // The replacement lambda must convert to a plain function pointer, so it cannot capture. The
    // real function is therefore reached through a static.
    static void* (*real_realloc)(void*, uint64_t, const char*) = nullptr;
    real_realloc = saved.realloc;
    mem_entries.realloc = [](void* block, uint64_t len, const char* name) -> void* {
      // Only a fresh allocation (null block) goes through; any attempt to resize an existing block
      // fails.
      return block == nullptr ? real_realloc(block, len, name) : nullptr;
    };
    // `list` starts as a non-null junk pointer so the test can see the failure path overwrite it
    // with null.
    KDTreeResult* list = reinterpret_cast<KDTreeResult*>(&pts);
    const int n = kdtree_range_search_default(tree, q, &list, 100.0f);
    // The real table is restored before any expectation runs, so later allocations work normally.
    mem_entries = saved;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list, nullptr);
  }
  {
    std::vector<int> dup(pts.size(), -1);
    FailingAllocations fail;
    EXPECT_EQ(kdtree_find_duplicates(tree, 0.5f, true, dup.data()), 0);
    // After a failed allocation, the caller's marks must be left entirely untouched.
    EXPECT_EQ(dup, std::vector<int>(pts.size(), -1));
  }
  KDTreeResult* list = nullptr;
  EXPECT_EQ(kdtree_range_search_default(tree, q, &list, 100.0f), 120);  // the same search with memory
  mem_free(list);
  kdtree_destroy(tree);
}

TEST_F(KdTreeTest, DropEqualPointsKeepsTheFirstInserted) {
  // Group A (3 equal) and group B (2 equal) interleaved, inserted out of order.
  const float a[3] = {1, 2, 3}, b[3] = {0, 5, 0}, c[3] = {1, 2, 4};
  KDTree* tree = kdtree_create(7);
  kdtree_insert(tree, 10, c);
  kdtree_insert(tree, 20, a);
  kdtree_insert(tree, 30, b);
  kdtree_insert(tree, 40, a);
  kdtree_insert(tree, 50, b);
  kdtree_insert(tree, 60, a);
  // Three points are removed: two extra copies of a and one extra copy of b.
  EXPECT_EQ(kdtree_drop_equal_points(tree), 3);
  ASSERT_EQ(tree->count, 3u);
  // Sorted by x, y, z: b, a, c.
  EXPECT_EQ(tree->nodes[0].index, 30);
  // The survivors keep the first-inserted index of each group, 30 for b and 20 for a. Point c at
  // (1,2,4) sorts after a at (1,2,3) because of z.
  EXPECT_EQ(tree->nodes[1].index, 20);
  EXPECT_EQ(tree->nodes[2].index, 10);
  // Balancing after the drop links only the surviving nodes.
  kdtree_balance(tree);
  EXPECT_EQ(kdtree_find_nearest(tree, a, nullptr), 20);
  kdtree_destroy(tree);
}

// A spine of nodes that all lie within the radius, each with a leaf on its left:
// the walk holds one pending leaf per level, far beyond the 100 in the frame.
std::vector<uint8_t> deep_tree_nodes(uint32_t spine) {
  // Each spine step uses two 28-byte slots, one for the spine node and one for its leaf.
  std::vector<uint8_t> nodes(28 * 2 * spine);
  const uint32_t none = 0xFFFFFFFFu;
  for (uint32_t s = 0; s < spine; s++) {
    const uint32_t node = 2 * s, leaf = 2 * s + 1;
    // Each spine node's left child is its own leaf and its right child is the next spine node. All
    // nodes sit at the origin with axis 0, and each index equals its slot number.
    put_node(nodes.data(), node, leaf, s + 1 < spine ? node + 2 : none, 0, 0, 0, int32_t(node), 0);
    put_node(nodes.data(), leaf, none, none, 0, 0, 0, int32_t(leaf), 0);
  }
  return nodes;
}

int count_in_range(const KDTree* tree) {
  const float q[3] = {0, 0, 0};
  int visits = 0;
  // With radius 1 around the origin, every node is in range, so the count equals the node count.
  kdtree_range_search_each(tree, q, 1.0f, [](void* data, int, const float*, float) {
    ++*static_cast<int*>(data);
    return true;
  }, &visits);
  return visits;
}

TEST_F(KdTreeTest, DeepWalksGrowTheStack) {
  std::vector<uint8_t> nodes = deep_tree_nodes(300);
  // The aggregate fills nodes, count and root in that order. Here there are 300 spine steps,
  // making 600 nodes, with the root at slot 0.
  KDTree tree{reinterpret_cast<KDTreeNode*>(nodes.data()), 600, 0};
  EXPECT_EQ(count_in_range(&tree), 600);
  KDTreeResult* list = nullptr;
  const float q[3] = {0, 0, 0};
  // The list-building search must also survive the deep walk and return all 600 nodes.
  EXPECT_EQ(kdtree_range_search_default(&tree, q, &list, 1.0f), 600);
  mem_free(list);
}

void deep_walk_without_memory() {
  std::vector<uint8_t> nodes = deep_tree_nodes(300);
  KDTree tree{reinterpret_cast<KDTreeNode*>(nodes.data()), 600, 0};
  // Memory is refused while the walk needs more than its in-frame stack.
  FailingAllocations fail;
  count_in_range(&tree);
}

TEST(KdTreeDeathTest, FailedStackGrowthAborts) {
  // The threadsafe style re-runs the test binary for the child, so the dying walk starts in a
  // fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(deep_walk_without_memory(), "");
}

}  // namespace
