// kd-tree: balance 10^5 points and answer 10^5 nearest queries, against a brute-force
// scan. The scan is timed on a sample of the queries and scaled to all of them; the
// sample's answers are checked against the tree's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/kdtree.h"

namespace {

// Each query is answered by the tree, but the brute-force scan runs on only the first kBruteSample
// queries; its time is later scaled by kQueries / kBruteSample, here 100000 / 1000 = 100.
constexpr int kPoints = 100000;
constexpr int kQueries = 100000;
constexpr int kBruteSample = 1000;

struct Point {
  float co[3];
};

// A seeded mt19937 gives the same set on every run, and seeds 1 and 2 keep the points apart from
// the queries; each coordinate is uniform in [-1, 1).
std::vector<Point> random_points(unsigned seed, int n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> real(-1.0f, 1.0f);
  std::vector<Point> pts(static_cast<size_t>(n));
  for (Point& p : pts) {
    for (float& c : p.co) c = real(gen);
  }
  return pts;
}

// Squared distance keeps the same order as true distance, so no square root is needed to compare
// candidates.
float dist_sq(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

void BM_KdTreeVsBruteForce(benchmark::State& state) {
  const std::vector<Point> pts = random_points(1, kPoints);
  const std::vector<Point> queries = random_points(2, kQueries);
  double build_ms = 0, query_ms = 0, brute_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Each point is inserted under its index in pts, so kdtree_find_nearest's result indexes pts
    // directly; kdtree_balance must run after every insert and before any query.
    KDTree* tree = kdtree_create(kPoints);
    for (int i = 0; i < kPoints; i++) kdtree_insert(tree, i, pts[size_t(i)].co);
    kdtree_balance(tree);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<int> found(kQueries);
    for (int q = 0; q < kQueries; q++) found[size_t(q)] = kdtree_find_nearest(tree, queries[size_t(q)].co, nullptr);
    const auto t2 = std::chrono::steady_clock::now();
    for (int q = 0; q < kBruteSample; q++) {
      const float* co = queries[size_t(q)].co;
      // This starts just under the largest finite float, so the first point scanned always
      // replaces it.
      float best = 3.4e38f;
      for (const Point& p : pts) {
        const float d = dist_sq(p.co, co);
        if (d < best) best = d;
      }
      // Distances are compared, not indices, so a tie between two equally near points does not
      // abort; both sides go through the same dist_sq, so equal distances compare exactly.
      if (dist_sq(pts[size_t(found[size_t(q)])].co, co) != best) {
        fprintf(stderr, "kd-tree and brute force disagree on query %d\n", q);
        abort();
      }
    }
    const auto t3 = std::chrono::steady_clock::now();
    kdtree_destroy(tree);
    build_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    query_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    // The sampled scan time is multiplied by 100 to estimate a scan of all queries.
    brute_ms += std::chrono::duration<double, std::milli>(t3 - t2).count() * (double(kQueries) / kBruteSample);
    // Only build and query time (t0 to t2) is reported as the iteration time; the brute-force
    // check is excluded.
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  const double n = double(state.iterations());
  state.counters["build_ms"] = build_ms / n;
  state.counters["queries_ms"] = query_ms / n;
  state.counters["brute_ms_scaled"] = brute_ms / n;
  // The tree's build time counts against it here, since the ratio uses build plus queries.
  state.counters["speedup_vs_brute"] = brute_ms / (build_ms + query_ms);
}

BENCHMARK(BM_KdTreeVsBruteForce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
