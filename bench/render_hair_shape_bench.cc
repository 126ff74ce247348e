// modifiy_hair_shape on one hair of 100,000 curves x 10 keys (8 steps plus 1
// extra key), each call with a new random seed so that every radius is
// rewritten: the gather, the per-curve random factor and the radius profile
// under the scene mutex. Reported in one run as a ratio against the floor, a
// memory copy of the radius bytes (goal: within 2x), and against a copy of all
// the bytes the hook reads or writes (the 16-byte keys, the first keys and the
// radii), which bounds it from below whatever the arithmetic costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "renderhook/corvane.h"
#include "tests/fakehost/fakehost.h"
#include "tests/fakehost/render_hook_fixtures.h"
#include "tests/renderhook/fakerender/fake_renderer.h"

namespace {

double copy_ms(const std::vector<float>& from, std::vector<float>& to) {
  const auto t0 = std::chrono::steady_clock::now();
  std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
  benchmark::ClobberMemory();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_ModifyHairShape(benchmark::State& state) {
  const bool curve_profile = state.range(0) != 0;
  FakeHost* host = fakehost_create();
  FakeRender* fr = fakerender_create();
  FakeHairSceneOptions o;
  fakerender_hair_scene_default_options(&o);
  o.curve_count = 100000;
  o.steps = 3;
  o.extra_steps = 1;
  o.segment_length = 0.01f;
  FakeHairScene* s = fakerender_hair_scene(fr, host, &o);
  fakehost_idprop_add_int(host, s->cycles, "use_shape_random", 1);
  fakehost_idprop_add_float(host, s->cycles, "radius_range_start", 0.2f);
  fakehost_idprop_add_float(host, s->cycles, "random_threshold", 0.1f);
  void* seed = fakehost_idprop_add_int(host, s->cycles, "random_seed", 0);
  if (curve_profile) {
    // Strand shape 0.5: the powf form.
    const int64_t off = fakehost_field_offset("HostParticleSettings.strand_shape");
    const float shape = 0.5f;
    std::memcpy(static_cast<unsigned char*>(s->settings) + off, &shape, sizeof(shape));
  }
  const int64_t seed_off = fakehost_field_offset("HostIDProperty.int_value");
  const int64_t mask_off = fakerender_field_offset("RenderNode.modified_mask");
  void* hook = create_hair_shape_hook();
  std::vector<float> from(static_cast<size_t>(s->key_count), 1.0f), to(from.size(), 0.0f);
  const size_t touched = static_cast<size_t>(s->key_count) * (4 + 1) + static_cast<size_t>(s->curve_count);
  std::vector<float> touched_from(touched, 1.0f), touched_to(touched, 0.0f);

  int32_t next_seed = 1;
  auto call = [&] {
    std::memcpy(static_cast<unsigned char*>(seed) + seed_off, &next_seed, sizeof(next_seed));
    ++next_seed;
    // The renderer has uploaded the last radii.
    std::memset(static_cast<unsigned char*>(s->hair) + mask_off, 0, sizeof(uint64_t));
    const auto t0 = std::chrono::steady_clock::now();
    const bool tagged = modifiy_hair_shape(s->session, hook, 0);
    const auto t1 = std::chrono::steady_clock::now();
    if (!tagged) state.SkipWithError("the hook wrote nothing");
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
  };
  call();  // builds the random tables
  copy_ms(from, to);

  copy_ms(touched_from, touched_to);
  double hook_ms = 0, floor = 0, touched_floor = 0;
  for (auto _ : state) {
    const double t = call();
    hook_ms += t;
    floor += copy_ms(from, to);
    touched_floor += copy_ms(touched_from, touched_to);
    state.SetIterationTime(t / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["curves"] = static_cast<double>(s->curve_count);
  state.counters["keys"] = static_cast<double>(s->keys_per_curve);
  state.counters["hook_ms"] = hook_ms / n;
  state.counters["copy_floor_ms"] = floor / n;
  state.counters["x_floor"] = hook_ms / floor;
  state.counters["MB_radii"] = static_cast<double>(from.size() * sizeof(float)) / 1e6;
  state.counters["touched_floor_ms"] = touched_floor / n;
  state.counters["x_touched_floor"] = hook_ms / touched_floor;
  state.counters["MB_touched"] = static_cast<double>(touched * sizeof(float)) / 1e6;
  benchmark::DoNotOptimize(to.data());
  benchmark::DoNotOptimize(touched_to.data());
  free_hair_shape_hook(hook);
  fakerender_destroy(fr);
  fakehost_destroy(host);
}

BENCHMARK(BM_ModifyHairShape)->ArgName("powf_profile")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
