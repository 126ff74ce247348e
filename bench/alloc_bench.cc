// Our allocate/free pair against the system's malloc/free of the same sizes,
// interleaved batch by batch in one run; "ratio" = our time / system time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "support/mem.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 256;

struct Ours {
  static void* alloc(uint64_t size) { return mem_malloc(size, "bench"); }
  static void release(void* p) { mem_free(p); }
};
struct System {
  static void* alloc(uint64_t size) { return malloc(size); }
  static void release(void* p) { free(p); }
};

// Each block is freed right after it is made.
template <class A> double time_pairs(uint64_t size) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; i++) {
    void* p = A::alloc(size);
    benchmark::DoNotOptimize(p);
    A::release(p);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A batch of blocks is live at once, then freed in order.
template <class A> double time_live_set(uint64_t size) {
  void* blocks[kBatch];
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; i++) {
    blocks[i] = A::alloc(size + uint64_t(i % 4) * 8);
    benchmark::DoNotOptimize(blocks[i]);
  }
  for (int i = 0; i < kBatch; i++) A::release(blocks[i]);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double ours, double system) {
  const double per_block = 1e9 / (double(state.iterations()) * kBatch);
  state.counters["ours_ns"] = benchmark::Counter(ours * per_block, benchmark::Counter::kAvgThreads);
  state.counters["system_ns"] =
      benchmark::Counter(system * per_block, benchmark::Counter::kAvgThreads);
  state.counters["ratio"] = benchmark::Counter(ours / system, benchmark::Counter::kAvgThreads);
}

void BM_AllocFreePair(benchmark::State& state) {
  const uint64_t size = uint64_t(state.range(0));
  double ours = 0, system = 0;
  for (auto _ : state) {
    ours += time_pairs<Ours>(size);
    system += time_pairs<System>(size);
  }
  report(state, ours, system);
}

void BM_AllocFreeLiveSet(benchmark::State& state) {
  const uint64_t size = uint64_t(state.range(0));
  double ours = 0, system = 0;
  for (auto _ : state) {
    ours += time_live_set<Ours>(size);
    system += time_live_set<System>(size);
  }
  report(state, ours, system);
}

// Threads show the cost of the shared atomic counters.
BENCHMARK(BM_AllocFreePair)->Arg(16)->Arg(64)->Arg(256)->Arg(4096)->Arg(65536)->Threads(1)->Threads(4);
BENCHMARK(BM_AllocFreeLiveSet)->Arg(16)->Arg(256)->Arg(4096)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
