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
#include "brush/stroke_index.h"
#include "brush/tool_attract.h"
#include "brush/tool_color.h"
#include "brush/tool_comb.h"
#include "brush/tool_length.h"
#include "brush/tool_lift.h"
#include "brush/tool_orient.h"
#include "brush/tool_rotate.h"
#include "brush/tool_roughen.h"
#include "brush/tool_smooth.h"
#include "brush/tool_sweep.h"
#include "brush/tool_swing.h"
#include "brush/tool_tip_drag.h"
#include "brush/tool_weight.h"
#include "hostdata/particle_random.h"
#include "math/vector.h"
#include "support/task.h"
#include "support/threads.h"
#include "tests/brush/brush_test_scene.h"
#include "tests/brush/host_stroke_scene.h"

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
  for (int i = 0; i < hairs; i++) hit += (s->point_flag(i) & EditPoint::flag_recalc) ? 1 : 0;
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

// ---------------------------------------------------------------------------------
// Whole strokes of the host's test stroke (tests/brush/host_stroke_scene.h),
// timed as the host times its operator: init, ten sample calls and free through
// the exported interface, divided by ten. Every timed stroke runs on a line that
// no earlier stroke in the process touched, in a process warmed by a stroke
// along another line of the same scene, as an artist's next stroke usually
// lands on hairs not brushed yet: each timed stroke gets a scene of its own,
// stroked first along row kWarmRow, then timed along the host's row.
//
// Reported per sample: the whole stroke on 8 threads (the benchmark's time)
// and on 1 thread, the first sample call and the mean of the nine later ones
// (8 threads), and how many times slower the plain scan (every step testing
// every hair, the stroke index switched off) is on 8 threads. For comparison
// with earlier figures, ms_samples_same_line_8_threads times only the sample
// calls of the same stroke run again from the scene's first hairs, on a line
// the process has brushed before. hairs_moved counts the hairs the timed stroke
// moved; lift moves none here, as the scene's hairs already stand along the
// emitter normal, but it still walks every hit.
//
// Strokes of one setting run in a row, the warm-up stroke of each just before
// it: idle cores come back to speed slowly on this virtual machine (after a
// stroke on 1 thread, or after 150 ms asleep, the next strokes on 8 threads ran
// up to a third slower).

BrushType host_stroke_type(int tool) {
  static const BrushType types[] = {BrushType::comb, BrushType::smooth, BrushType::length, BrushType::lift};
  return types[tool];
}

// The warm-up line: 200 rows above the host's, clear of its 80 px brush.
constexpr float kWarmRow = HostStrokeScene::kRow - 200.0f;

struct FreshLineStroke {
  double whole;       // ms per sample, init to free
  double first;       // ms of the first sample call
  double later;       // mean ms of the later sample calls
  double same_line;   // ms per sample call of the stroke again, on the same line
  int moved;

  // Adds s's times, each divided by `divisor` (moved stays).
  void add(const FreshLineStroke& s, int divisor = 1) {
    whole += s.whole / divisor;
    first += s.first / divisor;
    later += s.later / divisor;
    same_line += s.same_line / divisor;
  }
};

FreshLineStroke fresh_line_stroke(int tool, int hairs, int threads, bool indexed) {
  HostStrokeScene scene(hairs);
  const BrushType type = host_stroke_type(tool);
  auto none = [](int) {};
  stroke_index_set_enabled(indexed);
  thread_set_count_override(threads);
  scene.stroke(type, none, nullptr, kWarmRow);
  const int warm_moved = scene.moved_hairs();
  HostStrokeScene::Times t, again;
  scene.stroke(type, none, &t);
  FreshLineStroke out{};
  out.moved = scene.moved_hairs() - warm_moved;
  scene.restore();
  scene.stroke(type, none, &again);
  thread_set_count_override(0);
  stroke_index_set_enabled(true);
  out.whole = t.whole / HostStrokeScene::kSamples;
  out.first = t.samples[0];
  for (int i = 1; i < HostStrokeScene::kSamples; i++) out.later += t.samples[i] / (HostStrokeScene::kSamples - 1);
  for (double ms : again.samples) out.same_line += ms / HostStrokeScene::kSamples;
  return out;
}

// Means over `strokes` fresh-line strokes.
FreshLineStroke fresh_line_mean(int tool, int hairs, int threads, bool indexed, int strokes) {
  FreshLineStroke mean{};
  for (int i = 0; i < strokes; i++) mean.add(fresh_line_stroke(tool, hairs, threads, indexed), strokes);
  return mean;
}

void BM_HostStroke(benchmark::State& state) {
  const int tool = static_cast<int>(state.range(0));
  const int hairs = static_cast<int>(state.range(1));
  constexpr int kStrokes = 4;
  const FreshLineStroke one = fresh_line_mean(tool, hairs, 1, true, kStrokes);
  const FreshLineStroke plain = fresh_line_mean(tool, hairs, 8, false, kStrokes);
  FreshLineStroke eight{};
  int moved = 0;
  for (auto _ : state) {
    const FreshLineStroke s = fresh_line_stroke(tool, hairs, 8, true);
    eight.add(s);
    moved = s.moved;
    state.SetIterationTime(s.whole / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_per_sample_1_thread"] = one.whole;
  state.counters["ms_first_sample_1_thread"] = one.first;
  state.counters["ms_per_sample_8_threads"] = eight.whole / n;
  state.counters["ms_first_sample"] = eight.first / n;
  state.counters["ms_later_samples"] = eight.later / n;
  state.counters["first_over_later"] = eight.first / eight.later;
  state.counters["ms_samples_same_line_8_threads"] = eight.same_line / n;
  state.counters["speedup"] = one.whole / (eight.whole / n);
  state.counters["hairs_moved"] = moved;
  state.counters["x_plain_scan_8_threads"] = plain.whole / (eight.whole / n);
}

void host_stroke_args(benchmark::internal::Benchmark* b) {
  for (int tool = 0; tool < 4; tool++) {
    for (int hairs : {10000, 100000}) b->Args({tool, hairs});
  }
  b->ArgNames({"tool", "hairs"});
}

BENCHMARK(BM_HostStroke)->Apply(host_stroke_args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

// ---- The remaining tools: one sample each, 1 and 8 threads, beside comb ------------
//
// One sample of each tool on 100,000 hairs of 10 keys under the same brush, timed
// on 1 and on 8 threads in the same run, with a comb sample timed alongside
// (x_comb: the tool's 8-thread time over comb's). Roughen, attract and weight
// run through their step entries, as a stroke runs them, so each row shows where
// its step runs its kernel. Attract and legacy roughen run on the calling thread
// by design (their draws reseed and read the process-wide generator, whose lock
// workers would only queue on), so their two figures are equal; noise roughen,
// weight and colour run as parallel ranges like the rest.
// hairs_hit_pct counts marked hairs (coloured rows for colour); swing marks
// nothing, so it reads 0 there.

namespace {

enum ToolKind {
  TK_COMB, TK_TIP_DRAG, TK_ORIENT, TK_SWEEP, TK_ROTATE, TK_SWING, TK_ROUGHEN_NOISE, TK_ROUGHEN_LEGACY,
  TK_ATTRACT, TK_WEIGHT, TK_COLOR, TK_COUNT
};
const char* const kToolNames[TK_COUNT] = {"comb",    "tip_drag", "orient",          "sweep",
                                          "rotate",  "swing",    "roughen_noise",   "roughen_legacy",
                                          "attract", "weight",   "color"};

struct ToolBench {
  std::unique_ptr<BrushTestScene> scene;
  BrushEditData handle{};
  std::vector<double> colors;
};

// The roughen step of a later sample (no snapshot) with `noise_flag`.
void run_roughen_step(ToolBench& b, int32_t noise_flag) {
  b.handle.first = 0;
  b.handle.head_strength = 0.5f;
  b.handle.middle_strength = 0.25f;
  b.handle.endpoint_strength = 0.25f;
  b.handle.noise_flag = noise_flag;
  b.handle.rough_seed = 7;
  BrushToolStep step = brush_tool_step_make(&b.handle, &b.scene->ctx, 0, 0.5f, 0, 0);
  brush_roughen_step(&step);
}

void run_tool_sample(ToolBench& b, ToolKind tool) {
  BrushTestScene& s = *b.scene;
  BrushStrokeContext* ctx = &s.ctx;
  ctx->strength = 1.0f;
  switch (tool) {
    case TK_COMB:
      run_sample(s, COMB);
      break;
    case TK_TIP_DRAG: {
      TipDragRangeData data{};
      data.ctx = ctx;
      data.edit = s.edit;
      data.delta[0] = 4.0f;
      data.delta[1] = 1.0f;
      RangeTaskSettings settings{};
      settings.use_threading = true;
      settings.min_iter_per_thread = 1;
      task_run_range(0, s.opt.hairs, &data, brush_tip_drag_screen, &settings);
      break;
    }
    case TK_ORIENT:
      ctx->orient_mode = 0;
      s.run_points(brush_orient_hair);
      break;
    case TK_SWEEP:
      s.run_points(brush_sweep_hair);
      break;
    case TK_ROTATE:
      s.run_points(brush_rotate_hair);
      break;
    case TK_SWING:
      s.run_points(brush_swing_hair);
      break;
    case TK_ROUGHEN_NOISE:
      run_roughen_step(b, 0x08);
      break;
    case TK_ROUGHEN_LEGACY:
      run_roughen_step(b, 0x00);
      break;
    case TK_ATTRACT: {
      b.handle.first = 1;
      BrushToolStep step = brush_tool_step_make(&b.handle, ctx, 0, 0.5f, 0, 0);
      brush_attract_step(&step);
      break;
    }
    case TK_WEIGHT: {
      BrushToolStep step = brush_tool_step_make(&b.handle, ctx, 0, 0.5f, 0, 1);
      brush_weight_step(&step);
      break;
    }
    case TK_COLOR: {
      ctx->colors = b.colors.data();
      ctx->colors_length = static_cast<int32_t>(b.colors.size());
      BrushRangeData data = s.range(nullptr, nullptr, 0, 0);
      BrushTaskSums sums{};
      brush_run_range_pass(&data, brush_color_range, &sums);
      break;
    }
    case TK_COUNT:
      break;
  }
}

double tool_time_ms(int threads, ToolBench& b, ToolKind tool) {
  set_threads(threads);
  const auto t0 = std::chrono::steady_clock::now();
  run_tool_sample(b, tool);
  const auto t1 = std::chrono::steady_clock::now();
  task_scheduler_release();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_ToolSample(benchmark::State& state) {
  const ToolKind tool = static_cast<ToolKind>(state.range(0));
  state.SetLabel(kToolNames[tool]);
  frand_tables_init();
  brush_roughen_reference_length_clear();
  ToolBench b;
  b.scene = make_scene(100000, 10);
  BrushTestScene& s = *b.scene;
  b.colors.assign(3 * static_cast<size_t>(s.opt.hairs), 0.0);
  // Shape tools read a stroke, a brush point and its previous position.
  s.stroke_dir[0] = 0.002f;
  s.stroke_dir[1] = 0.001f;
  static float prev[3] = {-0.01f, 0.0f, 0.0f};
  s.ctx.prev_pos3d = prev;
  s.ctx.strength_adjust = 1.0f;
  s.ctx.direction_random = 0.5f;
  s.ctx.strength_random = 0.5f;
  s.ctx.seed = 1234;
  for (int i = 0; i < s.opt.hairs; i++) {
    for (int k = 0; k < s.opt.keys; k++) {
      vec3_copy(host_ptr(s.key(i, k), host::PTCacheEditKey::world_position), s.co(i, k));
    }
  }
  b.handle.percent_control = 0.5f;
  b.handle.continuous_attract = 1;
  s.ctx.brush_color[0] = 0.25;

  tool_time_ms(8, b, tool);  // TBB starts its workers on the first threaded range
  int hit = 0;
  for (int i = 0; i < s.opt.hairs; i++) hit += (s.point_flag(i) & EditPoint::flag_recalc) ? 1 : 0;
  if (tool == TK_COLOR) {
    hit = 0;
    for (size_t i = 0; i < b.colors.size(); i += 3) hit += b.colors[i] != 0.0 ? 1 : 0;
  }

  double one = 0, eight = 0, comb = 0;
  for (auto _ : state) {
    one += tool_time_ms(1, b, tool);
    const double t = tool_time_ms(8, b, tool);
    eight += t;
    comb += tool_time_ms(8, b, TK_COMB);
    state.SetIterationTime(t / 1000.0);
  }
  thread_set_count_override(0);
  const double n = static_cast<double>(state.iterations());
  state.counters["hairs_hit_pct"] = 100.0 * hit / s.opt.hairs;
  state.counters["ms_1_thread"] = one / n;
  state.counters["ms_8_threads"] = eight / n;
  state.counters["speedup"] = one / eight;
  state.counters["comb_ms_8_threads"] = comb / n;
  state.counters["x_comb"] = eight / comb;
}

void tool_args(benchmark::internal::Benchmark* b) {
  for (int tool = TK_COMB; tool < TK_COUNT; tool++) b->Args({tool});
  b->ArgNames({"tool"});
}

BENCHMARK(BM_ToolSample)->Apply(tool_args)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
