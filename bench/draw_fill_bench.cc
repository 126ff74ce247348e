// Filling the strand buffers the add-on's hair shaders read, for 100,000 strands
// of 10 keys: positions with normalised length, strand data (first point and
// segment count) and the segment index list (10 vertices and a restart per
// strand). Reported in one run: milliseconds per fill and two floors, a memory
// copy of the bytes the fill writes (x_copy_written) and of the bytes it
// touches, path keys read included (x_copy_touched).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "drawing/gpu_records.h"
#include "drawing/strand_buffers.h"
#include "hostdata/host_layout.h"
#include "tests/fakehost/draw_records.h"

namespace {

constexpr int kStrands = 100000;
constexpr int kKeys = 10;

void* vertbuf(FakeHost* host, long long type, uint32_t count, uint32_t vertices) {
  const FakeVertAttr attr = {static_cast<uint32_t>(type), count, 0, "a"};
  return fakehost_vertbuf(host, 1, &attr, 0, vertices, 0, 1);
}

template <class F>
double time_ms(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_FillStrandBuffers(benchmark::State& state) {
  namespace VA = host::gpu_vertattr;
  FakeHost* host = fakehost_create();
  void* psys = fakehost_strand_psys(host);
  std::vector<int32_t> segments(kStrands, kKeys - 1), parents(kStrands, 0);
  fakehost_strand_children(host, psys, kStrands, segments.data(), parents.data());
  // The host keeps path keys in large buffers, strand after strand: lay them out
  // the same way instead of one block per strand.
  namespace PK = host::HostPathCacheKey;
  void* keys = fakehost_array(host, uint64_t{kStrands} * kKeys * PK::stride, "path cache buffer");
  void** paths = host_get(psys, host::ParticleSystem::child_path_cache);
  for (int i = 0; i < kStrands; ++i) {
    paths[i] = host_elem(keys, PK::stride, int64_t{i} * kKeys);
    for (int k = 0; k < kKeys; ++k) {
      fakehost_strand_key_position(i, k, host_ptr(host_elem(paths[i], PK::stride, k), PK::location));
    }
    host_set(paths[i], PK::segment_count, kKeys - 1);
  }
  const uint32_t points = kStrands * kKeys;
  void* positions = vertbuf(host, VA::component_f32, 4, points);
  void* firsts = vertbuf(host, VA::component_u32, 1, kStrands);
  void* counts = vertbuf(host, VA::component_u16, 1, kStrands);
  const int64_t index_count = int64_t{kStrands} * (kKeys + 1);
  void* indices = fakehost_gpu_buffer(host, 1, &index_count, 1);

  const size_t bytes = vertbuf_byte_size(positions) + vertbuf_byte_size(firsts) + vertbuf_byte_size(counts) +
                       static_cast<size_t>(index_count) * 4;
  // Every key record is read (its cache lines are), and the path pointers.
  const size_t read_bytes = size_t{kStrands} * kKeys * PK::stride + size_t{kStrands} * sizeof(void*);
  std::vector<unsigned char> from(bytes + read_bytes, 1), to(bytes + read_bytes, 0);
  double fill = 0, copy = 0, copy_touched = 0;
  for (auto _ : state) {
    const double t = time_ms([&] {
      hair_fill_positions(psys, positions);
      hair_fill_strand_data(psys, firsts, counts);
      benchmark::DoNotOptimize(hair_fill_segment_indices(psys, indices, kKeys));
    });
    fill += t;
    copy += time_ms([&] {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    });
    copy_touched += time_ms([&] {
      std::memcpy(to.data(), from.data(), bytes + read_bytes);
      benchmark::ClobberMemory();
    });
    state.SetIterationTime(t / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fill_ms"] = fill / n;
  state.counters["copy_written_ms"] = copy / n;
  state.counters["x_copy_written"] = fill / copy;
  state.counters["copy_touched_ms"] = copy_touched / n;
  state.counters["x_copy_touched"] = fill / copy_touched;
  state.counters["MB_written"] = static_cast<double>(bytes) / 1e6;
  state.counters["MB_read"] = static_cast<double>(read_bytes) / 1e6;
  fakehost_destroy(host);
}

}  // namespace

BENCHMARK(BM_FillStrandBuffers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
