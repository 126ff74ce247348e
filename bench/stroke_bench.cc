// One brush sample, as an artist's stroke runs it: the hairs under a brush that
// covers about a quarter of the hairs, 10,000 and 100,000 hairs of 10 and 20 keys.
// Reported in one run: milliseconds per sample on 1 thread and on all threads,
// the speed-up, and the floor: a memory copy of the bytes the sample touches
// (every edit point and edit key the walkers read, and the key positions).
//
// Comb and smooth (relax mode: a summing pass, then a blending pass) run as
// parallel ranges; length and lift run per point on the calling thread, so their
// all-thread figure equals their serial one by design.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "brush/range_drivers.h"
#include "brush/tools.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/brush/brush_test_scene.h"

namespace {

enum Tool { COMB, SMOOTH, LENGTH, LIFT };

constexpr int kRegion = 1000;

std::unique_ptr<BrushTestScene> make_scene(int hairs, int keys) {
  BrushTestSceneOptions o;
  o.hairs = hairs;
  o.keys = keys;
  o.columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(hairs))));
  o.spacing = 1.8f / static_cast<float>(o.columns);
  o.segment = o.spacing * 0.5f / static_cast<float>(keys);
  o.origin[0] = -0.9f;
  o.origin[1] = -0.9f;
  o.width = kRegion;
  o.height = kRegion;
  auto s = std::make_unique<BrushTestScene>(o);
  // The hair field spans 900 x 900 px; a circle of a quarter of that area.
  const float field = 0.9f * kRegion;
  s->ctx.radius_px = std::sqrt(0.25f * field * field / 3.14159265f);
  s->mouse[0] = kRegion / 2;
  s->mouse[1] = kRegion / 2;
  s->ctx.strength = 1.0f;
  return s;
}

void run_sample(BrushTestScene& s, Tool tool) {
  switch (tool) {
    case COMB: {
      s.stroke_dir[0] = 1e-7f;
      BrushRangeData data = s.range(brush_comb_key, nullptr, 1, 0);
      brush_run_range_pass(&data, brush_range_hit_keys, nullptr);
      break;
    }
    case SMOOTH: {
      BrushTaskSums sums{};
      BrushRangeData data = s.range(brush_smooth_sum_segments, nullptr, 1, 0);
      brush_run_range_pass(&data, brush_range_hit_keys, &sums);
      if (sums.count > 0) {
        s.ctx.count = sums.count;
        for (int c = 0; c < 3; c++) s.ctx.mean_vector[c] = sums.mean_vector[c] / static_cast<float>(sums.count);
        s.ctx.strength = 0.01f;
        data.key_kernel = brush_smooth_blend_segment;
        brush_run_range_pass(&data, brush_range_hit_keys, nullptr);
        s.ctx.strength = 1.0f;
      }
      break;
    }
    case LENGTH:
      s.ctx.strength = 1.0f;
      foreach_brush_hit_point(&s.ctx, brush_length_scale_hair, 0, nullptr);
      break;
    case LIFT:
      s.ctx.strength = 1.0f;
      foreach_brush_hit_point(&s.ctx, brush_lift_hair, 0, nullptr);
      break;
  }
}

void set_threads(int n) {
  thread_set_count_override(n);
  BLI_task_scheduler_init();
}

double time_ms(int threads, BrushTestScene& s, Tool tool) {
  set_threads(threads);
  const auto t0 = std::chrono::steady_clock::now();
  run_sample(s, tool);
  const auto t1 = std::chrono::steady_clock::now();
  task_scheduler_release();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double copy_ms(std::vector<unsigned char>& from, std::vector<unsigned char>& to) {
  const auto t0 = std::chrono::steady_clock::now();
  std::memcpy(to.data(), from.data(), from.size());
  benchmark::ClobberMemory();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_StrokeSample(benchmark::State& state) {
  const Tool tool = static_cast<Tool>(state.range(0));
  const int hairs = static_cast<int>(state.range(1));
  const int keys = static_cast<int>(state.range(2));
  auto s = make_scene(hairs, keys);
  const int all = thread_system_count();
  // Bytes the walkers and kernels read: edit points, edit keys and positions.
  const size_t bytes = static_cast<size_t>(hairs) *
                       (host::PTCacheEditPoint::stride + static_cast<size_t>(keys) * (host::PTCacheEditKey::stride + 12));
  std::vector<unsigned char> from(bytes, 1), to(bytes, 0);

  int hit = 0;
  time_ms(all, *s, tool);  // TBB starts its workers on the first threaded range
  for (int i = 0; i < hairs; i++) hit += (s->point_flag(i) & EDIT_POINT_RECALC) ? 1 : 0;
  copy_ms(from, to);

  double one = 0, many = 0, floor = 0;
  for (auto _ : state) {
    one += time_ms(1, *s, tool);
    const double t = time_ms(all, *s, tool);
    many += t;
    floor += copy_ms(from, to);
    state.SetIterationTime(t / 1000.0);
  }
  thread_set_count_override(0);
  const double n = static_cast<double>(state.iterations());
  state.counters["hairs_hit_pct"] = 100.0 * hit / hairs;
  state.counters["ms_1_thread"] = one / n;
  state.counters["ms_all_threads"] = many / n;
  state.counters["threads"] = all;
  state.counters["speedup"] = one / many;
  state.counters["copy_floor_ms"] = floor / n;
  state.counters["x_floor"] = many / floor;
  state.counters["MB_touched"] = static_cast<double>(bytes) / 1e6;
  benchmark::DoNotOptimize(to.data());
}

void sample_args(benchmark::internal::Benchmark* b) {
  for (int tool : {COMB, SMOOTH, LENGTH, LIFT}) {
    for (int hairs : {10000, 100000}) {
      for (int keys : {10, 20}) b->Args({tool, hairs, keys});
    }
  }
  b->ArgNames({"tool", "hairs", "keys"});
}

BENCHMARK(BM_StrokeSample)->Apply(sample_args)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
