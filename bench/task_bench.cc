// Parallel ranges: the same range on 8 threads against 1 thread (the serial path a
// single recorded thread takes), for a memory-bound and a compute-bound callback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "support/task.h"
#include "support/threads.h"

namespace {

// Each range index is one block of kKeysPerHair floats, so one range of kHairs items covers every
// float of each array.
constexpr int kHairs = 16384;
constexpr int kKeysPerHair = 1024;  // 64 MiB per float array

struct MemoryData {
  std::vector<float> src, dst;
};

// Item `index` reads and writes only its own block, which starts at index × 1024, so items never
// overlap.
void memory_bound(void* userdata, int32_t index, const RangeTaskLocal*) {
  auto* d = static_cast<MemoryData*>(userdata);
  const float* s = &d->src[size_t(index) * kKeysPerHair];
  float* o = &d->dst[size_t(index) * kKeysPerHair];
  for (int k = 0; k < kKeysPerHair; k++) o[k] = o[k] * 0.5f + s[k];
}

// Each item runs 4000 dependent sin and sqrt steps and writes only out[index], so it has much work
// and little memory traffic.
void compute_bound(void* userdata, int32_t index, const RangeTaskLocal*) {
  float* out = static_cast<float*>(userdata);
  float x = float(index) * 1e-4f;
  for (int k = 0; k < 4000; k++) x = std::sin(x) * 0.999f + std::sqrt(x * x + 1.0f) * 1e-3f;
  out[index] = x;
}

// Sets the override before initialising the scheduler; run_ms releases the scheduler again after
// every range.
void set_threads(int n) {
  thread_set_count_override(n);
  BLI_task_scheduler_init();
}

double run_ms(int threads, RangeTaskFunc func, void* data, int count) {
  set_threads(threads);
  RangeTaskSettings settings{};
  settings.use_threading = true;
  // A minimum of 1 lets the range split down to single items.
  settings.min_iter_per_thread = 1;
  // Only the range is timed: scheduler initialisation and release fall outside t0..t1.
  const auto t0 = std::chrono::steady_clock::now();
  task_run_range(0, count, data, func, &settings);
  const auto t1 = std::chrono::steady_clock::now();
  task_scheduler_release();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void report(benchmark::State& state, RangeTaskFunc func, void* data, int count) {
  double one = 0, eight = 0;
  run_ms(8, func, data, count);  // TBB starts its workers on the first threaded range
  for (auto _ : state) {
    // Both thread counts run in turn on the same data in every iteration. Only the 8-thread time,
    // in seconds, becomes the iteration time.
    const double t1 = run_ms(1, func, data, count);
    const double t8 = run_ms(8, func, data, count);
    one += t1;
    eight += t8;
    state.SetIterationTime(t8 / 1000.0);
  }
  const double n = double(state.iterations());
  state.counters["ms_1_thread"] = one / n;
  state.counters["ms_8_threads"] = eight / n;
  // The speedup is a ratio of summed times: 400 ms on one thread against 80 ms on eight gives 5.
  state.counters["speedup_8_vs_1"] = one / eight;
}

void BM_TaskRangeMemoryBound(benchmark::State& state) {
  MemoryData data{std::vector<float>(size_t(kHairs) * kKeysPerHair, 1.0f),
                  std::vector<float>(size_t(kHairs) * kKeysPerHair, 2.0f)};
  report(state, memory_bound, &data, kHairs);
  // Keeps the written array observable, so the stores in memory_bound are kept.
  benchmark::DoNotOptimize(data.dst.data());
}

void BM_TaskRangeComputeBound(benchmark::State& state) {
  std::vector<float> out(kHairs);
  report(state, compute_bound, out.data(), kHairs);
  benchmark::DoNotOptimize(out.data());
}

// With manual time, each iteration reports the 8-thread time passed to SetIterationTime rather
// than the wall time of the loop body.
BENCHMARK(BM_TaskRangeMemoryBound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TaskRangeComputeBound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
