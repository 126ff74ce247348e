// Math hot paths: point transforms against a plain copy of the same bytes (ratio
// reported in the same run), noise evaluations per second, and triangulation of a
// concave 64-gon.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "math/matrix.h"
#include "math/noise.h"
#include "math/polyfill.h"
#include "support/arena.h"

namespace {

// Each point is three floats, so each buffer holds 3,000,000 floats, or 12 MB.
constexpr size_t kPointCount = 1000000;

const float kMatrix[4][4] = {
    {0.8f, 0.3f, -0.2f, 0.0f}, {-0.25f, 1.1f, 0.4f, 0.0f}, {0.15f, -0.35f, 0.9f, 0.0f}, {2.0f, -3.0f, 0.5f, 1.0f}};

std::vector<float> make_points() {
  std::vector<float> p(kPointCount * 3);
  // Values cycle every 1000 floats in steps of 0.01 from -5.0 to 4.99; for example, i = 1500 gives
  // 500 * 0.01 - 5 = 0.0.
  for (size_t i = 0; i < p.size(); i++) p[i] = float(i % 1000) * 0.01f - 5.0f;
  return p;
}

// The flat float arrays are viewed as rows of three, so both must hold 3 * count floats.
void transform_all(float* out, const float* in, size_t count) {
  const float(*src)[3] = reinterpret_cast<const float(*)[3]>(in);
  float(*dst)[3] = reinterpret_cast<float(*)[3]>(out);
  for (size_t i = 0; i < count; i++) mat4_transform_point(dst[i], kMatrix, src[i]);
}

// Both loops timed inside one benchmark, so the ratio compares like with like.
void BM_TransformPointsVsCopy(benchmark::State& state) {
  const std::vector<float> in = make_points();
  std::vector<float> out(in.size());
  double transform_s = 0, copy_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    transform_all(out.data(), in.data(), kPointCount);
    benchmark::DoNotOptimize(out.data());
    // ClobberMemory makes the transform's writes count as done before t1 is read; otherwise they
    // could be deferred past the clock.
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    memcpy(out.data(), in.data(), in.size() * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    transform_s += std::chrono::duration<double>(t1 - t0).count();
    copy_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double iters = double(state.iterations());
  state.counters["transform_ms"] = transform_s / iters * 1e3;
  state.counters["copy_ms"] = copy_s / iters * 1e3;
  // The ratio is transform time over the memcpy time of the same 12 MB, summed over all
  // iterations.
  state.counters["ratio"] = transform_s / copy_s;
}
BENCHMARK(BM_TransformPointsVsCopy)->Unit(benchmark::kMillisecond);

void BM_TransformPointsInPlace(benchmark::State& state) {
  std::vector<float> p = make_points();
  float(*pts)[3] = reinterpret_cast<float(*)[3]>(p.data());
  for (auto _ : state) {
    // Each iteration transforms the previous iteration's output, so the coordinates carry over
    // between iterations.
    for (size_t i = 0; i < kPointCount; i++) mat4_transform_point_in_place(kMatrix, pts[i]);
    benchmark::DoNotOptimize(p.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPointCount));
}
BENCHMARK(BM_TransformPointsInPlace)->Unit(benchmark::kMillisecond);

void BM_MemcpyPoints(benchmark::State& state) {
  const std::vector<float> in = make_points();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size() * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Each iteration copies 12,000,000 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size() * sizeof(float)));
}
BENCHMARK(BM_MemcpyPoints)->Unit(benchmark::kMillisecond);

// The roughen tool's call: 2 octaves, hard off, improved Perlin.
void BM_NoiseTurbulenceRoughen(benchmark::State& state) {
  // x advances 0.0137 per call, so successive calls sample different points; accumulating into acc
  // keeps the calls from being optimised away.
  float x = 0.1f, acc = 0;
  for (auto _ : state) {
    acc += noise_turbulence(2, 0, 2, 0.7f, x, x * 0.5f, 1.3f - x);
    x += 0.0137f;
  }
  benchmark::DoNotOptimize(acc);
  // One noise evaluation per iteration.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseTurbulenceRoughen);

void BM_NoisePerlinImproved(benchmark::State& state) {
  float x = 0.1f, acc = 0;
  for (auto _ : state) {
    acc += noise_perlin_improved(x, x * 0.5f, 1.3f - x);
    x += 0.0137f;
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoisePerlinImproved);

// Star 64-gon: every other corner pulled in, so half the corners are reflex.
std::vector<float> make_star64() {
  // Angles step by -2π/64, so the corners run clockwise; odd corners sit at radius 0.6 and even
  // ones at 1.0. For example, corner 1 is at angle -π/32 and radius 0.6.
  std::vector<float> p(64 * 2);
  for (int i = 0; i < 64; i++) {
    const double a = -i * 2.0 * M_PI / 64;
    const double r = i % 2 ? 0.6 : 1.0;
    p[2 * i] = float(r * cos(a));
    p[2 * i + 1] = float(r * sin(a));
  }
  return p;
}

void BM_PolyfillStar64(benchmark::State& state) {
  const std::vector<float> p = make_star64();
  // A simple polygon of n corners triangulates into n - 2 triangles, here 62.
  uint32_t tris[62][3];
  for (auto _ : state) {
    BLI_polyfill_calc(reinterpret_cast<const float(*)[2]>(p.data()), 64, 0, tris);
    benchmark::DoNotOptimize(tris);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PolyfillStar64);

void BM_PolyfillStar64Arena(benchmark::State& state) {
  const std::vector<float> p = make_star64();
  uint32_t tris[62][3];
  // The arena is created once, with 1 << 14 = 16384 as its first argument, and reused by every
  // iteration.
  MemArena* arena = memarena_create(1 << 14, "polyfill bench");
  for (auto _ : state) {
    polyfill_triangulate_arena(reinterpret_cast<const float(*)[2]>(p.data()), 64, 1, tris, arena);
    // The arena is cleared after each call, so each iteration reuses its memory instead of adding
    // to it.
    memarena_clear(arena);
    benchmark::DoNotOptimize(tris);
  }
  memarena_destroy(arena);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PolyfillStar64Arena);

}  // namespace

BENCHMARK_MAIN();
